// SPDX-License-Identifier: MIT
// "Follow tempo changes while playing": off, a running metronome keeps the period it started
// with and says beside the lamp what it plays; on, a new tempo (tapped, nudged or typed) plays
// from the next pulse without a restart. The option is a menu item, a box in Metronome
// settings and a value of the settings file.
#include "helper_form.h"

#include "core/metronomerule.h"
#include "metronome/metronomeengine.h"
#include "platform/tfnpnumericedit.h"
#include "platform/thirestimer.h"
#include "platform/tleddisplay.h"
#include "platform/tupdown.h"
#include "ui/metronomedialog.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

void press(TForm1 *form)
{
    QTest::mousePress(form->ClickBtn, Qt::LeftButton);
    QTest::mouseRelease(form->ClickBtn, Qt::LeftButton);
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

enum class Change { Typed, Nudged, Tapped };

// Sets the display, at 60 BPM, to another tempo as the user does (typed 100, nudged 60.1,
// tapped 150); gives the tempo now shown.
double changeTempo(FormHarness &harness, Change how)
{
    TForm1 *form = harness.form;
    switch (how) {
    case Change::Typed:
        QTest::mousePress(form->BeatCount, Qt::LeftButton, Qt::ControlModifier);
        QTest::mouseRelease(form->BeatCount, Qt::LeftButton, Qt::ControlModifier);
        QTest::keyClicks(form->BCInput, QStringLiteral("100"));
        QTest::keyClick(form->BCInput, Qt::Key_Return);
        break;
    case Change::Nudged:
        QTest::keyClick(form, Qt::Key_Up, Qt::ControlModifier);
        break;
    case Change::Tapped:
        for (int tap = 0; tap < 4; ++tap) {
            harness.tap();
            harness.advance(400);
        }
        break;
    }
    return static_cast<double>(form->BeatCount->value());
}

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_FollowTempo : public QObject
{
    Q_OBJECT

private slots:
    void periodStaysFixedAndTheLabelSaysWhatPlays_data();
    void periodStaysFixedAndTheLabelSaysWhatPlays();
    void followingPlaysTheNewTempoFromTheNextPulse_data();
    void followingPlaysTheNewTempoFromTheNextPulse();
    void trainerStepsShowBesideTheLamp();
    void menuItemDialogAndFileShareTheOption();
};

void tst_FollowTempo::periodStaysFixedAndTheLabelSaysWhatPlays_data()
{
    QTest::addColumn<Change>("how");
    QTest::newRow("typed") << Change::Typed;
    QTest::newRow("nudged") << Change::Nudged;
    QTest::newRow("tapped") << Change::Tapped;
}

void tst_FollowTempo::periodStaysFixedAndTheLabelSaysWhatPlays()
{
    QFETCH(Change, how);
    FormHarness harness;
    TForm1 *form = harness.form;
    QVERIFY(!form->FollowTempo1->isChecked());
    form->BeatCount->setValue(60);
    press(form);
    QVERIFY(form->metronomeOn());
    QVERIFY(!form->PlayingTempo->isVisible());
    const double shown = changeTempo(harness, how);
    QVERIFY(shown != 60);
    QVERIFY(harness.sound->changes.empty());
    QCOMPARE(form->Timer1->interval(), quint32(1000));
    QVERIFY(form->PlayingTempo->isVisible());
    QCOMPARE(form->PlayingTempo->text(), QStringLiteral("playing 60.0"));
    QCOMPARE(accessibleName(form->PlayingTempo), QStringLiteral("playing 60.0"));
    // Back at the tempo that plays, the label goes.
    form->BeatCount->setValue(60);
    QVERIFY(!form->PlayingTempo->isVisible());
    form->BeatCount->setValue(shown);
    QVERIFY(form->PlayingTempo->isVisible());
    press(form);
    QVERIFY(!form->PlayingTempo->isVisible());
    QVERIFY(harness.errors.isEmpty());
}

void tst_FollowTempo::followingPlaysTheNewTempoFromTheNextPulse_data()
{
    periodStaysFixedAndTheLabelSaysWhatPlays_data();
}

void tst_FollowTempo::followingPlaysTheNewTempoFromTheNextPulse()
{
    QFETCH(Change, how);
    FormHarness harness;
    TForm1 *form = harness.form;
    form->FollowTempo1->trigger();
    QVERIFY(form->FollowTempo1->isChecked());
    form->BeatCount->setValue(60);
    press(form);
    const quint64 beatsBefore = form->Timer1->tickNumber();
    const double shown = changeTempo(harness, how);
    // One change of the run that plays, no restart of its sound.
    QCOMPARE(harness.sound->prepares, 1);
    QCOMPARE(harness.sound->releases, 0);
    QCOMPARE(harness.sound->changes.size(), std::size_t(1));
    const ClickRun &run = harness.sound->changes.back();
    QCOMPARE(run.periodMilliseconds, *metrilo::MetronomeInterval(shown));
    // From a pulse still to come: never one already beaten.
    const quint64 from = run.changeFrom.measure * std::uint64_t(run.pattern.beats)
        + std::uint64_t(run.changeFrom.pulse);
    QVERIFY2(from > beatsBefore, qPrintable(QStringLiteral("from pulse %1").arg(from)));
    QCOMPARE(form->metronomeEngine()->playingBpm(), shown);
    QVERIFY(!form->PlayingTempo->isVisible());
    // An unchanged tempo, or a reset to 0, changes nothing.
    form->BeatCount->setValue(shown);
    harness.tap(Qt::ControlModifier);
    QCOMPARE(harness.sound->changes.size(), std::size_t(1));
    QVERIFY(form->metronomeOn());
    QVERIFY(harness.errors.isEmpty());
}

void tst_FollowTempo::trainerStepsShowBesideTheLamp()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    metrilo::MetronomeSettings settings = form->metronomeSettings();
    settings.followSong = false;
    settings.followTempo = true;
    settings.pattern.trainer.mode = metrilo::TrainerMode::Step;
    settings.pattern.trainer.startBpm = 80;
    settings.pattern.trainer.stepBpm = 5;
    settings.pattern.trainer.everyMeasures = 1;
    form->setMetronomeSettings(settings);
    form->BeatCount->setValue(120);
    press(form);
    // The trainer sets the tempo: the display's does not play, and the label says what does.
    QVERIFY(form->PlayingTempo->isVisible());
    QCOMPARE(form->PlayingTempo->text(), QStringLiteral("playing 80.0"));
    changeTempo(harness, Change::Nudged);
    QVERIFY(harness.sound->changes.empty());
    // The next step shows with its measure's first beat.
    QTRY_COMPARE_WITH_TIMEOUT(form->PlayingTempo->text(), QStringLiteral("playing 85.0"), 10000);
    QCOMPARE(accessibleName(form->PlayingTempo), QStringLiteral("playing 85.0"));
    press(form);
    QVERIFY(harness.errors.isEmpty());
}

