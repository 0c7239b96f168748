// SPDX-License-Identifier: MIT
// The "Tempo tools" window as the user drives it: opened from the menu or by Ctrl+D, following
// the main window's tempo live, its delay table, copy, pitch section, keyboard and screen
// reader use, and its place and choices kept for the next run.
#include "helper_form.h"

#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "ui/main.h"
#include "ui/tempotoolswindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

namespace {

// The order is that of the entries in the window's FollowList: a value is cast to int and chosen
// by index, so a new or moved entry there must be matched here.
enum class Source { Bpm, SongBpm, BeatCounter, Typed };

// Types `text` into `edit` as the user does: focus, everything selected, the keys.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus(Qt::TabFocusReason);
    // Selecting all and pressing Backspace clears the field before typing. Without it an empty
    // `text` would send no keys and leave the old value, and several data rows rely on "" meaning
    // an empty field.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Chooses entry `index` of a list from the keyboard.
void chooseWithKeys(QComboBox *list, int index)
{
    list->setFocus(Qt::TabFocusReason);
    // Home makes the count start from the first entry whatever was chosen before. For index 2 the
    // keys are Home, Down, Down; for index 0 Home alone is enough.
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    // QCOMPARE returns from this helper only. A failure is recorded against the running test, but
    // the caller goes on to its next line.
    QCOMPARE(list->currentIndex(), index);
}

// Sends Ctrl+D to the main window and returns the window that the form then holds. That pointer is
// null until the first opening, which is why some callers check it.
TempoToolsWindow *openWithKey(FormHarness &harness)
{
    QTest::keyClick(harness.form, Qt::Key_D, Qt::ControlModifier);
    return harness.form->tempoToolsWindow();
}

// Returns the text shown in a data cell; rows and columns are counted without the headers. A
// missing item gives an empty string, so a comparison fails with a readable message instead of
// dereferencing null.
QString cell(const TempoToolsWindow *tools, int row, int column)
{
    const QTableWidgetItem *item = tools->DelayTable->item(row, column);
    return item ? item->text() : QString();
}

// Gives a rectangle as "x,y widthxheight", for example "40,40 300x200", for use in failure
// messages.
QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Row n stands for the note 1/2^n, so row 3 is 1/8 and row 6, the last, is 1/64.
constexpr int kEighth = 3; // the rows 1/1, 1/2, 1/4, 1/8 ...
constexpr int kQuarter = 2;
constexpr int kDotted = 1; // the columns straight, dotted, triplet (double-dotted, quintuplet)
constexpr int kTriplet = 2;

} // namespace

// Each test builds its own FormHarness, so no tempo or choice passes from one data row to the
// next. Qt Test calls the slot ending in _data first, then runs the slot of the same name once per
// row that it added.
class tst_TempoTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensFromMenuAndKey_data();
    void opensFromMenuAndKey();
    void followsTheChosenTempoLive_data();
    void followsTheChosenTempoLive();
    void tableShowsUnitRateAndKinds_data();
    void tableShowsUnitRateAndKinds();
    void noTempoLeavesTheTableEmpty();
    void copiesTextAndCsv_data();
    void copiesTextAndCsv();
    void pitchShowsStretchAndShiftedTempo_data();
    void pitchShowsStretchAndShiftedTempo();
    void screenReaderReadsTableWithHeaders();
    void opensOnTheFirstTempoItCanFollow_data();
    void opensOnTheFirstTempoItCanFollow();
    void opensBesideTheMainWindow();
    void keyboardReachesEveryControlAndEscCloses();
    void placeAndChoicesAreRemembered();
    void cellTextsFitTheirColumns();
};

void tst_TempoTools::opensFromMenuAndKey_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("menu item") << false;
    QTest::newRow("Ctrl+D") << true;
}

