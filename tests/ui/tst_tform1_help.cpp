// SPDX-License-Identifier: MIT
// Help through the window: F1 on a control or a highlighted menu item, the title bar's help
// button, the Help command, and a help file that is missing.
#include "helper_form.h"
#include "testsupport.h"

#include "platform/tfnpnumericedit.h"
#include "platform/thelpsystem.h"
#include "platform/tmarscaption.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>
#include <QWhatsThis>

#include <vector>

// Presses F1, clicks the title bar's help button and triggers the Help command on a FormHarness
// window, then checks which topic comes out. The test framework runs initTestCase() once to find
// the help file, and init() before each test to hand that file to THelpSystem and to install two
// sinks. The sinks write pop-ups and messages into the members, where the tests count and inspect
// them. THelpSystem is set through static calls and so outlives each test; cleanup() takes the
// sinks out again.
class tst_TForm1Help : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void f1ShowsTheTopicOfTheFocusedControl_data();
    void f1ShowsTheTopicOfTheFocusedControl();
    void f1OnAHighlightedMenuItemShowsItsTopic_data();
    void f1OnAHighlightedMenuItemShowsItsTopic();
    void helpButtonThenClickShowsTheControlsTopic();
    void helpCommandOpensTheHelpWindowOnTopic10();
    void missingHelpFileGivesAPlainMessage();

private:
    // Resolved once and then left alone: a test that points THelpSystem elsewhere does not change
    // it, so the next init() restores the real file.
    QString m_helpFile;
    // Emptied by init(), so a size of 1 means exactly one topic was asked for in this test or data
    // row.
    std::vector<THelpSystem::Popup> m_popups;
    QStringList m_messages;
};

// The check for an empty name has to come before any window is built, because building one sets
// the name.
void tst_TForm1Help::initTestCase()
{
    // The window names the help file when start-up has not.
    QVERIFY(THelpSystem::helpFile().isEmpty());
    {
        // With false the window is built but not shown, so the name must be set before the first
        // showing.
        FormHarness harness(QStringLiteral(","), false);
        QCOMPARE(THelpSystem::helpFile(), QStringLiteral("metrilo.hlp"));
    }
    // The file as built beside the program; the tests run from their own folder.
    m_helpFile = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../app/metrilo.hlp"));
    // A failure here keeps the framework from running any of the tests; the message gives the path
    // that was tried.
    QVERIFY2(QFile::exists(m_helpFile), qPrintable(m_helpFile));
}

// Runs before every data row as well, so no row sees the pop-ups of the one before.
void tst_TForm1Help::init()
{
    THelpSystem::setHelpFile(m_helpFile);
    m_popups.clear();
    m_messages.clear();
    THelpSystem::setPopupSink(
        [this](const THelpSystem::Popup &popup) { m_popups.push_back(popup); });
    // Only the message text is kept; the widget and the other string are dropped.
    THelpSystem::setMessageSink(
        [this](QWidget *, const QString &, const QString &text) { m_messages << text; });
}

void tst_TForm1Help::cleanup()
{
    // Both sinks hold this object's address, so they must not stay installed after the tests.
    THelpSystem::setPopupSink({});
    THelpSystem::setMessageSink({});
    // The mode belongs to the whole application. A test that stops between the help button and the
    // next click would leave it on, and it would catch the first click of the following test.
    if (QWhatsThis::inWhatsThisMode())
        QWhatsThis::leaveWhatsThisMode();
}

// A control whose own help number is 0 gets the window's topic, 10: Measures and ClickBtn show
// that, while Groove shows its own 13.
void tst_TForm1Help::f1ShowsTheTopicOfTheFocusedControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("topic");
    QTest::newRow("Measures: none of its own, the window's") << "Measures" << 10;
    QTest::newRow("Groove") << "Groove" << 13;
    QTest::newRow("TimeEdit") << "TimeEdit" << 16;
    QTest::newRow("BPMEdit") << "BPMEdit" << 17;
    QTest::newRow("CBReverse") << "CBReverse" << 22;
    QTest::newRow("PercentEdit") << "PercentEdit" << 21;
    QTest::newRow("SongBmp") << "SongBmp" << 24;
    QTest::newRow("Freqedit") << "Freqedit" << 48;
    QTest::newRow("ClickBtn: none of its own") << "ClickBtn" << 10;
}

void tst_TForm1Help::f1ShowsTheTopicOfTheFocusedControl()
{
    QFETCH(QString, control);
    QFETCH(int, topic);
    FormHarness harness;
    auto *widget = harness.form->findChild<QWidget *>(control);
    QVERIFY(widget);
    harness.tabInto(widget);
    // The key is sent straight to the widget, so without this check the test could pass on a
    // control that never got the focus.
    QVERIFY(widget->hasFocus());
    // Only the TimeEdit row remembers a text; for the others the string stays empty and the last
    // comparison is left out.
    const QString before
        = control == QLatin1String("TimeEdit") ? harness.form->TimeEdit->text() : QString();

    QTest::keyClick(widget, Qt::Key_F1);
    QCOMPARE(m_popups.size(), size_t(1));
    QCOMPARE(m_popups[0].number, topic);
    // The pop-up is placed by the control's top-left corner in screen coordinates.
    QCOMPARE(m_popups[0].globalPos, widget->mapToGlobal(QPoint(0, 0)));
    QVERIFY(m_popups[0].html.contains(QLatin1String("<b>")));
    QVERIFY(m_messages.isEmpty());
    if (!before.isEmpty())
        QCOMPARE(harness.form->TimeEdit->text(), before); // F1 types nothing
}

