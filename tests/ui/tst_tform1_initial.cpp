// SPDX-License-Identifier: MIT
// The main window as it opens: every control in its place with its text, hint and help
// number, the context menu, the tab order and the look.
#include "helper_form.h"

#include "platform/tfnpnumericedit.h"
#include "platform/tfshversionlabel.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "platform/tmarscaption.h"
#include "platform/tnetgradient.h"
#include "platform/tvalidatoredit.h"
#include "platform/windowlook.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Checks the window as it opens, before the user has typed anything, then its tab order, its
// painting and its reaction to a changed decimal separator. Each test builds its own FormHarness
// and the class has no fields, so the tests can run alone or in any order. The data-driven ones
// look controls up by object name, which makes those names part of what is checked. The expected
// texts use a comma because the default harness supplies one; tests that need a point pass it in.
class tst_TForm1Initial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsSitAtTheirPlaces_data();
    void controlsSitAtTheirPlaces();
    void clientAreaHasTheWindowsSize();
    void fieldsShowTheirStartTexts();
    void listsSelectTheirStartEntries();
    void hintsHelpNumbersAndAccessibleNames_data();
    void hintsHelpNumbersAndAccessibleNames();
    void counterSectionStartsIdle();
    void contextMenuHasItsItems_data();
    void contextMenuHasItsItems();
    void focusStartsInMeasures();
    void tabVisitsTheStopsInOrder();
    void backtabGoesBackwards();
    void tabReachesBCInputOnlyWhileShown();
    void versionLabelCarriesTheFileVersionHidden();
    void backgroundIsNavyAndLabelsWhite();
    void headersRunFromTealToOlive();
    void titleBarRunsFromNavyToTealWhenActive();
    void ledDisplayShowsZero();
    void numericEditsUseTheSystemSeparatorAndItsChange();
    void localeChangeReachesEveryEditAndRead_data();
    void localeChangeReachesEveryEditAndRead();
};

namespace {

// Searches the whole tree below the form by object name and returns null when nothing matches, so
// callers check the result before using it.
QWidget *child(TForm1 *form, const QString &name)
{
    return form->findChild<QWidget *>(name);
}

// The point counts image pixels. The tests pass widget coordinates, which agree with them only at
// a device pixel ratio of 1.
QColor pixelOf(const QImage &image, const QPoint &point)
{
    return image.pixelColor(point);
}

} // namespace

// Neighbours are given with their exact edges: UpDown1 starts at 41, which is the left 8 plus the
// width 33 of Measures. BeatCount and BCInput share one rectangle, since the edit lies over the
// display while it is shown.
void tst_TForm1Initial::controlsSitAtTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // Places relative to the area below the title bar, as the layout gives them.
    const struct
    {
        const char *name;
        int left, top, width, height;
    } rows[] = {
        { "NetGradient1", 8, 8, 265, 25 },
        { "NetGradient2", 8, 112, 265, 25 },
        { "NetGradient3", 8, 216, 265, 25 },
        { "NetGradient4", 8, 352, 265, 25 },
        { "Measures", 8, 72, 33, 21 },
        { "UpDown1", 41, 72, 15, 21 },
        { "Groove", 72, 72, 65, 21 },
        { "TimeEdit", 160, 72, 49, 21 },
        { "BPMEdit", 224, 72, 49, 21 },
        { "CBReverse", 192, 152, 62, 17 },
        { "NewTimeEdit", 8, 176, 49, 21 },
        { "NewBPMEdit", 72, 176, 49, 21 },
        { "PercentEdit", 136, 176, 49, 21 },
        { "ChangeLabel", 192, 180, 81, 13 },
        { "SongMeasures", 8, 272, 33, 21 },
        { "UpDown2", 41, 272, 15, 21 },
        { "SongBeats", 72, 272, 65, 21 },
        { "SongBmp", 152, 272, 49, 21 },
        { "Length", 216, 272, 57, 21 },
        { "CBNote", 72, 320, 57, 21 },
        { "NoteLength", 136, 320, 57, 21 },
        { "Freqedit", 200, 320, 57, 21 },
        { "VersionLabel", 8, 300, 86, 13 },
        { "SpeedButton1", 8, 392, 49, 25 },
        { "BeatCount", 60, 392, 105, 25 },
        { "BCInput", 60, 392, 105, 25 },
        { "UpDown3", 170, 392, 16, 25 },
        { "ClickBtn", 210, 392, 43, 25 },
        { "LED1", 261, 398, 12, 13 },
        { "Label6", 89, 426, 105, 16 },
    };
    // The control's name is also the row's tag, so a failure names the control and a single one
    // can be run by itself.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name)
                                << QRect(row.left, row.top, row.width, row.height);
    // Labels fit themselves to their texts; with the window's font the sizes come out as
    // the layout gives them.
    const struct
    {
        // No height is listed, as every label in this table is 13 high; the loop below adds it.
        // The widths depend on the font, so a different face or size shows up here first.
        const char *name;
        int left, top, width;
    } labels[] = {
        { "Label1", 8, 48, 46 },
        { "Label2", 72, 48, 27 },
        { "Label3", 160, 48, 37 },
        { "Label4", 224, 48, 23 },
        { "Label5", 8, 152, 44 },
        { "Label7", 72, 152, 48 },
        { "Label8", 136, 152, 37 },
        { "Label9", 8, 248, 46 },
        { "Label10", 72, 248, 27 },
        { "Label12", 152, 248, 23 },
        { "Label11", 216, 248, 58 },
        { "Label13", 72, 304, 23 },
        { "Label14", 136, 304, 47 },
        { "Label15", 200, 304, 72 },
    };
    for (const auto &row : labels)
        QTest::newRow(row.name) << QString::fromLatin1(row.name)
                                << QRect(row.left, row.top, row.width, 13);
}