// Both ways of opening must lead to the same window, and each is tried twice so that opening again
// after a close is covered too.
void tst_TempoTools::opensFromMenuAndKey()
{
    QFETCH(bool, byKey);
    FormHarness harness;
    // Before the first request the form has no tools window at all, not merely a hidden one.
    QVERIFY(!harness.form->tempoToolsWindow());
    QCOMPARE(harness.form->TempoTools1->text(), QStringLiteral("Te&mpo tools..."));
    QVERIFY(harness.form->PopupMenu2->actions().contains(harness.form->TempoTools1));
    for (int time = 0; time < 2; ++time) {
        if (byKey)
            openWithKey(harness);
        else
            harness.form->TempoTools1->trigger();
        // The pointer is fetched anew on each pass, so the test holds whether closing hides the
        // window or a later opening makes another one.
        TempoToolsWindow *tools = harness.form->tempoToolsWindow();
        QVERIFY(tools);
        QVERIFY(tools->isVisible());
        // It must be a top-level window of its own and not a panel inside the main window.
        QVERIFY(tools->isWindow());
        QCOMPARE(tools->windowTitle(), QStringLiteral("Tempo tools"));
        tools->close();
    }
    QVERIFY(harness.errors.isEmpty());
}

void tst_TempoTools::followsTheChosenTempoLive_data()
{
    QTest::addColumn<int>("source");
    // The enum is stored as int because the number also serves directly as the index in
    // FollowList.
    QTest::newRow("BPM") << int(Source::Bpm);
    QTest::newRow("Song BPM") << int(Source::SongBpm);
    QTest::newRow("beat counter") << int(Source::BeatCounter);
    QTest::newRow("typed") << int(Source::Typed);
}

void tst_TempoTools::followsTheChosenTempoLive()
{
    QFETCH(int, source);
    FormHarness harness;
    // The window is opened before any tempo is entered, so the values checked below can only come
    // from updates that reach a window already open.
    TempoToolsWindow *tools = openWithKey(harness);
    QVERIFY(tools);
    chooseWithKeys(tools->FollowList, source);
    // The window's own tempo field takes input only while Typed is the source followed.
    QCOMPARE(tools->TypedTempoEdit->isEnabled(), source == int(Source::Typed));

    // Two tempos one after the other: the window follows each as it is entered.
    for (const auto &[entered, dotted] :
        { std::pair { QStringLiteral("120"), QStringLiteral("375,000") },
            std::pair { QStringLiteral("128"), QStringLiteral("351,563") } }) {
        switch (Source(source)) {
        case Source::Bpm:
            typeInto(harness.form->BPMEdit, entered);
            break;
        case Source::SongBpm:
            typeInto(harness.form->SongBmp, entered);
            break;
        case Source::BeatCounter:
            // Typed into the display's editor as the user does: F2, the digits, Enter.
            harness.form->activateWindow();
            // The display has no text field until it is being edited, so F2 has to come before
            // typing into BCInput, and Enter afterwards hands the number over.
            QTest::keyClick(harness.form, Qt::Key_F2);
            typeInto(harness.form->BCInput, entered);
            QTest::keyClick(harness.form->BCInput, Qt::Key_Return);
            break;
        case Source::Typed:
            typeInto(tools->TypedTempoEdit, entered);
            break;
        }
        QCOMPARE(tools->TempoLabel->text(), entered + QStringLiteral(",000 BPM"));
        // At 120 BPM a quarter lasts 60000 / 120 = 500 ms, an eighth 250 ms and a dotted eighth
        // 375 ms. At 128 BPM the same steps give 351.5625 ms, shown rounded as 351,563.
        QCOMPARE(cell(tools, kEighth, kDotted), dotted);
    }
    // The loop ends at 128 BPM, where a quarter is 468.75 ms; a triplet takes two thirds of that,
    // 312.5 ms.
    QCOMPARE(cell(tools, kQuarter, kTriplet), QStringLiteral("312,500"));
    QVERIFY(harness.errors.isEmpty());
}

