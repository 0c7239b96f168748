// SPDX-License-Identifier: MIT
// The beat counter: taps on Count with a manual clock, the adjust arrows, the manual entry
// over the display and the note length taken from the counter.
#include "helper_form.h"

#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Drives the real form through synthetic mouse and key events and checks the beat counter by what
// the window then shows. Each test body builds its own FormHarness, so no tap series, tempo or
// arrow position carries over between tests. Time passes only through harness.advance(), which
// makes the intervals between taps exact; harness.tap() then feeds the counter, whose reading
// appears in BeatCount. From there the tests follow the tempo into the arrows, the BCInput editor
// and the note length, with harness.errors and harness.beeps recording refusals.
class tst_TForm1Counter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tapsAfterALongPauseStartWithATimeOut();
    void tapsSoonAfterStartReadAtTheSecondTap();
    // Qt Test pairs this slot with the test of the same name by the _data suffix, so the two must
    // be renamed together.
    void readingsFollowTheMeanInterval_data();
    void readingsFollowTheMeanInterval();
    void exactlyTheTimeOutContinuesOneMoreStartsAnew();
    void anyMouseButtonTaps();
    void ctrlTapResetsAndKeepsTheEditorVisible();
    void tapWithinOneTickIsIgnored();
    void arrowsStepOnlyWhileTheirPositionMoves();
    void arrowsKeepTheTempoWithinItsBounds();
    void ctrlReleaseOverTheDisplayOpensTheEditor();
    void releaseWithoutCtrlDoesNothing();
    void enterAppliesTheTypedTempo();
    void enterWithoutChangeKeepsOneDecimal();
    void escapeClosesTheEditorUnchanged();
    void negativeEntryIsRefusedWithABeep();
    void unreadableEntryIsReportedAndTheEditorStays();
    void assignedNoteLengthFollowsOnlyNewReadings();
};

namespace {

// Sends a whole click with the modifiers held on both halves. With Ctrl it opens BCInput over the
// display; the tests use it with either the left or the right button.
void releaseOverDisplay(TForm1 *form, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QTest::mousePress(form->BeatCount, button, modifiers);
    QTest::mouseRelease(form->BeatCount, button, modifiers);
}

} // namespace

// On a fresh window left alone for 3000 ms it takes three taps to get a reading, against two in
// the next test.
void tst_TForm1Counter::tapsAfterALongPauseStartWithATimeOut()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    harness.advance(3000);
    harness.tap();
    QCOMPARE(form->tapCounter().tapCount(), 1);
    // The 55 set after this check is a sentinel: the next tap must overwrite it with 0, which a
    // display already at zero could not prove.
    QCOMPARE(harness.shownTempo(), QStringLiteral("000.0"));
    // More than 2000 ms after the window was created: a time-out tap.
    form->BeatCount->setValue(55);
    harness.advance(500);
    harness.tap();
    // The second tap gives no reading yet, and the count stays at 1. Only the third, 500 ms later,
    // gives 60000 / 500 = 120.
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(0));
    QCOMPARE(form->tapCounter().tapCount(), 1);
    harness.advance(500);
    harness.tap();
    QCOMPARE(harness.shownTempo(), QStringLiteral("120.0"));
    QCOMPARE(form->tapCounter().tapCount(), 2);
}

// The first tap comes 100 ms after start, well inside the 2000 ms time-out, so it opens the series
// itself and the second tap already reads 60000 / 500 = 120.
void tst_TForm1Counter::tapsSoonAfterStartReadAtTheSecondTap()
{
    FormHarness harness;
    harness.advance(100);
    harness.tap();
    harness.advance(500);
    harness.tap();
    QCOMPARE(harness.shownTempo(), QStringLiteral("120.0"));
}

// The tempo is 60000 divided by the mean gap. Gaps of 500 and 600 ms average 550, and 60000 / 550
// = 109.09, shown as 109.1; using the last gap alone would give 100.0. The 50 ms row gives 1200,
// where the display has no room left for a decimal.
void tst_TForm1Counter::readingsFollowTheMeanInterval_data()
{
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<QString>("display");
    QTest::newRow("steady 500 ms") << QList<int> { 500, 500, 500 } << "120.0";
    QTest::newRow("500 then 600 ms") << QList<int> { 500, 600 } << "109.1";
    QTest::newRow("2000 ms") << QList<int> { 2000 } << "030.0";
    QTest::newRow("50 ms") << QList<int> { 50 } << "1200.";
}