void tst_TForm1Initial::controlsSitAtTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    FormHarness harness;
    QWidget *widget = child(harness.form, name);
    QVERIFY2(widget, qPrintable(name));
    // geometry() is relative to the parent. A control placed directly on the form would need its
    // top moved down by the title bar's height, so the parent is checked before the numbers.
    QCOMPARE(widget->parentWidget(), harness.form->ClientArea);
    QCOMPARE(widget->geometry(), geometry);
}

void tst_TForm1Initial::clientAreaHasTheWindowsSize()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // The client area starts right under the title bar, which the form draws as a child widget.
    // The form's height is therefore 446 plus the bar.
    QCOMPARE(form->ClientArea->geometry(), QRect(0, TMarsCaption::kHeight, 283, 446));
    QCOMPARE(form->MarsCaption1->geometry(), QRect(0, 0, 283, TMarsCaption::kHeight));
    QCOMPARE(form->size(), QSize(283, 446 + TMarsCaption::kHeight));
    // Equal limits mean the window cannot be resized, so the fixed places in the tables hold for
    // its whole life.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    // Without the system's frame, MarsCaption1 is the only title bar; its caption has to match the
    // window title that the system shows elsewhere.
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form->windowTitle(), QStringLiteral("Metrilo calculator"));
    QCOMPARE(form->MarsCaption1->caption(), QStringLiteral("Metrilo calculator"));
    // This is the topic that F1 falls back on for controls whose own number is 0.
    QCOMPARE(form->property("helpContext").toInt(), 10);
    QCOMPARE(form->font().pixelSize(), 11);
    // family() gives the name that was asked for, not the face the system found for it, so this
    // holds even where that face is not installed.
    QCOMPARE(form->font().family(), QStringLiteral("MS Sans Serif"));
}

