// SPDX-License-Identifier: MIT
// The window recomputes as the user types: the walk-through of a typed tempo, the focus rule,
// the remembered sources, the shown flag, the song section and every failure path.
#include "helper_form.h"

#include "platform/handlerguard.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tvalidatoredit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

// Types into the form's edits, or sets them from code, and compares the texts the window computes
// in answer. Tempo and time form one pair, new tempo and new time another; typing in one half
// computes the other and records the source, 1 for the tempo and 2 for the time, with 0 until
// then. A later change of measures or signature recomputes from the recorded sources, the first
// pair before the second. The song section has no source and computes from its own fields once the
// window has been shown. Failures are collected in harness.errors.
class tst_TForm1Recalc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedTempoWalkThrough();
    void millionDigitPasteIntoTimeChangesOnce();
    void writtenResultIsNotComputedBack();
    void typedTimeComputesTempo_data();
    void typedTimeComputesTempo();
    void grooveChangeRecomputesFromTheValueTypedLast();
    void changesBeforeAnyValueWasTypedChangeNothing();
    void newTempoRecomputesWithMeasures();
    void newTimeComputesPercentAndCaption_data();
    void newTimeComputesPercentAndCaption();
    void zeroNewTimeWritesNoChangeAndKeepsPercent();
    void reverseRecomputesFromCurrentTextsWhateverTheSource();
    void reverseWithZeroTimeSaysNoChange();
    void timeTypedLeavesStretchAlone();
    void zeroDivisorWritesZeroTextAndSetsSource();
    void emptiedMeasuresStopsSilently();
    void nothingGatedRunsBeforeTheWindowIsShown();
    void showingWorksOutTheNoteLengthAgain();
    void songSectionRecomputesLengthAndNote_data();
    void songSectionRecomputesLengthAndNote();
    void noteChangeRecomputesOnlyTheNoteLength();
    void zeroSongTempoWritesZeroTexts();
    void emptiedSongMeasuresReportsOnceAndSkipsTheNoteLength();
    void unreadableTimeEndsRecalculateBeforeTheStretchPair();
    void unreadableTextInANestedHandlerEndsTheWholeChain();
    void tempoBeyondTheDoubleRangeIsRefusedNotInfinite();
    void pointSeparatorReadsAndWritesPoints();
};

namespace {

// Focus given with the Tab reason makes a QLineEdit select its whole text, so the keys replace the
// old value instead of adding to it. The focus also marks the change as the user's, which the
// computing handlers depend on. Empty keys just move the focus.
void typeInto(QWidget *widget, const QString &keys)
{
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(widget, keys);
}

} // namespace