void tst_TForm1Counter::readingsFollowTheMeanInterval()
{
    QFETCH(QList<int>, gaps);
    QFETCH(QString, display);
    FormHarness harness;
    harness.tap(); // first tap of the series
    for (int gap : gaps) {
        // The clock has to move before the tap, since a second tap on the same tick is ignored.
        harness.advance(static_cast<std::uint32_t>(gap));
        harness.tap();
    }
    QCOMPARE(harness.shownTempo(), display);
}

// Pins the time-out as a strict "more than 2000 ms": a gap of 2000 still belongs to the series,
// 2001 does not.
void tst_TForm1Counter::exactlyTheTimeOutContinuesOneMoreStartsAnew()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    harness.tap();
    harness.advance(1000);
    harness.tap();
    QCOMPARE(harness.shownTempo(), QStringLiteral("060.0"));
    harness.advance(2000);
    harness.tap();
    QCOMPARE(form->tapCounter().tapCount(), 3);
    // The taps lie at 0, 1000 and 3000 ms, so the mean gap is 1500 ms and 60000 / 1500 = 40.
    QCOMPARE(harness.shownTempo(), QStringLiteral("040.0"));
    harness.advance(2001);
    harness.tap();
    QCOMPARE(form->tapCounter().tapCount(), 1);
    QCOMPARE(harness.shownTempo(), QStringLiteral("000.0"));
}

void tst_TForm1Counter::anyMouseButtonTaps()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QTest::mousePress(form->SpeedButton1, Qt::RightButton);
    QTest::mouseRelease(form->SpeedButton1, Qt::RightButton);
    harness.advance(500);
    QTest::mousePress(form->SpeedButton1, Qt::MiddleButton);
    QTest::mouseRelease(form->SpeedButton1, Qt::MiddleButton);
    QCOMPARE(harness.shownTempo(), QStringLiteral("120.0"));
    // A fast second press (a double click) counts like any other.
    harness.advance(500);
    // The clock stands still during the double click, and the count must go from 2 to exactly 3.
    QTest::mouseDClick(form->SpeedButton1, Qt::LeftButton);
    QCOMPARE(form->tapCounter().tapCount(), 3);
}

void tst_TForm1Counter::ctrlTapResetsAndKeepsTheEditorVisible()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    harness.tap();
    harness.advance(500);
    harness.tap();
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(form->BCInput->isVisible());
    // Taken before the reset, to show below that Ctrl+tap leaves this tick as it was.
    const std::uint32_t lastTick = form->tapCounter().lastTapTick();

    harness.advance(100);
    harness.tap(Qt::ControlModifier);
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(0));
    QCOMPARE(form->tapCounter().tapCount(), 0);
    // The reset empties the count but keeps the last tick, so the time-out of the next tap is
    // still measured from the last counted one.
    QCOMPARE(form->tapCounter().lastTapTick(), lastTick);
    QVERIFY(form->BCInput->isVisible());

    // Two taps 500 ms apart, still within 2000 ms of the last counted tap.
    harness.advance(100);
    harness.tap();
    // A plain tap closes the editor, unlike the Ctrl+tap above.
    QVERIFY(!form->BCInput->isVisible());
    harness.advance(500);
    harness.tap();
    QCOMPARE(harness.shownTempo(), QStringLiteral("120.0"));
}

void tst_TForm1Counter::tapWithinOneTickIsIgnored()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // A sentinel tempo: neither the opening tap nor the second one on the same tick may replace
    // it. A gap of 0 ms has no tempo to show, and it must not raise an error either.
    form->BeatCount->setValue(77);
    harness.tap();
    harness.tap();
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(77));
    QVERIFY(harness.errors.isEmpty());
}