void tst_TForm1Initial::fieldsShowTheirStartTexts()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QCOMPARE(form->Measures->text(), QStringLiteral("1"));
    QCOMPARE(form->Measures->maxLength(), 3);
    // The characters the field accepts: digits only, so neither a sign nor a separator can be
    // typed.
    QCOMPARE(form->Measures->keys(), QStringLiteral("0123456789"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->NewTimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->NewBPMEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->PercentEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->ChangeLabel->text(), QStringLiteral("% (No change)"));
    QVERIFY(!form->CBReverse->isChecked());
    QCOMPARE(form->CBReverse->text(), QStringLiteral("Reverse"));
    QCOMPARE(form->SongMeasures->text(), QStringLiteral("100"));
    QCOMPARE(form->SongBmp->text(), QStringLiteral("100,000"));
    // 100 measures of 4/4 are 400 beats; at 100 BPM that is 4 minutes. The point before the
    // milliseconds stays a point although the separator is a comma.
    QCOMPARE(form->Length->text(), QStringLiteral("4:00.000"));
    // Worked out when the window was shown: 4/4 at 100 BPM, a sixteenth note.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
    // The reciprocal of the note length: 1 / 0.150 s = 6.667 Hz. The 0.150 s is a quarter of the
    // 0.6 s that one beat lasts at 100 BPM.
    QCOMPARE(form->Freqedit->text(), QStringLiteral("6,667"));
    // These four show results only. They can still take the focus, but their background has the
    // button colour so that they do not look like input fields.
    for (QLineEdit *edit : { form->PercentEdit, form->Length, form->NoteLength, form->Freqedit }) {
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Button));
    }
    // Three decimals are why a start value of 0 reads "0,000" and 100 reads "100,000".
    for (TFnpNumericEdit *edit :
        { form->TimeEdit, form->BPMEdit, form->NewTimeEdit, form->NewBPMEdit, form->SongBmp })
        QCOMPARE(edit->decimals(), 3);
    // The lower limit of 1 keeps the arrows from setting zero measures. The upper one, 128, fits
    // the field's three characters.
    QCOMPARE(form->UpDown1->min(), 1);
    QCOMPARE(form->UpDown1->max(), 128);
    QCOMPARE(form->UpDown1->associate(), form->Measures);
    QCOMPARE(form->UpDown2->min(), 1);
    QCOMPARE(form->UpDown2->max(), 999);
    // Agrees with the "100" in SongMeasures, the field this pair of arrows works on.
    QCOMPARE(form->UpDown2->position(), 100);
    QVERIFY(!form->UpDown2->thousands());
    QCOMPARE(form->UpDown2->associate(), form->SongMeasures);
    // Nothing of the first two sections was computed by the start.
    QCOMPARE(form->tempoSource(), 0);
    // Both stay 0 although showing the window has already computed the song and note section: that
    // computation does not count as input to the other two.
    QCOMPARE(form->stretchSource(), 0);
    QVERIFY(form->isShownFlag());
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Initial::listsSelectTheirStartEntries()
{
    // The second argument keeps the window unshown, so the values set at construction can be seen
    // before the first showing recomputes some of them.
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    const QStringList signatures { "4/4", "3/4", "2/4", "1/4", "1/8", "3/8", "5/8", "7/8" };
    const QStringList notes { "1/32", "1/16", "1/8", "1/4", "1/2", "1/16T", "1/8T", "1/4T", "1/2T",
        "3/8", "3/4", "4/4" };
    // Both time signature lists must have the same entries in the same order. The count is
    // compared first because the loop runs over the expected entries and would not notice a
    // surplus one.
    for (QComboBox *list : { form->Groove, form->SongBeats }) {
        QCOMPARE(list->count(), signatures.size());
        for (int i = 0; i < signatures.size(); ++i)
            QCOMPARE(list->itemText(i), signatures.at(i));
        QCOMPARE(list->currentText(), QStringLiteral("4/4"));
        // The user can only pick an entry, so the text is always one of those listed.
        QVERIFY(!list->isEditable());
    }
    QCOMPARE(form->CBNote->count(), notes.size());
    for (int i = 0; i < notes.size(); ++i)
        QCOMPARE(form->CBNote->itemText(i), notes.at(i));
    // Index 1 is "1/16", the note from which the length 0,150 is worked out once the window is
    // shown.
    QCOMPARE(form->CBNote->currentIndex(), 1);
    // Before the first showing nothing was computed: the note fields keep the form's texts.
    QVERIFY(!form->isShownFlag());
    // The two texts agree with each other, as 1 / 0.536 is 1.866, but not with 100 BPM. They are
    // replaced by 0,150 and 6,667 at the first showing.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,536"));
    QCOMPARE(form->Freqedit->text(), QStringLiteral("1,866"));
}

