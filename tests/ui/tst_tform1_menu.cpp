// SPDX-License-Identifier: MIT
// The context menu: where it opens, how it adapts to the control, and the commands that the
// window carries out itself (copy, the check items, stay on top, About, Exit).
#include "helper_form.h"
#include "testsupport.h"

#include "about/aboutdlg.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "platform/tvalidatoredit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

// Drives the form's context menu by right clicks and by triggering its actions, then reads the
// outcome from action states, the clipboard, window flags and modal boxes. A right click settles
// which component the menu belongs to, and Copy1 then works on that component, so a test opens the
// menu before it copies. The About tests queue a zero-delay timer before the command, because the
// command returns only once the box has closed and the timer runs inside its event loop. Each test
// builds its own FormHarness, so no menu state passes from one to the next.
class tst_TForm1Menu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuAdaptsToTheControl_data();
    void menuAdaptsToTheControl();
    void resultFieldDisablesInsertAfterTimeEdit();
    void digitEditsAndBCInputKeepTheStandardMenu();
    void copyPutsTheFieldsTextOnTheClipboard();
    void checkItemsInvertTheirMark();
    void stayOnTopTogglesAndKeepsTheWindowAsItWas();
    void aboutShowsTheAboutBoxFromMenuAndCopyrightLine();
    void aboutAfterItsBoxIsGoneDoesNothing();
    void aboutBoxIsMadeOnceWhenFirstAskedFor();
    void exitClosesTheWindow();
    void altF4ClosesTheWindow();
};

// Each row gives a widget to right-click, the object name popupComponent() must report, and the
// two enabled states. The nine edits report themselves and allow copying; the other widgets count
// as Form1 and allow neither command. Only TimeEdit allows the insert command.
void tst_TForm1Menu::menuAdaptsToTheControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("component");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("insert");
    QTest::newRow("TimeEdit") << "TimeEdit"
                              << "TimeEdit" << true << true;
    QTest::newRow("BPMEdit") << "BPMEdit"
                             << "BPMEdit" << true << false;
    QTest::newRow("NewTimeEdit") << "NewTimeEdit"
                                 << "NewTimeEdit" << true << false;
    QTest::newRow("NewBPMEdit") << "NewBPMEdit"
                                << "NewBPMEdit" << true << false;
    QTest::newRow("SongBmp") << "SongBmp"
                             << "SongBmp" << true << false;
    QTest::newRow("PercentEdit") << "PercentEdit"
                                 << "PercentEdit" << true << false;
    QTest::newRow("Length") << "Length"
                            << "Length" << true << false;
    QTest::newRow("NoteLength") << "NoteLength"
                                << "NoteLength" << true << false;
    QTest::newRow("Freqedit") << "Freqedit"
                              << "Freqedit" << true << false;
    QTest::newRow("background") << "ClientArea"
                                << "Form1" << false << false;
    QTest::newRow("label") << "Label1"
                           << "Form1" << false << false;
    QTest::newRow("header") << "NetGradient2"
                            << "Form1" << false << false;
    QTest::newRow("LED display") << "BeatCount"
                                 << "Form1" << false << false;
    QTest::newRow("list") << "Groove"
                          << "Form1" << false << false;
}

void tst_TForm1Menu::menuAdaptsToTheControl()
{
    QFETCH(QString, name);
    QFETCH(QString, component);
    QFETCH(bool, copy);
    QFETCH(bool, insert);
    FormHarness harness;
    TForm1 *form = harness.form;
    // Opened on TimeEdit first, so every later state is set by the opening under test.
    rightClick(form->TimeEdit);
    // Hidden so that the visibility check below can only be met by the second opening.
    form->PopupMenu2->hide();
    // Looked up by object name, so a renamed control ends the row at the next check instead of
    // handing a null pointer to rightClick().
    QWidget *widget = form->findChild<QWidget *>(name);
    QVERIFY(widget);
    rightClick(widget);
    QVERIFY(form->PopupMenu2->isVisible());
    QCOMPARE(form->popupComponent()->objectName(), component);
    QCOMPARE(form->Copy1->isEnabled(), copy);
    QCOMPARE(form->gettimefromfile1->isEnabled(), insert);
    form->PopupMenu2->hide();
}