// The arrows have a position of their own, apart from the tempo. A press that cannot move it emits
// no clicked signal and leaves the tempo alone.
void tst_TForm1Counter::arrowsStepOnlyWhileTheirPositionMoves()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QSignalSpy clicks(form->UpDown3, &TUpDown::clicked);
    // Right after start the down arrow does nothing.
    QTest::mouseClick(form->UpDown3->downButton(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(harness.shownTempo(), QStringLiteral("000.0"));
    QTest::mouseClick(form->UpDown3->upButton(), Qt::LeftButton);
    QCOMPARE(harness.shownTempo(), QStringLiteral("000.1"));
    QTest::mouseClick(form->UpDown3->downButton(), Qt::LeftButton);
    QCOMPARE(harness.shownTempo(), QStringLiteral("000.0"));
    QTest::mouseClick(form->UpDown3->downButton(), Qt::LeftButton);
    // The position is back at 0 after one step up and one down, so this third press adds nothing
    // to the two signals.
    QCOMPARE(clicks.count(), 2);

    // Of 101 presses on the up arrow the first 100 step the tempo.
    clicks.clear();
    for (int i = 0; i < 101; ++i)
        QTest::mouseClick(form->UpDown3->upButton(), Qt::LeftButton);
    QCOMPARE(clicks.count(), 100);
    QCOMPARE(form->UpDown3->position(), 100);
    // 100 steps of 0.1 from zero.
    QCOMPARE(harness.shownTempo(), QStringLiteral("010.0"));
    // The arrows touch neither the tap series nor the note length.
    QCOMPARE(form->tapCounter().tapCount(), 0);
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
}

// Steps clamp the tempo to 0 through 999.9, although setValue() itself accepts values beyond that.
void tst_TForm1Counter::arrowsKeepTheTempoWithinItsBounds()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(999.9);
    form->UpDown3->stepUp();
    QCOMPARE(static_cast<double>(form->BeatCount->value()), 999.9);
    // A reading above the range comes down to it at the first press of either arrow.
    form->BeatCount->setValue(1200);
    // This step can move because the stepUp() above left the position at 1. It brings the position
    // back to 0, hence the setPosition() further down. The tempo 1200 - 0.1 = 1199.9 is clamped to
    // 999.9.
    form->UpDown3->stepDown();
    QCOMPARE(static_cast<double>(form->BeatCount->value()), 999.9);
    form->BeatCount->setValue(0.05);
    form->UpDown3->setPosition(50); // the arrows' own position, away from its ends
    form->UpDown3->stepDown();
    // 0.05 - 0.1 would be negative, so the tempo stops at 0.
    QCOMPARE(static_cast<double>(form->BeatCount->value()), 0.0);
}

void tst_TForm1Counter::ctrlReleaseOverTheDisplayOpensTheEditor()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(118.3333333L);
    releaseOverDisplay(form, Qt::RightButton, Qt::ControlModifier);
    QVERIFY(form->BCInput->isVisible());
    // The editor takes the tempo rounded to one decimal, with a comma as separator.
    QCOMPARE(form->BCInput->text(), QStringLiteral("118,3"));
    QCOMPARE(QApplication::focusWidget(), form->BCInput);
    // All of the text is selected, so typing replaces it; the tests below rely on that and never
    // clear the field first.
    QCOMPARE(form->BCInput->selectedText(), QStringLiteral("118,3"));
    QCOMPARE(form->BCInput->geometry(), form->BeatCount->geometry());
}

void tst_TForm1Counter::releaseWithoutCtrlDoesNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    releaseOverDisplay(form, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!form->BCInput->isVisible());
}

void tst_TForm1Counter::enterAppliesTheTypedTempo()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyClicks(form->BCInput, QStringLiteral("95"));
    // The field supplies the decimal itself while the digits are typed.
    QCOMPARE(form->BCInput->text(), QStringLiteral("95,0"));
    QTest::keyClick(form->BCInput, Qt::Key_Return);
    QVERIFY(!form->BCInput->isVisible());
    QCOMPARE(static_cast<double>(form->BeatCount->value()), 95.0);

    // No range check on Enter: 1500 is shown with its fraction cut off.
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyClicks(form->BCInput, QStringLiteral("1500"));
    QTest::keyClick(form->BCInput, Qt::Key_Enter);
    QCOMPARE(harness.shownTempo(), QStringLiteral("1500."));
    QVERIFY(harness.errors.isEmpty());
    QCOMPARE(harness.beeps, 0);
}