// A help number of 0 means the control has none of its own. A null accessible name means that
// neither the name nor the description is checked for that row.
void tst_TForm1Initial::hintsHelpNumbersAndAccessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("help");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("description");
    // The description read out is the hint, except where two fields share a hint.
    const struct
    {
        const char *name, *hint;
        int help;
        const char *accessible;
        // Left null where the description equals the hint. Freqedit sets it, because its hint
        // "Length of note" is also that of NoteLength and would not tell the two apart when read
        // out.
        const char *description = nullptr;
    } rows[] = {
        { "Measures", "Specify measures of sample", 0, "Measures" },
        { "UpDown1", "Increase or decrease length", 12, nullptr },
        { "Groove", "Select resolution of measures", 13, "Beats" },
        { "TimeEdit", "Type sample length in seconds", 16, "Time [s]" },
        { "BPMEdit", "Type beats per minute", 17, "BPM" },
        { "CBReverse", "Check this for reverse change calculation", 22, "Reverse" },
        { "NewTimeEdit", "Type time to which you want to adjust", 19, "New time" },
        { "NewBPMEdit", "Type BPM to which you want to adjust", 20, "New BPM" },
        { "PercentEdit", "Time stretch in percent", 21, "Change" },
        { "SongMeasures", "Specify numer of measures in song", 0, "Song measures" },
        { "UpDown2", "Increase or decrease length", 23, nullptr },
        { "SongBeats", "Select resolution of measures", 13, "Song beats" },
        { "SongBmp", "Type beats per minute", 24, "Song BPM" },
        { "Length", "Length of song", 25, "Length [min]" },
        { "CBNote", "Select note", 26, "Note" },
        { "NoteLength", "Length of note", 27, "Length [s]" },
        { "Freqedit", "Length of note", 48, "Frequency [Hz]",
            "Frequency of the note length in hertz" },
        { "SpeedButton1", "Click for beat count", 0, nullptr },
        { "BeatCount", "Counted beats per minute", 0, nullptr },
        { "UpDown3", "Tempo adjust", 34, nullptr },
        { "ClickBtn", "Click to start/stop metronome", 0, nullptr },
        { "LED1", "Beat indicator", 0, nullptr },
        { "Label6", "About Metrilo", 0, nullptr },
    };
    // fromLatin1() turns a null pointer into an empty string, which is how a row without an
    // accessible name reaches the test.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.hint)
                                << row.help << QString::fromLatin1(row.accessible)
                                << QString::fromLatin1(
                                       row.description ? row.description : row.hint);
}

void tst_TForm1Initial::hintsHelpNumbersAndAccessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, hint);
    QFETCH(int, help);
    QFETCH(QString, accessibleName);
    QFETCH(QString, description);
    FormHarness harness;
    QWidget *widget = child(harness.form, name);
    QVERIFY(widget);
    QCOMPARE(widget->toolTip(), hint);
    // A property that was never set also reads as 0, so the rows with 0 accept both an unset
    // number and an explicit zero.
    QCOMPARE(widget->property("helpContext").toInt(), help);
    // Skips the rows that name no accessible text, such as the arrows and the buttons; their tool
    // tip and help number have been checked by then.
    if (!accessibleName.isEmpty()) {
        QCOMPARE(widget->accessibleName(), accessibleName);
        QCOMPARE(widget->accessibleDescription(), description);
    }
}

// Checks the last section at rest: nothing counted, nothing sounding, both timers set up but
// stopped.
void tst_TForm1Initial::counterSectionStartsIdle()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(0));
    // Four digits with one after the point leave three before it, which matches the largest value
    // BCInput takes, 999.9.
    QCOMPARE(form->BeatCount->numDigits(), 4);
    QCOMPARE(form->BeatCount->fractionDigits(), 1);
    QVERIFY(!form->BCInput->isVisible());
    QCOMPARE(form->BCInput->decimals(), 1);
    QCOMPARE(form->BCInput->maxValue(), 999.9);
    // Equal limits fix the height at 25, the height of the display the edit covers, so the font
    // cannot make it taller or shorter.
    QCOMPARE(form->BCInput->minimumHeight(), 25);
    QCOMPARE(form->BCInput->maximumHeight(), 25);
    QCOMPARE(form->UpDown3->position(), 0);
    QCOMPARE(form->UpDown3->min(), 0);
    QCOMPARE(form->UpDown3->max(), 100);
    // Unlike UpDown1 and UpDown2, these arrows are not tied to an edit field.
    QVERIFY(!form->UpDown3->associate());
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Click"));
    QCOMPARE(form->SpeedButton1->text(), QStringLiteral("Count"));
    // Clicking Count leaves the focus where it was, and the Tab key does not stop at the button.
    QCOMPARE(form->SpeedButton1->focusPolicy(), Qt::NoFocus);
    QVERIFY(!form->LED1->lit());
    QVERIFY(!form->metronomeOn());
    // Stopped, yet its interval and resolution are already set to 100.
    QVERIFY(!form->Timer1->enabled());
    QCOMPARE(form->Timer1->interval(), 100u);
    QCOMPARE(form->Timer1->resolution(), 100u);
    QVERIFY(!form->Timer2->isActive());
    QCOMPARE(form->Timer2->interval(), 100);
    QCOMPARE(form->tapCounter().tapCount(), 0);
    // The tick is taken from the harness's clock and not from real time, so it can be compared
    // exactly. It starts at the current tick, not at 0.
    QCOMPARE(form->tapCounter().lastTapTick(), harness.now);
    // "Arial", or by name the face the system draws for it where Arial is not installed.
    QCOMPARE(form->Label6->font().family(), WindowLook::arialFace());
    // Built with the same size and slant as the label, since the system may choose a face by those
    // too. Comparing what both fonts resolve to works whether or not Arial is installed.
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    arial.setItalic(true);
    QCOMPARE(QFontInfo(form->Label6->font()).family(), QFontInfo(arial).family());
    QCOMPARE(form->Label6->font().pixelSize(), 13);
    QVERIFY(form->Label6->font().italic());
    QCOMPARE(form->Label6->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(form->Label6->text().contains(QStringLiteral("Brellix")));
}