void tst_TempoTools::tableShowsUnitRateAndKinds_data()
{
    // `show` and `rate` are list indexes: 0 to 2 for ms, samples and Hz, and 0 to 3 for 44.1, 48,
    // 88.2 and 96 kHz. All expected values are for 120 BPM.
    QTest::addColumn<int>("show");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("allKinds");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ms of 1/8 dotted") << 0 << 0 << false << kEighth << kDotted << "375,000";
    // 0.375 s at 44100 Hz is 16537.5 samples, so this row also fixes that a half is rounded up.
    QTest::newRow("samples of 1/8 dotted at 44.1 kHz")
        << 1 << 0 << false << kEighth << kDotted << "16538";
    QTest::newRow("samples of 1/8 dotted at 48 kHz")
        << 1 << 1 << false << kEighth << kDotted << "18000";
    // A quarter triplet lasts a third of a second, and 96000 / 3 is exactly 32000 samples.
    QTest::newRow("samples of 1/4 triplet at 96 kHz")
        << 1 << 3 << false << kQuarter << kTriplet << "32000";
    // A 1/64 is 2000 / 64 = 31.25 ms, which makes 2756.25 samples at 88.2 kHz and is rounded down.
    QTest::newRow("samples of 1/64 at 88.2 kHz") << 1 << 2 << false << 6 << 0 << "2756";
    // The rate in Hz is one over the duration: 1 / 0.375 s = 2.667.
    QTest::newRow("Hz of 1/8 dotted") << 2 << 0 << false << kEighth << kDotted << "2,667";
    // A double dot multiplies by 1.75: 125 ms becomes 218.75 ms. In the next row a quintuplet
    // takes four fifths, so 500 ms becomes 400 ms.
    QTest::newRow("ms of 1/16 double-dotted") << 0 << 0 << true << 4 << 3 << "218,750";
    QTest::newRow("ms of 1/4 quintuplet") << 0 << 0 << true << kQuarter << 4 << "400,000";
}

void tst_TempoTools::tableShowsUnitRateAndKinds()
{
    QFETCH(int, show);
    QFETCH(int, rate);
    QFETCH(bool, allKinds);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, expected);
    FormHarness harness;
    // The tempo is entered before the window opens, so the window starts out following BPM and no
    // source has to be chosen.
    typeInto(harness.form->BPMEdit, QStringLiteral("120"));
    TempoToolsWindow *tools = openWithKey(harness);
    chooseWithKeys(tools->ShowList, show);
    chooseWithKeys(tools->RateList, rate);
    if (allKinds) {
        tools->AllKindsBox->setFocus(Qt::TabFocusReason);
        // Space toggles the box, so this adds the last two columns only because a fresh window
        // starts with it cleared.
        QTest::keyClick(tools->AllKindsBox, Qt::Key_Space);
    }
    QCOMPARE(tools->DelayTable->columnCount(), allKinds ? 5 : 3);
    QCOMPARE(tools->DelayTable->rowCount(), 7);
    QCOMPARE(tools->DelayTable->horizontalHeaderItem(column)->text(),
        QStringList({ "straight", "dotted", "triplet", "double-dotted", "quintuplet" }).at(column));
    // 1 << row doubles the note's divisor with each row: row 0 gives 1/1, row 4 gives 1/16.
    QCOMPARE(
        tools->DelayTable->verticalHeaderItem(row)->text(), QStringLiteral("1/%1").arg(1 << row));
    QCOMPARE(cell(tools, row, column), expected);
    // The cell's tip has all three values whatever it shows.
    const QString tip = tools->DelayTable->item(row, column)->toolTip();
    QVERIFY2(tip.contains(QStringLiteral(" ms, ")) && tip.contains(QStringLiteral(" Hz")),
        qPrintable(tip));
}