void tst_TForm1Recalc::typedTempoWalkThrough()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QSignalSpy bpmChanges(form->BPMEdit, &QLineEdit::textChanged);
    QSignalSpy timeChanges(form->TimeEdit, &QLineEdit::textChanged);

    // From Measures, Tab three times reaches BPMEdit with its whole text selected.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->BPMEdit);
    QCOMPARE(form->BPMEdit->selectedText(), form->BPMEdit->text());
    // Moving the focus and selecting the text must not count as an edit.
    QCOMPARE(bpmChanges.count(), 0);

    // The texts expected after each key. Time is measures * beats * 60 / tempo, so one 4/4 measure
    // gives 240 / 1 = 240, 240 / 12 = 20 and 240 / 120 = 2 seconds. The edit keeps its three
    // decimals, and the digits grow in front of the separator.
    const struct
    {
        char key;
        const char *bpm, *time;
    } steps[]
        = { { '1', "1,000", "240,000" }, { '2', "12,000", "20,000" }, { '0', "120,000", "2,000" } };
    int step = 0;
    for (const auto &s : steps) {
        QTest::keyClick(form->BPMEdit, s.key);
        ++step;
        QCOMPARE(form->BPMEdit->text(), QString::fromLatin1(s.bpm));
        QCOMPARE(form->TimeEdit->text(), QString::fromLatin1(s.time));
        // One key, one change in each field: a handler that wrote its own field again, or cleared
        // it before writing, would put these counts ahead of the step.
        QCOMPARE(bpmChanges.count(), step);
        QCOMPARE(timeChanges.count(), step);
        QCOMPARE(form->tempoSource(), 1);
    }

    // The up arrow of Measures: 2 measures, the time recomputed from the typed tempo.
    form->UpDown1->stepUp();
    // Two measures of 4 beats at 120 BPM last 2 * 4 * 0.5 s = 4 s.
    QCOMPARE(form->Measures->text(), QStringLiteral("2"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("4,000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("120,000"));
    // No new tempo or time has been typed, so the second pair has no source and Recalculate()
    // leaves its zeros alone.
    QCOMPARE(form->stretchSource(), 0);
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->NewBPMEdit->text(), QStringLiteral("0,000"));
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Recalc::writtenResultIsNotComputedBack()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // 3/4: a tempo of 7 gives a time whose tempo, computed back, would not be 7,000 exactly.
    form->Groove->setCurrentIndex(1);
    typeInto(form->BPMEdit, QStringLiteral("7"));
    // Three beats at 7 BPM take 180 / 7 = 25.714 s, rounded to three decimals.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("25,714"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("7,000"));
    // The source tells the directions apart: had the written time been computed back into a tempo,
    // it would read 2 here.
    QCOMPARE(form->tempoSource(), 1);

    // The same holds the other way round, and for the stretch pair.
    typeInto(form->TimeEdit, QStringLiteral("3"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("60,000"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("3,000"));
    QCOMPARE(form->tempoSource(), 2);
    // With the 3/4 measure still chosen, 180 / 7 gives 25.714 for the new tempo.
    typeInto(form->NewTimeEdit, QStringLiteral("7"));
    QCOMPARE(form->NewBPMEdit->text(), QStringLiteral("25,714"));
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("7,000"));
    QCOMPARE(form->stretchSource(), 2);
}

// Tempo is measures * beats * 60 / time. A 7/8 measure counts as 3.5 quarter beats, so 3.5 * 60 /
// 1.75 = 120.
void tst_TForm1Recalc::typedTimeComputesTempo_data()
{
    QTest::addColumn<QString>("measures");
    QTest::addColumn<int>("groove");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("bpm");
    QTest::newRow("1 measure 4/4 in 2 s") << "1" << 0 << "2"
                                          << "120,000";
    QTest::newRow("1 measure 7/8 in 1,75 s") << "1" << 7 << "1,75"
                                             << "120,000";
    // 128 * 4 * 60 / 0.001 = 30,720,000, which is shown in exponent form. The typed text starts
    // with the separator, so the edit has to accept a fraction without a leading digit.
    QTest::newRow("128 measures 4/4 in 0,001 s") << "128" << 0 << ",001"
                                                 << "3,072E7";
    QTest::newRow("0 measures") << "0" << 0 << "2"
                                << "0,000";
}

void tst_TForm1Recalc::typedTimeComputesTempo()
{
    QFETCH(QString, measures);
    QFETCH(int, groove);
    QFETCH(QString, typed);
    QFETCH(QString, bpm);
    FormHarness harness;
    TForm1 *form = harness.form;
    // Set before a time is typed: with no source recorded yet, these two changes compute nothing,
    // and the typed time alone brings the result.
    form->Measures->setText(measures);
    form->Groove->setCurrentIndex(groove);
    typeInto(form->TimeEdit, typed);
    QCOMPARE(form->BPMEdit->text(), bpm);
    QCOMPARE(form->tempoSource(), 2);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Recalc::grooveChangeRecomputesFromTheValueTypedLast()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->BPMEdit, QStringLiteral("90"));
    // 240 / 90 = 2.667 s for the 4/4 measure.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,667"));
    // The user picks 3/4 with the keyboard: the time follows the typed tempo.
    form->Groove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->Groove, Qt::Key_Down);
    QCOMPARE(form->Groove->currentText(), QStringLiteral("3/4"));
    // 3 * 60 / 90 = 2 s. The typed tempo stays as it is, and the time beside it gives way.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("90,000"));

    // Now a time is typed: the next change of the signature recomputes the tempo.
    typeInto(form->TimeEdit, QStringLiteral("4"));
    // 3 * 60 / 4 = 45 BPM. Typing a time moves the source from the tempo to the time.
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("45,000"));
    form->Groove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->Groove, Qt::Key_Up);
    QCOMPARE(form->Groove->currentText(), QStringLiteral("4/4"));
    // 4 * 60 / 4 = 60 BPM, computed from the time that was typed last.
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("60,000"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("4,000"));
    QCOMPARE(form->tempoSource(), 2);
}