// The names N1, N2 and N3 stand for the separators, recognised by their empty caption. The & in a
// caption marks the letter that chooses the item from the keyboard.
void tst_TForm1Initial::contextMenuHasItsItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<int>("help");
    // Disabled at the start, as is Copy1 below; every other row expects an enabled item.
    QTest::newRow("gettimefromfile1") << "gettimefromfile1"
                                      << "&Insert time of file..." << false << false << 43;
    QTest::newRow("gettempoofloop1") << "gettempoofloop1"
                                     << "Insert tem&po of loop..." << true << false << 50;
    QTest::newRow("TempoTools1") << "TempoTools1"
                                 << "Te&mpo tools..." << true << false << 70;
    QTest::newRow("Copy1") << "Copy1"
                           << "&Copy" << false << false << 28;
    // A separator is an action as well: it reports itself enabled, cannot be checked and has no
    // help number.
    QTest::newRow("N2") << "N2"
                        << "" << true << false << 0;
    QTest::newRow("Stayontop") << "Stayontop"
                               << "Stay on &top" << true << true << 18;
    QTest::newRow("BCAssign") << "BCAssign"
                              << "Assign &beat counter to note length" << true << true << 33;
    QTest::newRow("CBClickOnFlash") << "CBClickOnFlash"
                                    << "Click on LED &flash" << true << true << 37;
    QTest::newRow("CBAccentFirstBeat") << "CBAccentFirstBeat"
                                       << "Acc&ent first beat" << true << true << 38;
    // Has the same help number as the metronome settings below, 60, so both items lead to one
    // topic.
    QTest::newRow("FollowTempo1") << "FollowTempo1"
                                  << "Follo&w tempo changes while playing" << true << true << 60;
    QTest::newRow("MetronomeSettings1") << "MetronomeSettings1"
                                        << "Metro&nome settings..." << true << false << 60;
    QTest::newRow("ExportClickTrack1") << "ExportClickTrack1"
                                       << "Export clic&k track..." << true << false << 61;
    QTest::newRow("SyncWithLink1") << "SyncWithLink1"
                                   << "Sync with &Link" << true << true << 62;
    QTest::newRow("N1") << "N1"
                        << "" << true << false << 0;
    QTest::newRow("Help1") << "Help1"
                           << "&Help" << true << false << 44;
    QTest::newRow("About1") << "About1"
                            << "&About..." << true << false << 45;
    QTest::newRow("Checkfornewerversion1") << "Checkfornewerversion1"
                                           << "Check for newer &version..." << true << false << 47;
    // With no number of its own, this item gets the window's topic 10 when F1 is pressed on it.
    QTest::newRow("Latestnews1") << "Latestnews1"
                                 << "&Latest news..." << true << false << 0;
    QTest::newRow("N3") << "N3"
                        << "" << true << false << 0;
    QTest::newRow("Exit1") << "Exit1"
                           << "E&xit" << true << false << 30;
}

// Each row finds its item by its place in the expected order, so a moved item fails under its own
// name.
void tst_TForm1Initial::contextMenuHasItsItems()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, checkable);
    QFETCH(int, help);
    FormHarness harness;
    const QList<QAction *> actions = harness.form->PopupMenu2->actions();
    // Separators count too: 17 items and 3 separators. The size is checked first so that the index
    // below stays inside the menu.
    QCOMPARE(actions.size(), 20);
    const QStringList order { "gettimefromfile1", "gettempoofloop1", "TempoTools1", "Copy1", "N2",
        "Stayontop", "BCAssign", "CBClickOnFlash", "CBAccentFirstBeat", "FollowTempo1",
        "MetronomeSettings1", "ExportClickTrack1", "SyncWithLink1", "N1", "Help1", "About1",
        "Checkfornewerversion1", "Latestnews1", "N3", "Exit1" };
    // A name missing from the list gives -1, which at() does not accept. A new menu item therefore
    // has to go into the list, the count and the data rows together.
    const qsizetype index = order.indexOf(name);
    QAction *action = actions.at(index);
    QCOMPARE(action->objectName(), name);
    QCOMPARE(action->isSeparator(), caption.isEmpty());
    // A separator's text is not compared, only that it is one.
    if (!caption.isEmpty())
        QCOMPARE(action->text(), caption);
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->isCheckable(), checkable);
    // Even the checkable items start unchecked.
    QVERIFY(!action->isChecked());
    QCOMPARE(action->property("helpContext").toInt(), help);
    // Five items have a shortcut; the last branch makes sure that no other item has one, so a new
    // shortcut has to be added here as well.
    if (name == QLatin1String("Exit1"))
        QCOMPARE(action->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    else if (name == QLatin1String("TempoTools1"))
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    else if (name == QLatin1String("MetronomeSettings1"))
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    else if (name == QLatin1String("ExportClickTrack1"))
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    else if (name == QLatin1String("SyncWithLink1"))
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    else
        QVERIFY(action->shortcut().isEmpty());
    // An action without a tool tip of its own returns one made from its caption, so only the item
    // with a text set for it is checked.
    if (name == QLatin1String("gettimefromfile1"))
        QCOMPARE(action->toolTip(), QStringLiteral("Get the time of a wave file"));
}