void tst_TempoTools::noTempoLeavesTheTableEmpty()
{
    FormHarness harness;
    TempoToolsWindow *tools = openWithKey(harness);
    chooseWithKeys(tools->FollowList, int(Source::Typed));
    // Zero is a readable number but no usable tempo, as dividing by it would give no duration. It
    // must be treated like an empty field.
    typeInto(tools->TypedTempoEdit, QStringLiteral("0"));
    QCOMPARE(tools->TempoLabel->text(), QStringLiteral("No tempo to work from"));
    // An en dash marks a cell without a value, so the items and their headers stay in place.
    QCOMPARE(cell(tools, kEighth, kDotted), QStringLiteral("\u2013"));
    // With no tempo the two exports differ: the text is wholly empty, while the CSV keeps its
    // heading line so that its columns can still be recognised.
    QCOMPARE(tools->tableText(), QString());
    QCOMPARE(tools->tableCsv(), QStringLiteral("note;kind;ms;samples;exact samples;hz\r\n"));
    // A number followed by a letter must not be read as its leading digits, here 12.
    typeInto(tools->TypedTempoEdit, QStringLiteral("12a"));
    QCOMPARE(tools->TempoLabel->text(), QStringLiteral("No tempo to work from"));
    QVERIFY(harness.errors.isEmpty());
}

void tst_TempoTools::copiesTextAndCsv_data()
{
    // `separator` is the decimal mark. With a comma the CSV parts its fields by semicolons, since
    // a comma inside 375,000 would split the number; with a point it can use commas.
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("dottedEighth");
    QTest::newRow("CSV with a comma") << "," << true << "note;kind;ms;samples;exact samples;hz"
                                      << "1/8;dotted;375,000;16538;16537,500;2,667";
    QTest::newRow("CSV with a point") << "." << true << "note,kind,ms,samples,exact samples,hz"
                                      << "1/8,dotted,375.000,16538,16537.500,2.667";
    // The text form is padded with spaces into fixed columns, so the expected line checks the
    // widths as well as the values.
    QTest::newRow("text with a comma")
        << "," << false << "Delays at 120,000 BPM, samples at 44100 Hz"
        << "1/8   dotted            375,000      16538       16537,500     2,667";
}

void tst_TempoTools::copiesTextAndCsv()
{
    QFETCH(QString, separator);
    QFETCH(bool, csv);
    QFETCH(QString, firstLine);
    QFETCH(QString, dottedEighth);
    FormHarness harness(separator);
    typeInto(harness.form->BPMEdit, QStringLiteral("120"));
    TempoToolsWindow *tools = openWithKey(harness);
    // An emptied clipboard makes sure that the text read below was put there by this button and
    // not by an earlier row.
    QApplication::clipboard()->clear();
    QPushButton *button = csv ? tools->CopyCsvButton : tools->CopyTextButton;
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QString copied = QApplication::clipboard()->text();
    const QString end = csv ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QVERIFY(copied.endsWith(end));
    // The last line end is taken off first, as split() would otherwise add an empty string to the
    // list and spoil the count.
    copied.chop(end.size());
    const QStringList lines = copied.split(end);
    // Seven note values in three kinds make 21 lines. The CSV has one line above them, 22 in all,
    // and the text has two, 23 in all.
    QCOMPARE(lines.size(), (csv ? 1 : 2) + 7 * 3);
    QCOMPARE(lines.first(), firstLine);
    QVERIFY2(lines.contains(dottedEighth), qPrintable(copied));
}

void tst_TempoTools::pitchShowsStretchAndShiftedTempo_data()
{
    QTest::addColumn<QString>("bpm");
    QTest::addColumn<QString>("newBpm");
    QTest::addColumn<QString>("shift");
    QTest::addColumn<QString>("stretch");
    QTest::addColumn<QString>("shiftedTempo");
    // The stretch is 12 * log2(120 / 100) = 3.156 semitones, split into 3 semitones and 16 cents.
    // The shifted tempo starts from the BPM and not the new one: 100 * 2^(2/12) = 112.246.
    QTest::newRow("100 to 120, 2 up") << "100"
                                      << "120"
                                      << "2"
                                      << "+3,156 semitones (+3 st +16 ct)"
                                      << "112,246 BPM";
    // 12 * log2(100 / 96) = 0.707 goes to the nearest semitone, 1, so the cents are negative: 1 st
    // less 29 ct. Twelve semitones down halve the tempo, 96 to 48.
    QTest::newRow("96 to 100, octave down") << "96"
                                            << "100"
                                            << "-12"
                                            << "+0,707 semitones (+1 st -29 ct)"
                                            << "48,000 BPM";
    // Equal tempos give a plain zero without a sign, and a shift typed with a leading plus is read
    // as a number.
    QTest::newRow("96 up 2") << "96"
                             << "96"
                             << "+2"
                             << "0,000 semitones (0 st 0 ct)"
                             << "107,756 BPM";
    QTest::newRow("no new tempo, no shift") << "120"
                                            << ""
                                            << ""
                                            << "\u2013"
                                            << "\u2013";
    // The two results are independent: a shift that can't be read blanks only the shifted tempo,
    // while halving 120 to 60 still shows a full octave down.
    QTest::newRow("unreadable shift") << "120"
                                      << "60"
                                      << "2x"
                                      << "-12,000 semitones (-12 st 0 ct)"
                                      << "\u2013";
}