void tst_TForm1Help::f1OnAHighlightedMenuItemShowsItsTopic_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("topic");
    QTest::newRow("Insert time of file") << "gettimefromfile1" << 43;
    QTest::newRow("Copy") << "Copy1" << 28;
    QTest::newRow("Stay on top") << "Stayontop" << 18;
    QTest::newRow("Assign beat counter") << "BCAssign" << 33;
    QTest::newRow("Click on LED flash") << "CBClickOnFlash" << 37;
    QTest::newRow("Accent first beat") << "CBAccentFirstBeat" << 38;
    QTest::newRow("Metronome settings") << "MetronomeSettings1" << 60;
    QTest::newRow("Export click track") << "ExportClickTrack1" << 61;
    QTest::newRow("Sync with Link") << "SyncWithLink1" << 62;
    QTest::newRow("Help") << "Help1" << 44;
    QTest::newRow("About") << "About1" << 45;
    QTest::newRow("Check for newer version") << "Checkfornewerversion1" << 47;
    QTest::newRow("Latest news: the window's") << "Latestnews1" << 10;
    QTest::newRow("Exit") << "Exit1" << 30;
}

void tst_TForm1Help::f1OnAHighlightedMenuItemShowsItsTopic()
{
    QFETCH(QString, item);
    QFETCH(int, topic);
    FormHarness harness;
    TForm1 *form = harness.form;
    QCOMPARE(form->PopupMenu2->parentWidget(), form);
    rightClick(form->TimeEdit);
    QVERIFY(QTest::qWaitForWindowExposed(form->PopupMenu2));
    auto *action = form->findChild<QAction *>(item);
    QVERIFY(action);
    // Highlights the item as the arrow keys would, without carrying it out.
    form->PopupMenu2->setActiveAction(action);
    bool triggered = false;
    connect(form->PopupMenu2, &QMenu::triggered, this, [&triggered] { triggered = true; });

    QTest::keyClick(form->PopupMenu2, Qt::Key_F1);
    QCOMPARE(m_popups.size(), size_t(1));
    QCOMPARE(m_popups[0].number, topic);
    // F1 closes the menu but must not run the item. In the Exit row the window still being visible
    // shows the same thing.
    QVERIFY(!form->PopupMenu2->isVisible());
    QVERIFY(!triggered);
    QVERIFY(form->isVisible());
}

void tst_TForm1Help::helpButtonThenClickShowsTheControlsTopic()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QTest::mouseClick(
        form->MarsCaption1, Qt::LeftButton, {}, form->MarsCaption1->helpButtonRect().center());
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // The button only starts the mode; the topic waits for the click on a control.
    QVERIFY(m_popups.empty());

    QTest::mouseClick(form->NewBPMEdit, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(m_popups.size(), size_t(1));
    QCOMPARE(m_popups[0].number, 20);
    // The click was at (3, 3), yet the position is the control's corner: it comes from the
    // control, not from the mouse.
    QCOMPARE(m_popups[0].globalPos, form->NewBPMEdit->mapToGlobal(QPoint(0, 0)));
    // One click, one topic: the mode has ended.
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QTest::mouseClick(form->TimeEdit, Qt::LeftButton, {}, QPoint(3, 3));
    // Still 1: this click went to TimeEdit as an ordinary one.
    QCOMPARE(m_popups.size(), size_t(1));
}

void tst_TForm1Help::helpCommandOpensTheHelpWindowOnTopic10()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    rightClick(form->ClientArea);
    form->Help1->trigger();
    // Triggering the action from code does not close the menu as a click would, so it is hidden by
    // hand.
    form->PopupMenu2->hide();
    auto *window = form->findChild<QDialog *>(QStringLiteral("HelpWindow"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Modeless, so the calculator stays usable beside the open help.
    QVERIFY(!window->isModal());
    auto *browser = window->findChild<QTextBrowser *>();
    QVERIFY(browser);
    const QString shown = browser->toPlainText();
    QVERIFY2(shown.startsWith(THelpSystem::topic(10)->title), qPrintable(shown.left(80)));
    QVERIFY(m_messages.isEmpty());

    // Asked again, the same window shows the topic again.
    form->Help1Click();
    // Windows are counted by object name; opening a second one instead of reusing the first would
    // give 2.
    QCOMPARE(form->findChildren<QDialog *>(QStringLiteral("HelpWindow")).size(), 1);
    window->close();
}

void tst_TForm1Help::missingHelpFileGivesAPlainMessage()
{
    QTemporaryDir dir;
    // The new folder is empty, so the path is well formed but no such file exists.
    THelpSystem::setHelpFile(dir.filePath(QStringLiteral("metrilo.hlp")));
    FormHarness harness;
    TForm1 *form = harness.form;
    harness.tabInto(form->TimeEdit);
    QTest::keyClick(form->TimeEdit, Qt::Key_F1);
    form->Help1->trigger();
    // One message for F1 and one for the Help command: each request reports the missing file
    // itself.
    QCOMPARE(m_messages.size(), 2);
    QVERIFY2(m_messages[0].contains(QLatin1String("metrilo.hlp")), qPrintable(m_messages[0]));
    QVERIFY(m_popups.empty());
    QVERIFY(!form->findChild<QDialog *>(QStringLiteral("HelpWindow")));
    QVERIFY(harness.errors.isEmpty());
    QVERIFY(form->isVisible());
}

QTEST_MAIN(tst_TForm1Help)
#include "tst_tform1_help.moc"