void tst_TForm1Initial::focusStartsInMeasures()
{
    FormHarness harness;
    QCOMPARE(QApplication::focusWidget(), harness.form->Measures);
}

// The order is not simply left to right: PercentEdit comes before CBReverse, SongBeats before
// SongMeasures, and ClickBtn before Freqedit. Read-only fields are stops as well.
void tst_TForm1Initial::tabVisitsTheStopsInOrder()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Starts with the stop after Measures, which has the focus at the start, and ends with
    // Measures, so the full round is covered including the step from the last stop to the first.
    const QList<QWidget *> order { form->Groove, form->TimeEdit, form->BPMEdit, form->NewTimeEdit,
        form->NewBPMEdit, form->PercentEdit, form->CBReverse, form->SongBeats, form->SongMeasures,
        form->SongBmp, form->Length, form->CBNote, form->NoteLength, form->ClickBtn, form->Freqedit,
        form->Measures };
    for (QWidget *expected : order) {
        // The key goes to whichever widget has the focus now, so each step depends on the one
        // before and the first wrong stop ends the test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

// Going back from the first stop must lead to the last. The step from ClickBtn to NoteLength also
// passes over BCInput, which is hidden at the start.
void tst_TForm1Initial::backtabGoesBackwards()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QTest::keyClick(form->Measures, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->Freqedit);
    QTest::keyClick(form->Freqedit, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->ClickBtn);
    QTest::keyClick(form->ClickBtn, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->NoteLength);
}

void tst_TForm1Initial::tabReachesBCInputOnlyWhileShown()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Shown directly, without the Ctrl-click on the display that normally brings it up: only its
    // place between NoteLength and ClickBtn matters here.
    form->BCInput->show();
    form->NoteLength->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->NoteLength, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->BCInput);
    QTest::keyClick(form->BCInput, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->ClickBtn);
}

void tst_TForm1Initial::versionLabelCarriesTheFileVersionHidden()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // The label holds the version text though it is never seen at the start; the text and the
    // version information behind it must agree.
    QCOMPARE(form->VersionLabel->text(), QStringLiteral("1.5.0.7"));
    QCOMPARE(form->VersionLabel->infoString(), QStringLiteral("1.5.0.7"));
    QVERIFY(!form->VersionLabel->isVisible());
}

void tst_TForm1Initial::backgroundIsNavyAndLabelsWhite()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    const QImage image = form->grab().toImage();
    // Added to every point below, which are given relative to the client area, while the image
    // covers the whole form with its title bar.
    const QPoint client(0, TMarsCaption::kHeight);
    // The points were chosen to miss every control. For example, y = 385 lies between the last
    // header, which ends at 376, and the Count button, which starts at 392.
    const QColor navy(0, 0, 128);
    // Gaps between the controls, the corners of the client area and below the footer.
    for (const QPoint &p : { QPoint(2, 2), QPoint(280, 2), QPoint(4, 100), QPoint(150, 205),
             QPoint(2, 444), QPoint(280, 444), QPoint(140, 385) })
        QCOMPARE(pixelOf(image, client + p), navy);
    // Each label draws white text on the navy.
    for (QLabel *label :
        { form->Label1, form->Label5, form->Label11, form->ChangeLabel, form->Label6 }) {
        const QImage labelImage = label->grab().toImage();
        bool white = false;
        // One fully white pixel is enough, and both loops stop at it. Pixels blended at the edges
        // of letters do not count, as the comparison is exact.
        for (int y = 0; y < labelImage.height() && !white; ++y)
            for (int x = 0; x < labelImage.width() && !white; ++x)
                white = labelImage.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY2(white, qPrintable(label->objectName()));
    }
}