// Measures and signature are changed while both sources are 0. The spies count signals instead of
// comparing texts, so even writing the same kind of zero through another text would be noticed.
void tst_TForm1Recalc::changesBeforeAnyValueWasTypedChangeNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QSignalSpy timeChanges(form->TimeEdit, &QLineEdit::textChanged);
    QSignalSpy bpmChanges(form->BPMEdit, &QLineEdit::textChanged);
    QSignalSpy newTimeChanges(form->NewTimeEdit, &QLineEdit::textChanged);
    form->UpDown1->stepUp();
    form->Groove->setCurrentIndex(3);
    QCOMPARE(timeChanges.count(), 0);
    QCOMPARE(bpmChanges.count(), 0);
    QCOMPARE(newTimeChanges.count(), 0);
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->tempoSource(), 0);
    QCOMPARE(form->stretchSource(), 0);
}

void tst_TForm1Recalc::newTempoRecomputesWithMeasures()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->BPMEdit, QStringLiteral("120"));
    typeInto(form->NewBPMEdit, QStringLiteral("150"));
    // 240 / 150 = 1.6 s against 2 s for the old tempo, and 2 / 1.6 = 125 %.
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("1,600"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("125,000"));
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (faster)"));
    QCOMPARE(form->stretchSource(), 1);

    // Two measures: the tempo pair first, then the new time and the percentage from it.
    form->UpDown1->stepUp();
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("4,000"));
    // Both times double with the second measure, 4 / 3.2, so the percentage stays at 125. If the
    // second pair ran before the first, its percentage would be taken from the old time.
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("3,200"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("125,000"));
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (faster)"));
    QCOMPARE(form->NewBPMEdit->text(), QStringLiteral("150,000"));
}

// The percentage is time / new time, or new time / time when reversed: 10 / 9.5 = 105.263 % and
// 9.5 / 10 = 95 %. The caption depends on which time is shorter and not on the direction, so it
// stays the same for a reversed row.
void tst_TForm1Recalc::newTimeComputesPercentAndCaption_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("newTime");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("caption");
    QTest::newRow("10 to 9,5") << "10"
                               << "9,5" << false << "105,263"
                               << "% (faster)";
    QTest::newRow("10 to 9,5 reversed") << "10"
                                        << "9,5" << true << "95,000"
                                        << "% (faster)";
    QTest::newRow("10 to 12") << "10"
                              << "12" << false << "83,333"
                              << "% (slower)";
    QTest::newRow("10 to 12 reversed") << "10"
                                       << "12" << true << "120,000"
                                       << "% (slower)";
    // Equal times have a caption of their own, though the percentage is still computed and
    // written.
    QTest::newRow("equal") << "10"
                           << "10" << false << "100,000"
                           << "% (No change)";
}

void tst_TForm1Recalc::newTimeComputesPercentAndCaption()
{
    QFETCH(QString, time);
    QFETCH(QString, newTime);
    QFETCH(bool, reverse);
    QFETCH(QString, percent);
    QFETCH(QString, caption);
    FormHarness harness;
    TForm1 *form = harness.form;
    // Ticked while both times are zero, so the percentages below come from the typing and not from
    // the box.
    form->CBReverse->setChecked(reverse);
    typeInto(form->TimeEdit, time);
    typeInto(form->NewTimeEdit, newTime);
    QCOMPARE(form->PercentEdit->text(), percent);
    QCOMPARE(form->ChangeLabel->text(), caption);
    QCOMPARE(form->stretchSource(), 2);
}

// A new time of zero leaves nothing to divide by. The new tempo becomes zero and the caption says
// so, while the percentage keeps its last value of 10 / 12 = 83.333 %.
void tst_TForm1Recalc::zeroNewTimeWritesNoChangeAndKeepsPercent()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->TimeEdit, QStringLiteral("10"));
    typeInto(form->NewTimeEdit, QStringLiteral("12"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("83,333"));
    // Back to zero: select all and Delete leaves the zero value.
    QTest::keyClick(form->NewTimeEdit, Qt::Key_A, Qt::ControlModifier);
    // With everything selected, Delete does not empty this edit but leaves its zero text, and that
    // change counts as typed, hence source 2.
    QTest::keyClick(form->NewTimeEdit, Qt::Key_Delete);
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->NewBPMEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (No change)"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("83,333"));
    QCOMPARE(form->stretchSource(), 2);
}

