// SPDX-License-Identifier: MIT
// The metronome: started and stopped by a left press on Click, a beat at the press and then
// at the displayed tempo, the lamp lit for 100 ms, the click when the option is ticked.
#include "helper_form.h"

#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Sets a tempo on BeatCount, presses ClickBtn and follows what the form does with its two timers,
// the lamp and the sound. A start readies the sound, gives the first beat at once and lets Timer1
// repeat it; a beat lights LED1, starts Timer2 to darken it and clicks if CBClickOnFlash is
// ticked. The fake sound in the harness counts the calls, so clicks can be checked without hearing
// them. Beats run in real time, so the tests wait with generous limits; MetronomeClick() gives a
// single beat without starting Timer1.
class tst_TForm1Metronome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zeroTempoDoesNothing();
    void leftPressStartsAndStops();
    void beatsFollowAtTheInterval();
    void lampGoesDarkAfterItsTimer();
    void lampTimerIsNotRestartedByALaterBeat();
    void clickOnlyWhileTheOptionIsTicked();
    void noBeatAfterStop();
    void intervalFollowsTheTempo_data();
    void intervalFollowsTheTempo();
    void otherButtonsAndKeysDoNothing();
    void tempoAHairAboveZeroIsReportedAndStaysStopped();
    void refusedPeriodIsReportedAfterTheFirstBeat();
    void periodIsFixedAtTheStart();
    void destroyingTheWindowStopsTheBeat();
};

namespace {

// One call is one toggle of the metronome. The release follows at once so that the button is not
// left held down for the next call.
void press(TForm1 *form, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(form->ClickBtn, button);
    QTest::mouseRelease(form->ClickBtn, button);
}

} // namespace

void tst_TForm1Metronome::zeroTempoDoesNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    press(form);
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->metronomeOn());
    QVERIFY(!form->Timer1->enabled());
    QVERIFY(!form->LED1->lit());
    // The zero tempo is turned away before the sound is even readied.
    QCOMPARE(harness.sound->prepares, 0);
}

void tst_TForm1Metronome::leftPressStartsAndStops()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(120);
    press(form);
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Stop"));
    QVERIFY(form->metronomeOn());
    QVERIFY(form->Timer1->enabled());
    // 60000 ms / 120 beats = 500 ms.
    QCOMPARE(form->Timer1->interval(), 500u);
    QCOMPARE(harness.sound->prepares, 1);
    // The first beat comes with the press.
    QVERIFY(form->LED1->lit());
    QVERIFY(form->Timer2->isActive());

    press(form);
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->metronomeOn());
    QVERIFY(!form->Timer1->enabled());
    // One release for the one prepare, so stopping gives back what starting took.
    QCOMPARE(harness.sound->releases, 1);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Metronome::beatsFollowAtTheInterval()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->CBClickOnFlash->trigger();
    form->BeatCount->setValue(600); // 100 ms
    press(form);
    // Read before any event loop has run, so this click can only come from the press itself.
    QCOMPARE(harness.sound->clicks, 1);
    // At least three more beats at 100 ms each. The test asks for a minimum, not an exact count,
    // since timers may fire late on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(harness.sound->clicks >= 4, 5000);
    press(form);
}

void tst_TForm1Metronome::lampGoesDarkAfterItsTimer()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // The long period keeps a second beat from lighting the lamp again while the test waits for it
    // to go dark.
    form->BeatCount->setValue(30); // 2000 ms between beats
    press(form);
    QVERIFY(form->LED1->lit());
    // Stopped within the lamp's time: it still goes dark when its time has run.
    press(form);
    // Stopping leaves Timer2 running; switching the lamp off here would cut the last flash short.
    QVERIFY(form->LED1->lit());
    QTRY_VERIFY_WITH_TIMEOUT(!form->LED1->lit(), 2000);
    QVERIFY(!form->Timer2->isActive());
}

void tst_TForm1Metronome::lampTimerIsNotRestartedByALaterBeat()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Called directly, so Timer1 stays off and no further beat disturbs the measurement.
    form->MetronomeClick();
    QVERIFY(form->Timer2->isActive());
    QTest::qWait(40);
    form->MetronomeClick();
    QVERIFY(form->Timer2->isActive());
    // Of the lamp's 100 ms at least 40 have passed, so no more than 60 may remain; a restart by
    // the second beat would have put it back near 100.
    QVERIFY(form->Timer2->remainingTime() <= 60);
    QTRY_VERIFY_WITH_TIMEOUT(!form->LED1->lit(), 2000);
}

void tst_TForm1Metronome::clickOnlyWhileTheOptionIsTicked()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->MetronomeClick();
    QCOMPARE(harness.sound->clicks, 0);
    form->CBClickOnFlash->trigger();
    QVERIFY(form->CBClickOnFlash->isChecked());
    form->MetronomeClick();
    QCOMPARE(harness.sound->clicks, 1);
    // Read at every beat: unticked while running takes effect at the next beat.
    form->BeatCount->setValue(600);
    press(form);
    // One click from the direct beat above and one from the press.
    QCOMPARE(harness.sound->clicks, 2);
    form->CBClickOnFlash->trigger();
    // Time for three beats at 100 ms, none of which may click, although the metronome goes on
    // running.
    QTest::qWait(350);
    QCOMPARE(harness.sound->clicks, 2);
    QVERIFY(form->metronomeOn());
    press(form);
}