void tst_TForm1Initial::headersRunFromTealToOlive()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    const QImage image = form->grab().toImage();
    for (TNetGradient *header :
        { form->NetGradient1, form->NetGradient2, form->NetGradient3, form->NetGradient4 }) {
        // The image is of the whole form, so the header's corner is mapped to the form and not to
        // the client area.
        const QPoint origin = header->mapTo(form, QPoint(0, 0));
        // Below the caption's text, the first and last columns.
        QCOMPARE(pixelOf(image, origin + QPoint(0, 23)), QColor(0, 128, 128));
        // A header is 265 wide and 25 high, so column 264 is its last and row 23 its last but one.
        // The end colours must be reached exactly at the outer columns.
        QCOMPARE(pixelOf(image, origin + QPoint(264, 23)), QColor(128, 128, 0));
        QCOMPARE(header->caption().isEmpty(), false);
        QVERIFY(header->font().bold());
        QCOMPARE(header->font().pixelSize(), 13);
    }
    QCOMPARE(form->NetGradient1->caption(), QStringLiteral("Time / BPM conversion"));
    QCOMPARE(form->NetGradient2->caption(), QStringLiteral("Time stretch"));
    QCOMPARE(form->NetGradient3->caption(), QStringLiteral("Song / note length"));
    QCOMPARE(form->NetGradient4->caption(), QStringLiteral("Beat counter / Metronome"));
}

void tst_TForm1Initial::titleBarRunsFromNavyToTealWhenActive()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Set by hand, so the colours do not depend on whether the platform really made the test
    // window active.
    form->MarsCaption1->setActive(true);
    QImage image = form->grab().toImage();
    QCOMPARE(pixelOf(image, QPoint(0, 1)), QColor(0, 0, 128));
    // Column 282 is the last of the 283, where the gradient must have reached its end colour.
    QCOMPARE(pixelOf(image, QPoint(282, 1)), QColor(0, 128, 128));
    form->MarsCaption1->setActive(false);
    // The image is a snapshot, so it has to be taken again after the state has changed. The
    // inactive bar runs from dark to light grey.
    image = form->grab().toImage();
    QCOMPARE(pixelOf(image, QPoint(0, 1)), QColor(128, 128, 128));
    QCOMPARE(pixelOf(image, QPoint(282, 1)), QColor(192, 192, 192));
}

void tst_TForm1Initial::ledDisplayShowsZero()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QCOMPARE(QString::fromStdString(form->BeatCount->shownDigits().digits), QStringLiteral("0000"));
    // Digits count from 0, so the point stands after the third one and the display reads 000.0, in
    // line with its single fraction digit.
    QCOMPARE(form->BeatCount->shownDigits().pointAfter, 2);
    // The display draws on maroon inside the window.
    const QImage image = form->grab().toImage();
    // bottom() and right() of a QRect are the last row and column inside it, hence the <= in both
    // loops.
    const QRect area(form->BeatCount->mapTo(form, QPoint(0, 0)), form->BeatCount->size());
    int maroon = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            maroon += image.pixelColor(x, y) == QColor(128, 0, 0);
    // The area is 105 by 25, or 2625 pixels, so more than 656 must have exactly this colour. The
    // share is kept low because the digits cover part of the background.
    QVERIFY(maroon > area.width() * area.height() / 4);
}