void tst_TempoTools::pitchShowsStretchAndShiftedTempo()
{
    QFETCH(QString, bpm);
    QFETCH(QString, newBpm);
    QFETCH(QString, shift);
    QFETCH(QString, stretch);
    QFETCH(QString, shiftedTempo);
    FormHarness harness;
    // A tempo typed first is the one the window opens on.
    typeInto(harness.form->BPMEdit, bpm);
    TempoToolsWindow *tools = openWithKey(harness);
    if (!newBpm.isEmpty())
        typeInto(harness.form->NewBPMEdit, newBpm);
    typeInto(tools->ShiftEdit, shift);
    QCOMPARE(tools->StretchLabel->text(), stretch);
    QCOMPARE(tools->ShiftTempoLabel->text(), shiftedTempo);
}

// The order of preference is BPM, Song BPM, beat counter. An empty or zero value is passed over,
// and when all three are unusable the list falls back to its first entry.
void tst_TempoTools::opensOnTheFirstTempoItCanFollow_data()
{
    QTest::addColumn<QString>("bpm");
    QTest::addColumn<QString>("songBpm");
    QTest::addColumn<double>("counter");
    QTest::addColumn<int>("follows"); // Follow's entry: BPM, Song BPM, Beat counter
    QTest::addColumn<QString>("tempo");
    QTest::newRow("a BPM wins") << "90"
                                << "100" << 120.0 << 0 << "90,000 BPM";
    QTest::newRow("no BPM: Song BPM") << ""
                                      << "100" << 120.0 << 1 << "100,000 BPM";
    QTest::newRow("BPM 0: Song BPM") << "0"
                                     << "100" << 0.0 << 1 << "100,000 BPM";
    QTest::newRow("neither: the counter") << ""
                                          << "" << 120.0 << 2 << "120,000 BPM";
    QTest::newRow("nothing to follow: BPM") << ""
                                            << "" << 0.0 << 0 << "No tempo to work from";
}

void tst_TempoTools::opensOnTheFirstTempoItCanFollow()
{
    QFETCH(QString, bpm);
    QFETCH(QString, songBpm);
    QFETCH(double, counter);
    QFETCH(int, follows);
    QFETCH(QString, tempo);
    FormHarness harness;
    // All three tempos are set before the window opens, because the choice is made on opening.
    // Song BPM is typed ahead of BPM, so the first row shows that rank decides and not the order
    // of entry.
    typeInto(harness.form->SongBmp, songBpm);
    typeInto(harness.form->BPMEdit, bpm);
    harness.form->BeatCount->setValue(counter);
    TempoToolsWindow *tools = openWithKey(harness);
    QVERIFY(tools);
    QCOMPARE(tools->FollowList->currentIndex(), follows);
    QCOMPARE(tools->TempoLabel->text(), tempo);
}