// The menu's actions are shared by all fields and keep their state when it closes, so opening on a
// result field has to switch off what TimeEdit switched on.
void tst_TForm1Menu::resultFieldDisablesInsertAfterTimeEdit()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    rightClick(form->TimeEdit);
    QVERIFY(form->gettimefromfile1->isEnabled());
    form->PopupMenu2->hide();
    rightClick(form->PercentEdit);
    QVERIFY(form->Copy1->isEnabled());
    QVERIFY(!form->gettimefromfile1->isEnabled());
    form->PopupMenu2->hide();
}

// DefaultContextMenu leaves a right click to the widget's own contextMenuEvent();
// CustomContextMenu makes Qt emit customContextMenuRequested() instead. Only the policies are
// compared here, no menu is opened.
void tst_TForm1Menu::digitEditsAndBCInputKeepTheStandardMenu()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    for (QWidget *edit : { static_cast<QWidget *>(form->Measures),
             static_cast<QWidget *>(form->SongMeasures), static_cast<QWidget *>(form->BCInput) })
        QCOMPARE(edit->contextMenuPolicy(), Qt::DefaultContextMenu);
    for (QWidget *edit :
        { static_cast<QWidget *>(form->TimeEdit), static_cast<QWidget *>(form->Freqedit) })
        QCOMPARE(edit->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Two fields are copied in turn to show that the command follows the latest right click. The first
// text is the starting song length: 100 measures of 4 beats at 100 BPM last 100 * 4 * 0.6 s = 240
// s, or 4:00.000.
void tst_TForm1Menu::copyPutsTheFieldsTextOnTheClipboard()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    rightClick(form->Length);
    form->Copy1->trigger();
    form->PopupMenu2->hide();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4:00.000"));
    rightClick(form->SongBmp);
    form->Copy1->trigger();
    form->PopupMenu2->hide();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("100,000"));
}

void tst_TForm1Menu::checkItemsInvertTheirMark()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BCAssign->trigger();
    QVERIFY(form->BCAssign->isChecked());
    form->BCAssign->trigger();
    QVERIFY(!form->BCAssign->isChecked());
    // Called as a plain method here and through the action below. Both ways must flip the mark
    // exactly once; a second flip on either path would show as no change.
    form->CBClickOnFlashClick();
    QVERIFY(form->CBClickOnFlash->isChecked());
    form->CBClickOnFlash->trigger();
    QVERIFY(!form->CBClickOnFlash->isChecked());
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,150"));
}