void tst_FollowTempo::menuItemDialogAndFileShareTheOption()
{
    ConfigFolder config;
    {
        FormHarness harness(QStringLiteral(","), true, &config);
        TForm1 *form = harness.form;
        form->FollowTempo1->trigger();
        QVERIFY(form->metronomeSettings().followTempo);
        QVERIFY(form->metronomeEngine()->followsTempo());
        form->MetronomeSettings1->trigger();
        auto *dialog = form->findChild<MetronomeDialog *>();
        QVERIFY(dialog);
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("FollowTempo"));
        QVERIFY(box);
        QVERIFY(box->isChecked());
        // Cleared in the dialog and taken with OK: the menu item follows.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        dialog->accept();
        QVERIFY(!form->FollowTempo1->isChecked());
        QVERIFY(!form->metronomeEngine()->followsTempo());
        form->FollowTempo1->trigger();
        form->close();
    }
    QCOMPARE(config.storedValue(QStringLiteral("FollowTempo")), QStringLiteral("1"));
    FormHarness again(QStringLiteral(","), true, &config);
    QVERIFY(again.form->FollowTempo1->isChecked());
    QVERIFY(again.form->metronomeEngine()->followsTempo());
}

QTEST_MAIN(tst_FollowTempo)
#include "tst_followtempo.moc"