void tst_TempoTools::opensBesideTheMainWindow()
{
    FormHarness harness;
    harness.form->move(40, 40);
    TempoToolsWindow *tools = openWithKey(harness);
    QVERIFY(tools);
    // Frame sizes are reliable only once the window is really on screen, so the geometry is read
    // after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(tools));
    // frameGeometry() counts title bar and borders, so the overlap check covers what the user sees
    // and not just the client area.
    const QRect main = harness.form->frameGeometry();
    const QRect beside = tools->frameGeometry();
    const QRect room = harness.form->screen()->availableGeometry();
    const QString where = QStringLiteral("main %1, tools %2, screen %3")
                              .arg(rectText(main), rectText(beside), rectText(room));
    // This holds on any screen size: the corner by which the window can be grabbed must lie in the
    // free area of the main window's screen.
    QVERIFY2(room.contains(beside.topLeft()), qPrintable(where));
    // Beside it, where the screen has room for both.
    if (room.width() >= main.width() + beside.width() + 8)
        QVERIFY2(!main.intersects(beside), qPrintable(where));
}

void tst_TempoTools::screenReaderReadsTableWithHeaders()
{
    FormHarness harness;
    typeInto(harness.form->BPMEdit, QStringLiteral("120"));
    TempoToolsWindow *tools = openWithKey(harness);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(tools->DelayTable);
    QVERIFY(table);
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Delay times"));
    QAccessibleTableInterface *grid = table->tableInterface();
    QVERIFY(grid);
    // The accessible grid counts data cells only, without the headers, so the row and column
    // constants fit cellAt() as they do the table itself.
    QCOMPARE(grid->rowCount(), 7);
    QCOMPARE(grid->columnCount(), 3);
    QAccessibleInterface *dotted = grid->cellAt(kEighth, kDotted);
    QVERIFY(dotted);
    // A cell read alone says its note value and kind, the number and its unit.
    QCOMPARE(dotted->text(QAccessible::Name), QStringLiteral("1/8 dotted: 375,000 ms"));
    QAccessibleTableCellInterface *place = dotted->tableCellInterface();
    QVERIFY(place);
    // Exactly one header on each side lets a screen reader announce the column and row without
    // ambiguity as the user moves between cells.
    QCOMPARE(place->columnHeaderCells().size(), 1);
    QCOMPARE(place->columnHeaderCells().first()->text(QAccessible::Name), QStringLiteral("dotted"));
    QCOMPARE(place->rowHeaderCells().size(), 1);
    QCOMPARE(place->rowHeaderCells().first()->text(QAccessible::Name), QStringLiteral("1/8"));
    // The fields are named by their labels.
    for (QWidget *field :
        { static_cast<QWidget *>(tools->FollowList), static_cast<QWidget *>(tools->TypedTempoEdit),
            static_cast<QWidget *>(tools->ShiftEdit), static_cast<QWidget *>(tools->RateList),
            static_cast<QWidget *>(tools->ShowList) }) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(field);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(field->objectName()));
    }
}

void tst_TempoTools::keyboardReachesEveryControlAndEscCloses()
{
    FormHarness harness;
    TempoToolsWindow *tools = openWithKey(harness);
    QApplication::setActiveWindow(tools);
    // Focus exists only in an active window; without this wait focusWidget() could return null in
    // the loop below.
    QVERIFY(QTest::qWaitForWindowActive(tools));
    tools->FollowList->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached;
    // Twelve steps leave room for controls other than the eight looked for. The table has to pass
    // Tab on: if it used the key to walk its 21 cells, the steps could run out before the controls
    // after it.
    for (int i = 0; i < 12; ++i) {
        reached << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // TypedTempoEdit is not in this list: nothing was entered, so the window follows BPM, and a
    // disabled field can't take focus.
    for (QWidget *control : { static_cast<QWidget *>(tools->FollowList),
             static_cast<QWidget *>(tools->ShowList), static_cast<QWidget *>(tools->RateList),
             static_cast<QWidget *>(tools->AllKindsBox), static_cast<QWidget *>(tools->DelayTable),
             static_cast<QWidget *>(tools->CopyTextButton),
             static_cast<QWidget *>(tools->CopyCsvButton),
             static_cast<QWidget *>(tools->ShiftEdit) })
        QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
    // A mnemonic reaches its field.
    QTest::keyClick(tools, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), tools->ShiftEdit);
    // Escape goes to the edit field that has focus, so the field must let the key through for the
    // window to close.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!tools->isVisible());
}