// Enter writes back the editor's text, not the earlier value, so opening and confirming alone
// turns 118.3333333 into 118.3.
void tst_TForm1Counter::enterWithoutChangeKeepsOneDecimal()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(118.3333333L);
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyClick(form->BCInput, Qt::Key_Return);
    QCOMPARE(static_cast<double>(form->BeatCount->value()), 118.3);
}

void tst_TForm1Counter::escapeClosesTheEditorUnchanged()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(60);
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyClicks(form->BCInput, QStringLiteral("95"));
    QTest::keyClick(form->BCInput, Qt::Key_Escape);
    QVERIFY(!form->BCInput->isVisible());
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(60));
}

void tst_TForm1Counter::negativeEntryIsRefusedWithABeep()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(60);
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    // The minus is typed last yet ends up in front: the key flips the sign instead of inserting a
    // character at the cursor.
    QTest::keyClicks(form->BCInput, QStringLiteral("95-"));
    QCOMPARE(form->BCInput->text(), QStringLiteral("-95,0"));
    QTest::keyClick(form->BCInput, Qt::Key_Return);
    QCOMPARE(harness.beeps, 1);
    QVERIFY(form->BCInput->isVisible());
    QCOMPARE(form->BCInput->text(), QStringLiteral("-95,0"));
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(60));
    // Mended, it goes through.
    QTest::keyClick(form->BCInput, Qt::Key_Minus);
    // The second minus has turned -95,0 back into 95,0, so Enter now accepts it.
    QTest::keyClick(form->BCInput, Qt::Key_Return);
    QVERIFY(!form->BCInput->isVisible());
    QCOMPARE(static_cast<double>(form->BeatCount->value()), 95.0);
}

void tst_TForm1Counter::unreadableEntryIsReportedAndTheEditorStays()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(60);
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    // Set directly instead of typed, to put an exponent without digits in the field whatever the
    // key handling would let through.
    form->BCInput->setText(QStringLiteral("1E"));
    QTest::keyClick(form->BCInput, Qt::Key_Return);
    // Unlike a negative number, text that is no number is reported with a message. In both cases
    // the editor stays open with its text, and the tempo is kept.
    QCOMPARE(
        harness.errors, QStringList { QString::fromUtf8("'1E' ist kein gültiger Gleitkommawert") });
    QVERIFY(form->BCInput->isVisible());
    QCOMPARE(form->BCInput->text(), QStringLiteral("1E"));
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(60));
}

// With BCAssign ticked, a new tap reading sets the note length to 15 / tempo; other changes of the
// tempo do not.
void tst_TForm1Counter::assignedNoteLengthFollowsOnlyNewReadings()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Unticked: a reading leaves the note length alone.
    harness.tap();
    harness.advance(500);
    harness.tap();
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));

    form->BCAssign->trigger();
    QVERIFY(form->BCAssign->isChecked());
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150")); // ticking computes nothing
    harness.advance(500);
    harness.tap();
    // 15 / 120 = 0.125, and Freqedit follows as its reciprocal, 1 / 0.125 = 8.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,125"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("8,000"));

    // Reset, arrows, manual entry and a time-out tap leave it.
    form->NoteLength->setText(QStringLiteral("marker"));
    // The marker text is no number, so any write to the field during these steps would show.
    harness.tap(Qt::ControlModifier);
    form->UpDown3->stepUp();
    releaseOverDisplay(form, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyClicks(form->BCInput, QStringLiteral("90"));
    QTest::keyClick(form->BCInput, Qt::Key_Return);
    harness.tap();
    harness.advance(2500);
    harness.tap();
    QCOMPARE(form->NoteLength->text(), QStringLiteral("marker"));
    // The next reading sets it from the counter; the song section sets it from its tempo.
    harness.advance(1000);
    harness.tap();
    // The gap of 1000 ms reads as 60, and 15 / 60 = 0.25.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,250"));
    form->SongBmp->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->SongBmp, QStringLiteral("100"));
    // 15 / 100 = 0.15, this time from the tempo typed into SongBmp, with no tap involved.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_TForm1Counter)
#include "tst_tform1_counter.moc"