void tst_TForm1Metronome::noBeatAfterStop()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->CBClickOnFlash->trigger();
    form->BeatCount->setValue(1200); // 50 ms
    press(form);
    QTRY_VERIFY_WITH_TIMEOUT(harness.sound->clicks >= 3, 5000);
    press(form);
    // Taken right after the stop with no event loop in between, so a tick that was still pending
    // would raise the count during the wait, which spans about six periods.
    const int clicks = harness.sound->clicks;
    QTest::qWait(300);
    QCOMPARE(harness.sound->clicks, clicks);
}

// The period is 60000 / tempo in whole milliseconds, with halves going to the even neighbour: 64
// gives 937.5 and so 938, 192 gives 312.5 and so 312. Rounding halves up would pass the first of
// these but give 313 for the second.
void tst_TForm1Metronome::intervalFollowsTheTempo_data()
{
    QTest::addColumn<double>("tempo");
    QTest::addColumn<uint>("interval");
    QTest::newRow("30") << 30.0 << 2000u;
    QTest::newRow("70") << 70.0 << 857u;
    QTest::newRow("128") << 128.0 << 469u;
    QTest::newRow("64, half to even") << 64.0 << 938u;
    QTest::newRow("192, half to even") << 192.0 << 312u;
    QTest::newRow("999.9") << 999.9 << 60u;
    QTest::newRow("1200") << 1200.0 << 50u;
}

void tst_TForm1Metronome::intervalFollowsTheTempo()
{
    QFETCH(double, tempo);
    QFETCH(uint, interval);
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(tempo);
    press(form);
    QCOMPARE(form->Timer1->interval(), quint32(interval));
    press(form);
}

void tst_TForm1Metronome::otherButtonsAndKeysDoNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(120);
    press(form, Qt::RightButton);
    press(form, Qt::MiddleButton);
    // Space presses a focused QPushButton in Qt, so the focus makes this a real trial: the
    // metronome must hang on the mouse press, not on the button's click.
    form->ClickBtn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->ClickBtn, Qt::Key_Space);
    QTest::keyClick(form->ClickBtn, Qt::Key_Return);
    QTest::keyClick(form->ClickBtn, Qt::Key_Enter);
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->metronomeOn());
    QVERIFY(!form->LED1->lit());
}

// 60000 / 1e-16 is 6e20, more than a 64-bit integer holds, so turning the period into milliseconds
// fails. The dark lamp and the unchanged caption show that this happens before the first beat and
// before any state is set.
void tst_TForm1Metronome::tempoAHairAboveZeroIsReportedAndStaysStopped()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(1e-16L);
    press(form);
    QCOMPARE(harness.errors, QStringList { QString::fromUtf8("Ungültige Gleitkommaoperation") });
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->metronomeOn());
    QVERIFY(!form->Timer1->enabled());
    QVERIFY(!form->LED1->lit());
}

// 60000 / 200000 is 0.3 ms, which rounds to 0, and the timer refuses that. The refusal comes after
// the caption, the state and the first beat are set, so the metronome counts as on without a
// running timer, and a press is still needed to stop it.
void tst_TForm1Metronome::refusedPeriodIsReportedAfterTheFirstBeat()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(200000); // rounds to a period of 0 ms
    press(form);
    QCOMPARE(harness.errors, QStringList { QStringLiteral("Unable to create a timer") });
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Stop"));
    QVERIFY(form->metronomeOn());
    QVERIFY(!form->Timer1->enabled());
    QVERIFY(form->LED1->lit());
    // The next press stops it.
    press(form);
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QVERIFY(!form->metronomeOn());
}

void tst_TForm1Metronome::periodIsFixedAtTheStart()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(120);
    press(form);
    harness.tap();
    harness.advance(250);
    harness.tap();
    // Two taps 250 ms apart show 60000 / 250 = 240 BPM, yet the running timer keeps the 500 ms it
    // was started with.
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(240));
    QCOMPARE(form->Timer1->interval(), 500u);
    QVERIFY(form->metronomeOn());
    // A Ctrl reset keeps it beating; stopped, a press with 0 on the display does nothing.
    harness.tap(Qt::ControlModifier);
    QVERIFY(form->metronomeOn());
    // The first press stops the beat; the second would start it again but finds 0 on the display.
    press(form);
    press(form);
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
}

void tst_TForm1Metronome::destroyingTheWindowStopsTheBeat()
{
    // A sound whose count outlives the window.
    class SharedCountSound : public ClickSound
    {
    public:
        // The counter is shared with the test, because the form owns the sound and destroys it
        // with itself; a count kept inside the sound could not be read afterwards.
        explicit SharedCountSound(std::shared_ptr<int> count)
            : m_count(std::move(count))
        {
        }
        void click(bool) override { ++*m_count; }
        void prepare() override { }
        void warmUp() override { }
        void release() override { }

    private:
        std::shared_ptr<int> m_count;
    };

    auto clicks = std::make_shared<int>(0);
    {
        // The inner block ends the harness, and the window with it, before the count is compared.
        FormHarness harness;
        TForm1 *form = harness.form;
        form->setClickSound(std::make_unique<SharedCountSound>(clicks));
        form->CBClickOnFlash->trigger();
        form->BeatCount->setValue(1200);
        press(form);
        QTRY_VERIFY_WITH_TIMEOUT(*clicks >= 3, 5000);
        // The window goes while the metronome runs.
    }
    const int atDestruction = *clicks;
    // Four periods of 50 ms, enough for a timer that outlived the window to show itself.
    QTest::qWait(200);
    QCOMPARE(*clicks, atDestruction);
}

QTEST_MAIN(tst_TForm1Metronome)
#include "tst_tform1_metronome.moc"