// Qt hides a window when its flags are changed, so the command has to show it again. The controls
// first get values other than their starting ones, to prove that they survive switching on and
// off.
void tst_TForm1Menu::stayOnTopTogglesAndKeepsTheWindowAsItWas()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->Groove->setCurrentIndex(2);
    form->SongBeats->setCurrentIndex(3);
    form->CBNote->setCurrentIndex(5);
    form->TimeEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->TimeEdit, QStringLiteral("3"));
    const QString bpm = form->BPMEdit->text();
    const QPoint place = form->pos();
    // Connected after the selections above, so it counts only changes caused by the toggling.
    QSignalSpy grooveChanges(form->Groove, &QComboBox::currentIndexChanged);
    // No calculation yields this text, so its replacement proves that showing the window worked
    // the note length out again. A note is a share of the song's measure: 1/4 at 100 BPM lasts 0.6
    // s, and 1/16T is a 24th of that, 0.025 s.
    form->NoteLength->setText(QStringLiteral("marker"));

    form->Stayontop->trigger();
    QVERIFY(form->Stayontop->isChecked());
    QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(form->isVisible());
    QCOMPARE(form->pos(), place);
    // Shown anew: the note length is worked out from the song tempo again (1/16T of a 1/4
    // measure at 100 BPM).
    QCOMPARE(form->NoteLength->text(), QStringLiteral("0,025"));

    form->Stayontop->trigger();
    QVERIFY(!form->Stayontop->isChecked());
    QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(form->isVisible());
    QCOMPARE(form->pos(), place);
    QCOMPARE(form->Groove->currentIndex(), 2);
    QCOMPARE(form->SongBeats->currentIndex(), 3);
    QCOMPARE(form->CBNote->currentIndex(), 5);
    QCOMPARE(grooveChanges.count(), 0);
    QCOMPARE(form->BPMEdit->text(), bpm);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Menu::aboutShowsTheAboutBoxFromMenuAndCopyrightLine()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Declared after the harness, so it is destroyed first and leaves the form's children before
    // the form goes.
    TAboutBox box(form);
    form->setAboutBox(&box);
    int shown = 0;
    // Arms one closing and must be called before the command. The queued call runs in the modal
    // box's event loop; without it the command would not return.
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, &box, [&] {
            if (QApplication::activeModalWidget() == &box)
                ++shown;
            box.CloseForm();
        });
    };
    closeWhenShown();
    form->About1->trigger();
    QCOMPARE(shown, 1);
    QVERIFY(!box.isVisible());

    closeWhenShown();
    QTest::mouseClick(form->Label6, Qt::LeftButton);
    QCOMPARE(shown, 2);
    // Other buttons on the copyright line do nothing.
    QTest::mouseClick(form->Label6, Qt::RightButton);
    // No closing is armed for the right click, so a box opened by it would keep the test waiting
    // here.
    QCOMPARE(shown, 2);
}

void tst_TForm1Menu::aboutAfterItsBoxIsGoneDoesNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    auto box = std::make_unique<TAboutBox>(form);
    form->setAboutBox(box.get());
    box.reset();
    int modals = 0;
    // A way out for the failing case: a box that opens after all is counted and closed, so the
    // test ends on the count instead of waiting in a modal loop.
    QTimer::singleShot(0, form, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    form->About1->trigger();
    // Without a modal loop the queued call has not run yet; it gets its turn here, before the
    // count is read.
    QCoreApplication::processEvents();
    QCOMPARE(modals, 0);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Menu::aboutBoxIsMadeOnceWhenFirstAskedFor()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    int made = 0;
    // The box gets the form as its Qt parent, which deletes it along with itself. Controls::Later
    // puts off building the controls, so OKBtn being set at the end shows that opening the box
    // built them.
    form->setAboutBoxMaker([&made, form] {
        ++made;
        return new TAboutBox(form, TAboutBox::Controls::Later);
    });
    QCOMPARE(made, 0);
    QVERIFY(!form->findChild<TAboutBox *>());

    // The first command makes the box and shows it; the next shows the same box.
    QList<TAboutBox *> shown;
    auto closeWhenShown = [&] {
        // The form is the timer's context because no box exists when the first closing is armed.
        QTimer::singleShot(0, form, [&] {
            if (auto *box = qobject_cast<TAboutBox *>(QApplication::activeModalWidget())) {
                shown.append(box);
                box->CloseForm();
            }
        });
    };
    closeWhenShown();
    form->About1->trigger();
    closeWhenShown();
    form->About1->trigger();
    QCOMPARE(made, 1);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0), shown.at(1));
    QCOMPARE(form->aboutBox(), shown.at(0));
    QCOMPARE(shown.at(0)->parentWidget(), form);
    QVERIFY(shown.at(0)->OKBtn);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Menu::exitClosesTheWindow()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->Exit1->trigger();
    QVERIFY(!form->isVisible());
}

void tst_TForm1Menu::altF4ClosesTheWindow()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // The key event is sent straight to an edit and passes no window manager, so the program
    // itself has to turn Alt+F4 into closing, even when an input field receives it.
    QTest::keyClick(form->Measures, Qt::Key_F4, Qt::AltModifier);
    QVERIFY(!form->isVisible());
}

QTEST_MAIN(tst_TForm1Menu)
#include "tst_tform1_menu.moc"