void tst_TempoTools::placeAndChoicesAreRemembered()
{
    // The folder is declared outside the blocks so that it outlives each harness, and the three
    // runs below share one set of stored settings.
    ConfigFolder config;
    QPoint place;
    {
        FormHarness harness(QStringLiteral(","), true, &config);
        TempoToolsWindow *tools = openWithKey(harness);
        // Typed has to be chosen before the tempo is entered, because the field is disabled under
        // the other sources.
        chooseWithKeys(tools->FollowList, int(Source::Typed));
        typeInto(tools->TypedTempoEdit, QStringLiteral("133,5"));
        chooseWithKeys(tools->RateList, 2);
        chooseWithKeys(tools->ShowList, 1);
        tools->AllKindsBox->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tools->AllKindsBox, Qt::Key_Space);
        typeInto(tools->ShiftEdit, QStringLiteral("-1,5"));
        // The move takes the window away from where it opened, so the check at the end can't pass
        // merely because a new window is placed at the same default spot.
        tools->move(tools->pos() + QPoint(37, 23));
        place = tools->pos();
        harness.form->close();
        QVERIFY(harness.errors.isEmpty());
    }
    // The window's options are still read as before, and nothing was moved aside.
    QCOMPARE(config.storedValue(QStringLiteral("StayOnTop")), QStringLiteral("0"));
    QVERIFY(QString::fromUtf8(config.readIni()).contains(QStringLiteral("[TempoTools]")));
    {
        // A run that does not open the window keeps what it had.
        FormHarness harness(QStringLiteral(","), true, &config);
        // Closing without having opened the tools window must not overwrite the stored choices
        // with defaults. The third run would show it if it did.
        harness.form->close();
    }
    FormHarness harness(QStringLiteral(","), true, &config);
    QVERIFY(harness.errors.isEmpty());
    TempoToolsWindow *tools = openWithKey(harness);
    QCOMPARE(tools->FollowList->currentIndex(), int(Source::Typed));
    // The edits come back exactly as typed, while the label further down shows the same tempo with
    // three decimals, 133,500.
    QCOMPARE(tools->TypedTempoEdit->text(), QStringLiteral("133,5"));
    QCOMPARE(tools->RateList->currentIndex(), 2);
    QCOMPARE(tools->ShowList->currentIndex(), 1);
    QVERIFY(tools->AllKindsBox->isChecked());
    QCOMPARE(tools->ShiftEdit->text(), QStringLiteral("-1,5"));
    QCOMPARE(tools->pos(), place);
    QCOMPARE(tools->TempoLabel->text(), QStringLiteral("133,500 BPM"));
}

// At any scale (the suite also runs at 2x) no number is cut off in its column.
void tst_TempoTools::cellTextsFitTheirColumns()
{
    FormHarness harness;
    // A slow tempo at the highest rate gives the longest numbers: at 20 BPM a double-dotted whole
    // note lasts 21 s, which is 2016000 samples at 96 kHz.
    typeInto(harness.form->BPMEdit, QStringLiteral("20"));
    TempoToolsWindow *tools = openWithKey(harness);
    chooseWithKeys(tools->ShowList, 1);
    chooseWithKeys(tools->RateList, 3);
    tools->AllKindsBox->setChecked(true);
    QTableWidget *table = tools->DelayTable;
    // Columns may still be resized until the window is shown, so their widths are measured only
    // after it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(tools));
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QString text = table->item(row, column)->text();
            // The width is compared with the text as drawn in the table's own font, and a failure
            // prints the number that did not fit.
            QVERIFY2(
                table->columnWidth(column) >= metrics.horizontalAdvance(text), qPrintable(text));
        }
    }
    // The whole table is in view: no scrolling needed to read it.
    QVERIFY(!table->horizontalScrollBar()->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_TempoTools)
#include "tst_tempotools.moc"