void tst_TForm1Initial::numericEditsUseTheSystemSeparatorAndItsChange()
{
    // Starts with a point, so that the later change to a comma is a real one and the texts have to
    // be rewritten.
    FormHarness harness(QStringLiteral("."));
    TForm1 *form = harness.form;
    QCOMPARE(form->decimalSeparator(), QStringLiteral("."));
    QCOMPARE(form->TimeEdit->decimalSeparator(), QStringLiteral("."));
    QCOMPARE(form->SongBmp->text(), QStringLiteral("100.000"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0.150"));

    // The regional settings change while the program runs.
    harness.separator = QStringLiteral(",");
    // Changing the harness's separator announces nothing; this event tells the form to take it up.
    // sendEvent() delivers it before returning, so the checks need no waiting, and the event may
    // live on the stack.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(form, &change);
    QCOMPARE(form->decimalSeparator(), QStringLiteral(","));
    QCOMPARE(form->BCInput->decimalSeparator(), QStringLiteral(","));
    // Nobody has typed in between: the edits rewrite the values they already show.
    QCOMPARE(form->SongBmp->text(), QStringLiteral("100,000"));
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
    // The fields read with the new separator.
    form->SongBmp->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->SongBmp, QStringLiteral("120"));
    QCOMPARE(form->SongBmp->text(), QStringLiteral("120,000"));
    // At 120 BPM a beat lasts 0.5 s, and a sixteenth note is a quarter of that. A field that still
    // expected a point could not have read the 120,000 correctly.
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,125"));
    QVERIFY(harness.errors.isEmpty());
}

// Each row types into one numeric edit and names the field where the result shows, so a wrong
// reading of the separator comes out as a wrong number.
void tst_TForm1Initial::localeChangeReachesEveryEditAndRead_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // the edit's text after typing
    QTest::addColumn<QString>("field"); // where the read value shows
    QTest::addColumn<QString>("result");

    // One measure of 4/4 has four beats; four beats in 2.5 s are 4 * 60 / 2.5 = 96 per minute.
    QTest::newRow("TimeEdit") << "TimeEdit"
                              << "2,5"
                              << "2,500"
                              << "BPMEdit"
                              << "96,000";
    // The other direction: 4 * 60 / 120 = 2 seconds. The typed text has no separator, so this row
    // tests the one the edit adds and the one in the result.
    QTest::newRow("BPMEdit") << "BPMEdit"
                             << "120"
                             << "120,000"
                             << "TimeEdit"
                             << "2,000";
    // The stretch section gives the same figures as the first one, since both start from one
    // measure of 4/4.
    QTest::newRow("NewTimeEdit") << "NewTimeEdit"
                                 << "2,5"
                                 << "2,500"
                                 << "NewBPMEdit"
                                 << "96,000";
    QTest::newRow("NewBPMEdit") << "NewBPMEdit"
                                << "120"
                                << "120,000"
                                << "NewTimeEdit"
                                << "2,000";
    QTest::newRow("SongBmp") << "SongBmp"
                             << "120"
                             << "120,000"
                             << "NoteLength"
                             << "0,125";
    // This edit has one decimal, so nothing is added to the typed text. The result has a point
    // because it is a number turned into text by the test, not a text read from a field.
    QTest::newRow("BCInput") << "BCInput"
                             << "95,5"
                             << "95,5"
                             << "BeatCount"
                             << "95.5";
}

// The separator has one owner: a change of the regional settings reaches every numeric edit,
// which then types with it, and every read of a field's value.
void tst_TForm1Initial::localeChangeReachesEveryEditAndRead()
{
    // The names of the columns must match those in the data function, as the framework finds the
    // values by name.
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, field);
    QFETCH(QString, result);

    FormHarness harness(QStringLiteral("."));
    TForm1 *form = harness.form;
    harness.separator = QStringLiteral(",");
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(form, &change);
    QCOMPARE(form->decimalSeparator(), QStringLiteral(","));
    for (const TFnpNumericEdit *numeric : { form->TimeEdit, form->BPMEdit, form->NewTimeEdit,
             form->NewBPMEdit, form->SongBmp, form->BCInput })
        QCOMPARE(numeric->decimalSeparator(), QStringLiteral(","));

    // Looks for the edit by type as well as by name, so a row naming another kind of control ends
    // in the check below.
    auto *target = form->findChild<TFnpNumericEdit *>(edit);
    QVERIFY(target);
    // BCInput is hidden at the start and cannot be reached by Tab. Releasing the left button on
    // the display with Ctrl held brings it up.
    if (target == form->BCInput) {
        form->BeatCountMouseUp(Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(target->isVisible());
    } else {
        harness.tabInto(target);
    }
    QTest::keyClicks(target, typed);
    QCOMPARE(target->text(), shown);
    if (target == form->BCInput) {
        // BCInput passes its value on only when it is confirmed with Return; the other edits
        // update their results while the keys are typed.
        QTest::keyClick(target, Qt::Key_Return);
        // QString::number() writes a point whatever the regional settings. 95.5 has an exact
        // binary form, so the conversion to double cannot add stray digits.
        QCOMPARE(QString::number(double(form->BeatCount->value())), result);
    } else {
        // The result fields are of different classes, so the search uses their common base
        // QLineEdit. BeatCount is read directly in the branch above.
        const auto *output = form->findChild<QLineEdit *>(field);
        QVERIFY(output);
        QCOMPARE(output->text(), result);
    }
    QVERIFY(harness.errors.isEmpty());
}

QTEST_MAIN(tst_TForm1Initial)
#include "tst_tform1_initial.moc"