void tst_TForm1Recalc::reverseRecomputesFromCurrentTextsWhateverTheSource()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // The new time is written by the program: no source is set.
    form->TimeEdit->setText(QStringLiteral("10,000"));
    form->NewTimeEdit->setText(QStringLiteral("8,000"));
    // Neither field had the focus, so the texts were taken for results: nothing was computed and
    // the percentage is still zero.
    QCOMPARE(form->stretchSource(), 0);
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("0,000"));
    form->CBReverse->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->CBReverse, Qt::Key_Space);
    QVERIFY(form->CBReverse->isChecked());
    // 8 / 10 = 80 %, read from the texts as they stand. The box needs no recorded source, unlike a
    // change of measures.
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("80,000"));
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (faster)"));
    // Unticked by the program: the handler runs as well.
    form->CBReverse->setChecked(false);
    // The direction is turned back: 10 / 8 = 125 %.
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("125,000"));
    QCOMPARE(form->stretchSource(), 0);
}

void tst_TForm1Recalc::reverseWithZeroTimeSaysNoChange()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->NewTimeEdit, QStringLiteral("5"));
    // The time is still zero, so the typed new time gives no percentage.
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("0,000"));
    // Both texts are replaced by values no calculation here would give, to tell a field that was
    // written from one that was left alone: the caption is written anew, the percentage is not.
    form->PercentEdit->setText(QStringLiteral("42,000"));
    form->ChangeLabel->setText(QStringLiteral("marker"));
    form->CBReverse->setChecked(true);
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (No change)"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("42,000"));
}

// A typed time computes its tempo, 240 / 10 = 24 BPM, and nothing further. The new time of 5 would
// make 200 %, so the unchanged zero shows that typing in the first pair does not reach the
// percentage.
void tst_TForm1Recalc::timeTypedLeavesStretchAlone()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->NewTimeEdit->setText(QStringLiteral("5,000"));
    typeInto(form->TimeEdit, QStringLiteral("10"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("24,000"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (No change)"));
}

void tst_TForm1Recalc::zeroDivisorWritesZeroTextAndSetsSource()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->BPMEdit, QStringLiteral("5"));
    // 240 / 5 = 48 s, which gives the time two integer digits to delete below.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("48,000"));
    // Deleting the only integer digit leaves the zero value: the time gets the zero text.
    typeInto(form->TimeEdit, QString());
    // Focus alone has selected the whole text. Placing the cursor behind the 48 drops that
    // selection, so the two Backspaces take away one digit each.
    form->TimeEdit->setCursorPosition(2);
    QTest::keyClick(form->TimeEdit, Qt::Key_Backspace);
    QTest::keyClick(form->TimeEdit, Qt::Key_Backspace);
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("0,000"));
    // A zero time still counts as the user's input, so a later change of measures starts from it
    // and not from the tempo typed before.
    QCOMPARE(form->tempoSource(), 2);
    QVERIFY(harness.errors.isEmpty());
}

// An empty Measures field is a normal state between two digits, so it stops the computing without
// a report. This differs from SongMeasures, which does report it.
void tst_TForm1Recalc::emptiedMeasuresStopsSilently()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->BPMEdit, QStringLiteral("120"));
    typeInto(form->NewBPMEdit, QStringLiteral("100"));
    const QString time = form->TimeEdit->text();
    const QString newTime = form->NewTimeEdit->text();
    form->Measures->setFocus(Qt::TabFocusReason);
    // End, Left and Delete remove the single digit in front of whatever the field keeps at its
    // end, leaving it empty.
    QTest::keyClick(form->Measures, Qt::Key_End);
    QTest::keyClick(form->Measures, Qt::Key_Left);
    QTest::keyClick(form->Measures, Qt::Key_Delete);
    QCOMPARE(form->Measures->text(), QString());
    QCOMPARE(form->TimeEdit->text(), time);
    QCOMPARE(form->NewTimeEdit->text(), newTime);
    // The sources outlive the stop, so the next readable number of measures can pick up from the
    // same fields.
    QCOMPARE(form->tempoSource(), 1);
    QCOMPARE(form->stretchSource(), 1);
    // Typing a tempo with Measures empty changes nothing either.
    typeInto(form->BPMEdit, QStringLiteral("60"));
    // Still the 2 s from 120 BPM; one measure at 60 BPM would take 4 s.
    QCOMPARE(form->TimeEdit->text(), time);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Recalc::nothingGatedRunsBeforeTheWindowIsShown()
{
    // The second argument keeps the harness from showing the window, which the test does itself at
    // the end.
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    QVERIFY(!form->isShownFlag());
    form->NewBPMEdit->setText(QStringLiteral("150,000"));
    form->NewTimeEdit->setText(QStringLiteral("1,000"));
    form->BPMEdit->setText(QStringLiteral("120,000"));
    // Called directly, past the focus rule, so only the shown flag can hold these two back.
    form->CalcNewTimeFromNewBPM();
    form->CalcNewBPMFromNewTime();
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("1,000"));
    QCOMPARE(form->NewBPMEdit->text(), QStringLiteral("150,000"));
    QCOMPARE(form->stretchSource(), 0);
    form->SongMeasures->setText(QStringLiteral("50"));
    form->CBNote->setCurrentIndex(3);
    // Fifty measures would give 2:00.000 and the chosen note another length; both fields keep
    // their starting texts because the song section waits for the flag as well.
    QCOMPARE(form->Length->text(), QStringLiteral("4:00.000"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,536"));
    form->Recalculate();
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("0,000"));
    // The tempo conversions and the percentage do not look at the flag.
    form->CalcTimeFromBPM();
    // 240 / 120 = 2 s. This conversion runs before the showing and records its source too.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    QCOMPARE(form->tempoSource(), 1);
    form->UpdateStretchPercent();
    // Time 2 against new time 1 makes 200 %.
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("200,000"));

    // The first showing sets the flag and works out the note length.
    harness.showAndActivate();
    QVERIFY(form->isShownFlag());
    // The note chosen earlier takes effect now: 1/4 of a 2.4 s measure is 0.6 s.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,600"));
    // Showing works out the note only. The length still has its old text although SongMeasures has
    // said 50 since before the showing.
    QCOMPARE(form->Length->text(), QStringLiteral("4:00.000"));
    QVERIFY(harness.errors.isEmpty());
}

// Each showing works out the note length and its frequency, not just the first one. The song
// length keeps its marker, which proves that the showing does not run the whole song section.
void tst_TForm1Recalc::showingWorksOutTheNoteLengthAgain()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->NoteLength->setText(QStringLiteral("marker"));
    form->Length->setText(QStringLiteral("marker"));
    form->hide();
    harness.showAndActivate();
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("6,667"));
    QCOMPARE(form->Length->text(), QStringLiteral("marker"));
}

// Length is measures * beats * 60 / tempo. A note is a share of the whole measure, so its length
// depends on the beats: 3/4 at 120 BPM lasts 1.5 s and a 16th of it 0.09375 s. The frequency comes
// from that unrounded value, 1 / 0.09375 = 10.667, whereas the shown 0,094 would give 10.638.
void tst_TForm1Recalc::songSectionRecomputesLengthAndNote_data()
{
    QTest::addColumn<QString>("measures");
    QTest::addColumn<int>("beats");
    QTest::addColumn<QString>("tempo");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("noteLength");
    QTest::addColumn<QString>("frequency");
    // The note stays 1/16.
    QTest::newRow("100 of 3/4 at 120") << "100" << 1 << "120"
                                       << "2:30.000"
                                       << "0,094"
                                       << "10,667";
    // 64 * 4 * 60 / 128.5 = 119.533 s, split into one minute and 59.533 seconds.
    QTest::newRow("64 of 4/4 at 128,5") << "64" << 0 << "128,5"
                                        << "1:59.533"
                                        << "0,117"
                                        << "8,567";
    // 3996 s are 66 minutes and 36 seconds; the minutes run past 59 and are not turned into hours.
    QTest::newRow("999 of 4/4 at 60") << "999" << 0 << "60"
                                      << "66:36.000"
                                      << "0,250"
                                      << "4,000";
    // The number of measures enters the song length only, so the note keeps its 2.4 / 16 = 0.15 s.
    QTest::newRow("0 measures") << "0" << 0 << "100"
                                << "0:00.000"
                                << "0,150"
                                << "6,667";
}

void tst_TForm1Recalc::songSectionRecomputesLengthAndNote()
{
    QFETCH(QString, measures);
    QFETCH(int, beats);
    QFETCH(QString, tempo);
    QFETCH(QString, length);
    QFETCH(QString, noteLength);
    QFETCH(QString, frequency);
    FormHarness harness;
    TForm1 *form = harness.form;
    form->SongMeasures->setFocus(Qt::TabFocusReason);
    // The old number is deleted first so that the typed digits stand alone in the field.
    QTest::keyClick(form->SongMeasures, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->SongMeasures, Qt::Key_Delete);
    harness.errors.clear(); // the emptied field on the way reports itself
    QTest::keyClicks(form->SongMeasures, measures);
    form->SongBeats->setCurrentIndex(beats);
    typeInto(form->SongBmp, tempo);
    QCOMPARE(form->Length->text(), length);
    QCOMPARE(form->NoteLength->text(), noteLength);
    QCOMPARE(form->Freqedit->text(), frequency);
    QVERIFY(harness.errors.isEmpty());
}

// The marker in Length shows that choosing a note does not run the length again. At 120 BPM a 4/4
// measure lasts 2 s, of which 1/4 is 0.5 s.
void tst_TForm1Recalc::noteChangeRecomputesOnlyTheNoteLength()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->SongBmp, QStringLiteral("120"));
    form->Length->setText(QStringLiteral("marker"));
    form->CBNote->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->CBNote, Qt::Key_Down); // 1/8
    QTest::keyClick(form->CBNote, Qt::Key_Down); // 1/4
    QCOMPARE(form->CBNote->currentText(), QStringLiteral("1/4"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,500"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("2,000"));
    form->CBNote->setCurrentIndex(6); // 1/8T
    // A triplet eighth is a 12th of the measure: 2 / 12 = 0.167 s. Its frequency is exactly 6,
    // again taken from the value before rounding.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,167"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("6,000"));
    QCOMPARE(form->Length->text(), QStringLiteral("marker"));
}

// A zero tempo would be a divisor in the length and in the note, and a zero note length one in the
// frequency. The fields get zero texts in the form each of them uses, and no division is tried.
void tst_TForm1Recalc::zeroSongTempoWritesZeroTexts()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->SongBmp->setFocus(Qt::TabFocusReason);
    // The Tab focus has selected the whole text, so a single Delete leaves the zero value.
    QTest::keyClick(form->SongBmp, Qt::Key_Delete);
    QCOMPARE(form->SongBmp->text(), QStringLiteral("0,000"));
    QCOMPARE(form->Length->text(), QStringLiteral("0:00.000"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,000"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("0,000"));
}

// The length is computed before the note. When reading the empty field fails, the handler ends
// there: the old length stays, the note keeps its marker, and the failure is reported a single
// time.
void tst_TForm1Recalc::emptiedSongMeasuresReportsOnceAndSkipsTheNoteLength()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->NoteLength->setText(QStringLiteral("marker"));
    form->SongMeasures->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->SongMeasures, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->SongMeasures, Qt::Key_Delete);
    QCOMPARE(form->SongMeasures->text(), QString());
    QCOMPARE(harness.errors, QStringList { QString::fromUtf8("'' ist kein gültiger Integerwert") });
    QCOMPARE(form->Length->text(), QStringLiteral("4:00.000"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("marker"));
    // The next change goes through again.
    QTest::keyClicks(form->SongMeasures, QStringLiteral("50"));
    // 50 measures of 2.4 s are 120 s. The failure left nothing behind that would block the next
    // change, and the count of errors below stays at one.
    QCOMPARE(form->Length->text(), QStringLiteral("2:00.000"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
    QCOMPARE(harness.errors.size(), 1);
}

void tst_TForm1Recalc::unreadableTimeEndsRecalculateBeforeTheStretchPair()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    typeInto(form->TimeEdit, QStringLiteral("2"));
    typeInto(form->NewBPMEdit, QStringLiteral("100"));
    // 2 s for a measure means 120 BPM; the new tempo of 100 takes 240 / 100 = 2.4 s.
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("2,400"));
    // An exponent text edited into an unreadable one.
    form->TimeEdit->setText(QStringLiteral("1E"));
    form->BPMEdit->setText(QStringLiteral("marker"));
    // The step makes Recalculate() read the time, since the source is 2. Setting the text before
    // did not, because the focus was in NewBPMEdit.
    form->UpDown1->stepUp();
    QCOMPARE(
        harness.errors, QStringList { QString::fromUtf8("'1E' ist kein gültiger Gleitkommawert") });
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("marker"));
    // With two measures the second pair would have given 4,800. The old text shows that the
    // failure in the first pair ended the whole run.
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("2,400"));
    QCOMPARE(form->tempoSource(), 2);
}

// A handler that writes a field can set off another handler inside the write. A failure in the
// inner one has to end the outer one too, or the outer would go on with half-done results.
void tst_TForm1Recalc::unreadableTextInANestedHandlerEndsTheWholeChain()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->TimeEdit->setFocus(Qt::TabFocusReason);
    // An outer handler writes the focused time; its change handler fails to read it.
    bool restRan = false;
    // Stands in for an outer handler: run() takes the failure and reports it, so it reaches
    // harness.errors once and not once per level.
    HandlerGuard::run([&] {
        // The write passes the inner failure on to its caller, so the line after it must not be
        // reached.
        guardedWrite([&] { form->TimeEdit->setText(QStringLiteral("1E")); });
        restRan = true;
    });
    QVERIFY(!restRan);
    QCOMPARE(
        harness.errors, QStringList { QString::fromUtf8("'1E' ist kein gültiger Gleitkommawert") });
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("0,000"));
    // The text is read before the source is recorded, so a failed reading leaves the source as it
    // was.
    QCOMPARE(form->tempoSource(), 0);
}

// The largest double has 309 digits before the point, so 400 nines cannot be held. The reading
// fails with a message instead of yielding infinity, which would have gone on into the length and
// the frequency.
void tst_TForm1Recalc::tempoBeyondTheDoubleRangeIsRefusedNotInfinite()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // 400 digits pasted into the song tempo: more than a double holds.
    QApplication::clipboard()->setText(QString(400, QLatin1Char('9')));
    form->SongBmp->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->SongBmp, Qt::Key_V, Qt::ControlModifier);
    // The 400 digits replace the selected text, and the edit adds its separator and three
    // decimals: 404 characters.
    QCOMPARE(form->SongBmp->text().size(), 404);
    QCOMPARE(harness.errors.size(), 1);
    // The message starts with the whole unreadable text, so just its end is compared.
    QVERIFY(
        harness.errors.first().endsWith(QString::fromUtf8("' ist kein gültiger Gleitkommawert")));
    // The results of the last readable tempo stay in place.
    QCOMPARE(form->Length->text(), QStringLiteral("4:00.000"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("6,667"));
}

// Guards against an edit that takes a paste digit by digit, which would send a change and run a
// conversion for each of the million characters.
void tst_TForm1Recalc::millionDigitPasteIntoTimeChangesOnce()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QString digits;
    // The digits run from 1 to 9 and start again, so a shifted or reordered piece would not match
    // the expected text, and no leading zero can be dropped.
    for (int k = 0; k < 1000000; ++k)
        digits += QChar(u'1' + k % 9);
    QApplication::clipboard()->setText(digits);
    harness.tabInto(form->TimeEdit);
    // Connected after the focus has arrived, so it counts the paste alone.
    QSignalSpy changes(form->TimeEdit, &QLineEdit::textChanged);
    QTest::keyClick(form->TimeEdit, Qt::Key_V, Qt::ControlModifier);
    // The digits up to the edit's length limit, its decimals kept: one change, read once.
    QCOMPARE(changes.size(), 1);
    // Four characters of the limit are taken by the separator and the three decimals.
    QCOMPARE(form->TimeEdit->text(),
        digits.left(form->TimeEdit->maxLength() - 4) + QStringLiteral(",000"));
    // The number is still too long for a double, so it is refused, with one report for the one
    // change, and the tempo keeps its zero.
    QCOMPARE(harness.errors.size(), 1);
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("0,000"));
}

// The separator is handed to the harness and has to hold for both directions: a typed point is
// read as the decimal mark, and results are written with one.
void tst_TForm1Recalc::pointSeparatorReadsAndWritesPoints()
{
    FormHarness harness(QStringLiteral("."));
    TForm1 *form = harness.form;
    typeInto(form->TimeEdit, QStringLiteral("1.75"));
    // The typed time is the source, so the 7/8 measure gives 3.5 * 60 / 1.75 = 120.
    form->Groove->setCurrentIndex(7);
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("120.000"));
    QTest::keyClick(form->TimeEdit, Qt::Key_A, Qt::ControlModifier);
    // Replaces the selected text with a zero, which gives a zero tempo without an error, just as
    // with the comma.
    QTest::keyClick(form->TimeEdit, Qt::Key_0);
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("0.000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("0.000"));
    QVERIFY(harness.errors.isEmpty());
}

QTEST_MAIN(tst_TForm1Recalc)
#include "tst_tform1_recalc.moc"
