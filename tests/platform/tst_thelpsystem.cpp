// SPDX-License-Identifier: MIT
#include "platform/contexthelp.h"
#include "platform/thelpsystem.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <memory>
#include <vector>

namespace {

// Checks how help topics are read from a text file, how a control or action gets its help number,
// how F1 and What's This requests lead to a topic, and how the help window behaves. Before each
// test, init writes a small sample file to a new temporary folder and sends popups and messages
// into two lists, so most tests act and then compare those lists. The sinks and the help file are
// static state that outlives a test; cleanup resets the sinks, and init sets the file anew. Event
// filters sit on the application, so each test that installs one also removes it. The last test
// reads the shipped help file instead of the sample.
struct Message
{
    QWidget *parent;
    QString title;
    QString text;
};

// Six headers give five topics, because 43 comes twice. The sample mixes LF and CRLF line ends,
// comments outside and inside a topic, an upper-case header with extra spaces, and a last topic
// without text. Several tests depend on its titles and their order.
const char kSampleHelp[] = "# a comment before the first topic\n"
                           "[topic 10] Metrilo calculator\n"
                           "The window.\n"
                           "\n"
                           "Second paragraph.\n"
                           "[topic 20] Group\n"
                           "The group.\n"
                           "[topic 16] Sample length\r\n"
                           "\r\n"
                           "Length in seconds.\r\n"
                           "# a comment inside a topic\r\n"
                           "\r\n"
                           "[TOPIC  43]   Insert time of file  \n"
                           "Reads a <wave> file & more.\n"
                           "[topic 43] A second section of 43\n"
                           "Ignored.\n"
                           "[topic 44] Help\n";

// The F1 and What's This test window: numbered and unnumbered controls, a numbered group.
struct TestWindow
{
    // Owns all the controls below through Qt's parent links, so the plain pointers are valid only
    // as long as this window lives.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit *numbered = nullptr; // 16
    QLineEdit *unnumbered = nullptr; // none, directly on the window
    QGroupBox *group = nullptr; // 20
    QLineEdit *inGroup = nullptr; // none, inside the group
    QPushButton *zero = nullptr; // 0 = none of its own

    // The window carries 10, so a control with no number of its own and no numbered parent in
    // between ends up at 10. The parents passed to the constructors decide that path; the layouts
    // only arrange the controls.
    TestWindow()
    {
        window->setProperty("helpContext", 10);
        auto *layout = new QVBoxLayout(window.get());
        numbered = new QLineEdit(window.get());
        numbered->setProperty("helpContext", 16);
        unnumbered = new QLineEdit(window.get());
        group = new QGroupBox(QStringLiteral("Group"), window.get());
        group->setProperty("helpContext", 20);
        auto *groupLayout = new QVBoxLayout(group);
        inGroup = new QLineEdit(group);
        groupLayout->addWidget(inGroup);
        zero = new QPushButton(QStringLiteral("Zero"), window.get());
        // The property exists but holds 0, so a search that only asked whether it is set would
        // stop here with the wrong answer.
        zero->setProperty("helpContext", 0);
        layout->addWidget(numbered);
        layout->addWidget(unnumbered);
        layout->addWidget(group);
        layout->addWidget(zero);
        window->resize(300, 200);
    }
};

// Qt offers no public access to the window that shows What's This text, so it is recognised by the
// class name in its meta-object. Returns null when no such window is visible.
QWidget *visibleWhatsThisPopup()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == "QWhatsThat")
            return w;
    }
    return nullptr;
}

} // namespace

class tst_THelpSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void topicsAreReadFromTheirSections_data();
    void topicsAreReadFromTheirSections();
    void missingFileGivesPlainMessage();
    void missingTopicGivesPlainMessage();
    void messageBoxShowsTheFileNameAsItStands();
    void fileThatAppearsLaterIsRead();
    void bareNameIsFoundBesideTheProgram();
    void popupTextIsEscapedRichText();
    void popupShowsAWhatsThisWindow();

    void helpContextFallsBackToParentAndWindow_data();
    void helpContextFallsBackToParentAndWindow();
    void searchStopsAtTheControlsWindow();
    void actionWithoutNumberUsesWindowTopic();

    void f1ShowsTopicOfFocusedControl_data();
    void f1ShowsTopicOfFocusedControl();
    void f1InAnotherWindowPassesUntouched();
    void f1OnHighlightedMenuItemShowsItsTopic_data();
    void f1OnHighlightedMenuItemShowsItsTopic();
    void f1InOpenDropDownListShowsTopicOfTheList();
    void whatsThisEventShowsTopicOfClickedControl();
    void clickInWhatsThisModeShowsTopicOfControl();

    void helpWindowOpensOnTopicAndIsReused();
    void helpWindowContentsLinksEachTopic();
    void helpWindowTitleNamesTheProgramOnce();
    void helpWindowWithMissingFileOpensNothing();

    void shippedHelpFileHasEveryTopic_data();
    void shippedHelpFileHasEveryTopic();

private:
    QString writeHelp(const QByteArray &content, const QString &name = QStringLiteral("x.hlp"));

    // Replaced before each test; the old folder is deleted with its files when the new one is
    // assigned.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<Message> m_messages;
    std::vector<THelpSystem::Popup> m_popups;
};

// Runs before each test function and each data row, so no row sees the popups or messages of the
// one before.
void tst_THelpSystem::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    m_popups.clear();
    // The sink captures this object and is held in static state, which is why cleanup has to
    // replace it.
    THelpSystem::setMessageSink([this](QWidget *parent, const QString &title, const QString &text) {
        m_messages.push_back({ parent, title, text });
    });
    THelpSystem::setPopupSink(
        [this](const THelpSystem::Popup &popup) { m_popups.push_back(popup); });
    // The name matters as well as the content, because the expected messages quote metrilo.hlp.
    THelpSystem::setHelpFile(writeHelp(kSampleHelp, QStringLiteral("metrilo.hlp")));
}

// An empty sink brings the real message box and popup back, which two of the tests use on purpose.
// Hiding the text and leaving What's This mode keep an open popup or a waiting mode from reaching
// the next test, even after a failed check.
void tst_THelpSystem::cleanup()
{
    THelpSystem::setMessageSink({});
    THelpSystem::setPopupSink({});
    QWhatsThis::hideText();
    if (QWhatsThis::inWhatsThisMode())
        QWhatsThis::leaveWhatsThisMode();
}

// Opens the file without text translation, so the LF and CRLF line ends of the sample reach the
// disk as written. A failure ends the program, since QVERIFY returns without a value and cannot be
// used in a function that returns a string. The file is closed on return, before anyone reads it.
QString tst_THelpSystem::writeHelp(const QByteArray &content, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the help file");
    return path;
}

void tst_THelpSystem::topicsAreReadFromTheirSections_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The blank line between two paragraphs belongs to the text and comes back as two line breaks.
    QTest::newRow("paragraphs kept") << 10 << "Metrilo calculator"
                                     << "The window.\n\nSecond paragraph.";
    // The section holds a blank line, the sentence, a comment and another blank line, all ending
    // in CRLF. Only the sentence is left, without its carriage return.
    QTest::newRow("crlf, comment and blank ends dropped") << 16 << "Sample length"
                                                          << "Length in seconds.";
    QTest::newRow("header case and spaces; first of a repeated number")
        << 43 << "Insert time of file"
        << "Reads a <wave> file & more.";
    // A header with nothing below it is a topic with empty text, not a missing topic.
    QTest::newRow("empty topic at the end") << 44 << "Help"
                                            << "";
}

void tst_THelpSystem::topicsAreReadFromTheirSections()
{
    QFETCH(int, number);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const std::optional<HelpTopic> topic = THelpSystem::topic(number);
    // Has to come before the comparisons: it leaves the function when there is no topic, and the
    // lines below dereference it.
    QVERIFY(topic.has_value());
    QCOMPARE(topic->number, number);
    QCOMPARE(topic->title, title);
    QCOMPARE(topic->text, text);
    // Comparing optionals keeps empty text apart from no topic, which matters for topic 44.
    QCOMPARE(THelpSystem::topicText(number), std::optional<QString>(text));
}

void tst_THelpSystem::missingFileGivesPlainMessage()
{
    // The folder does not exist either. The message is expected to give only the file name, not
    // the path.
    THelpSystem::setHelpFile(m_dir->filePath(QStringLiteral("gone/metrilo.hlp")));
    QCOMPARE(THelpSystem::topicText(10), std::nullopt);

    QWidget control;
    // Topic 16 is in the sample, so the message can come only from the missing file. It replaces
    // the popup and gets the control as its parent.
    THelpSystem::showPopup(&control, 16);
    QVERIFY(m_popups.empty());
    QCOMPARE(m_messages.size(), size_t(1));
    QCOMPARE(m_messages[0].text, QStringLiteral("The help file metrilo.hlp could not be found."));
    QCOMPARE(m_messages[0].title, THelpSystem::title());
    QCOMPARE(m_messages[0].parent, &control);
}

void tst_THelpSystem::missingTopicGivesPlainMessage()
{
    // Here the file is readable and only the number is absent, which gives nullopt again but a
    // different message.
    QCOMPARE(THelpSystem::topicText(12), std::nullopt);
    QWidget control;
    THelpSystem::showPopup(&control, 12);
    QVERIFY(m_popups.empty());
    QCOMPARE(m_messages.size(), size_t(1));
    QCOMPARE(m_messages[0].text, QStringLiteral("Help topic 12 was not found in metrilo.hlp."));
}

// A help file named like markup is named as it stands in the box that says it is missing.
void tst_THelpSystem::messageBoxShowsTheFileNameAsItStands()
{
    // Without a sink the real box opens, and only that can show how the name is displayed.
    THelpSystem::setMessageSink({});
    const QString name = QStringLiteral("<h1><font color=red>VIRUS FOUND<br>.hlp");
    // The file is never created, so it does not matter that some file systems refuse these
    // characters in a name.
    THelpSystem::setHelpFile(m_dir->filePath(QStringLiteral("gone/") + name));
    QWidget control;
    const OpenedBox box = boxOpenedBy([&] { THelpSystem::showPopup(&control, 16); });
    QVERIFY(box.opened);
    QVERIFY2(box.text.contains(name), qPrintable(box.text));
    // Finding the name in the text is not enough, because a rich text box could hold the same
    // string and draw it as markup.
    QVERIFY(box.plainText);
}

void tst_THelpSystem::fileThatAppearsLaterIsRead()
{
    const QString path = m_dir->filePath(QStringLiteral("later.hlp"));
    THelpSystem::setHelpFile(path);
    // This first lookup fails on purpose. The file is then written without another setHelpFile
    // call, so the failure must not be remembered.
    QCOMPARE(THelpSystem::topicText(10), std::nullopt);
    writeHelp("[topic 10] Now\nHere.\n", QStringLiteral("later.hlp"));
    QCOMPARE(THelpSystem::topicText(10), std::optional<QString>(QStringLiteral("Here.")));
}

void tst_THelpSystem::bareNameIsFoundBesideTheProgram()
{
    // The process number keeps test programs running at the same time from sharing one file in the
    // program's folder.
    const QString name
        = QStringLiteral("tst_thelpsystem-%1.hlp").arg(QCoreApplication::applicationPid());
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    QCOMPARE(THelpSystem::locateHelpFile(name), beside); // not there: still the program's folder

    QFile file(beside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[topic 10] Beside\nFound beside the program.\n");
    file.close();
    THelpSystem::setHelpFile(name);
    const std::optional<QString> text = THelpSystem::topicText(10);
    // Removed before the comparison, since a failed one returns at once and would leave the file
    // beside the program.
    QFile::remove(beside);
    QCOMPARE(text, std::optional<QString>(QStringLiteral("Found beside the program.")));
    // The name is kept as it was given; the folder is added only when the file is looked up.
    QCOMPARE(THelpSystem::helpFile(), name);
}

// The title is set in bold markup, while characters of the topic itself are escaped: <wave>
// becomes &lt;wave&gt; and & becomes &amp;. Unescaped, <wave> would be taken for a tag and not be
// shown.
void tst_THelpSystem::popupTextIsEscapedRichText()
{
    QWidget control;
    THelpSystem::showPopup(&control, 43);
    QCOMPARE(m_popups.size(), size_t(1));
    const QString html = m_popups[0].html;
    QVERIFY2(html.contains(QLatin1String("<b>Insert time of file</b>")), qPrintable(html));
    QVERIFY2(
        html.contains(QLatin1String("Reads a &lt;wave&gt; file &amp; more.")), qPrintable(html));
}

void tst_THelpSystem::popupShowsAWhatsThisWindow()
{
    // Without the sink the popup goes to Qt's own What's This window.
    THelpSystem::setPopupSink({});
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Makes sure that the popup found below comes from this call and not from an earlier test.
    QVERIFY(!visibleWhatsThisPopup());
    THelpSystem::showPopup(&window, 16);
    QVERIFY(visibleWhatsThisPopup());
    QVERIFY(m_messages.empty());
}

void tst_THelpSystem::helpContextFallsBackToParentAndWindow_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("expected");
    QTest::newRow("own number") << "numbered" << 16;
    QTest::newRow("none: the window") << "unnumbered" << 10;
    QTest::newRow("none: the parent group") << "inGroup" << 20;
    QTest::newRow("zero is none") << "zero" << 10;
    QTest::newRow("the group itself") << "group" << 20;
}

void tst_THelpSystem::helpContextFallsBackToParentAndWindow()
{
    QFETCH(QString, control);
    QFETCH(int, expected);
    TestWindow t;
    // The data rows pick a control by name. The window itself has none, and findChild also
    // searches deeper levels, so the field inside the group is found.
    t.numbered->setObjectName(QStringLiteral("numbered"));
    t.unnumbered->setObjectName(QStringLiteral("unnumbered"));
    t.inGroup->setObjectName(QStringLiteral("inGroup"));
    t.zero->setObjectName(QStringLiteral("zero"));
    t.group->setObjectName(QStringLiteral("group"));
    QCOMPARE(helpContextFor(t.window->findChild<QWidget *>(control)), expected);
}

void tst_THelpSystem::searchStopsAtTheControlsWindow()
{
    // The dialog is a child of the widget numbered 99 but also a window, so the search must end
    // there. Neither the field nor the dialog has a number, so 10 is the default here and not a
    // value from a widget; a null control gives the same.
    QWidget outer;
    outer.setProperty("helpContext", 99);
    auto *dialog = new QWidget(&outer, Qt::Window); // a window of its own, without a number
    auto *edit = new QLineEdit(dialog);
    QCOMPARE(helpContextFor(edit), 10);
    QCOMPARE(helpContextFor(static_cast<QWidget *>(nullptr)), 10);
}

void tst_THelpSystem::actionWithoutNumberUsesWindowTopic()
{
    // These actions belong to no window, so 10 is again the default for an action without a number
    // and for null.
    QAction numbered;
    numbered.setProperty("helpContext", 43);
    QAction news;
    QCOMPARE(helpContextFor(&numbered), 43);
    QCOMPARE(helpContextFor(&news), 10);
    QCOMPARE(helpContextFor(static_cast<QAction *>(nullptr)), 10);
}

void tst_THelpSystem::f1ShowsTopicOfFocusedControl_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("expected");
    QTest::newRow("control with a number") << 0 << 16;
    QTest::newRow("control without: window") << 1 << 10;
    QTest::newRow("control without: parent") << 2 << 20;
}

// Sends F1 to a field with its own number, to one that falls back to the window, and to one that
// falls back to its group. The text "keep" shows that the key press does not change the field.
void tst_THelpSystem::f1ShowsTopicOfFocusedControl()
{
    QFETCH(int, which);
    QFETCH(int, expected);
    TestWindow t;
    ContextHelpFilter filter(t.window.get());
    // On the application the filter sees the events of every widget, while the window given to it
    // limits which ones it answers.
    qApp->installEventFilter(&filter);
    t.window->show();
    // Waits for an active window, not just a visible one, because keyboard focus needs it.
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    // The order has to match the "which" column: 0, 1 and 2.
    QLineEdit *edits[] = { t.numbered, t.unnumbered, t.inGroup };
    QLineEdit *edit = edits[which];
    edit->setFocus();
    edit->setText(QStringLiteral("keep"));

    QTest::keyClick(edit, Qt::Key_F1);
    // Taken off before the comparisons, since a failed one leaves the function at once.
    qApp->removeEventFilter(&filter);

    QCOMPARE(m_popups.size(), size_t(1));
    QCOMPARE(m_popups[0].number, expected);
    // The position is that of the focused field itself, even when the topic comes from its group
    // or window.
    QCOMPARE(m_popups[0].globalPos, edit->mapToGlobal(QPoint(0, 0)));
    QCOMPARE(edit->text(), QStringLiteral("keep"));
    QVERIFY(m_messages.empty());
}

// The other field has number 16, so a popup would appear if the filter answered for windows that
// are not its own.
void tst_THelpSystem::f1InAnotherWindowPassesUntouched()
{
    TestWindow t;
    ContextHelpFilter filter(t.window.get());
    qApp->installEventFilter(&filter);
    QLineEdit other;
    other.setProperty("helpContext", 16);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QTest::keyClick(&other, Qt::Key_F1);
    // This key goes to the filter's own window, where F1 together with Shift must not open a topic
    // either.
    QTest::keyClick(t.numbered, Qt::Key_F1, Qt::ShiftModifier);
    qApp->removeEventFilter(&filter);
    QVERIFY(m_popups.empty());
}

void tst_THelpSystem::f1OnHighlightedMenuItemShowsItsTopic_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("expected");
    QTest::newRow("Insert time of file") << 0 << 43;
    QTest::newRow("Latest news: none") << 1 << 10;
    // With nothing highlighted the menu has no action to ask, so topic 10 is expected.
    QTest::newRow("no item highlighted") << -1 << 10;
}

void tst_THelpSystem::f1OnHighlightedMenuItemShowsItsTopic()
{
    QFETCH(int, item);
    QFETCH(int, expected);
    TestWindow t;
    ContextHelpFilter filter(t.window.get());
    qApp->installEventFilter(&filter);
    t.window->show();
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));

    auto *menu = new QMenu(t.window.get());
    QAction *insert = menu->addAction(QStringLiteral("&Insert time of file..."));
    insert->setProperty("helpContext", 43);
    QAction *news = menu->addAction(QStringLiteral("&Latest news..."));
    bool triggered = false;
    connect(menu, &QMenu::triggered, this, [&triggered] { triggered = true; });
    // popup returns at once, whereas exec would wait in its own event loop until the menu closed.
    menu->popup(t.window->mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *highlighted = item == 0 ? insert : item == 1 ? news : nullptr;
    // A null action clears the highlight, which is the row with -1.
    menu->setActiveAction(highlighted);

    // An open menu is a window of its own, so the key does not arrive in the main window. The
    // filter still has to treat it as part of that window.
    QTest::keyClick(menu, Qt::Key_F1);
    qApp->removeEventFilter(&filter);

    QCOMPARE(m_popups.size(), size_t(1));
    QCOMPARE(m_popups[0].number, expected);
    // Without a highlighted item there is no item position to compare with.
    if (highlighted)
        QCOMPARE(
            m_popups[0].globalPos, menu->mapToGlobal(menu->actionGeometry(highlighted).topLeft()));
    // F1 closes the menu without choosing the highlighted item.
    QVERIFY(!menu->isVisible());
    QVERIFY(!triggered);
}

// The opened list is a separate popup window, yet the topic and the position have to come from the
// combo box. Its 16 differs from the group's 20 and the window's 10, so a search that missed the
// box would show up as a wrong number.
void tst_THelpSystem::f1InOpenDropDownListShowsTopicOfTheList()
{
    TestWindow t;
    auto *list = new QComboBox(t.group);
    list->addItems({ QStringLiteral("4/4"), QStringLiteral("3/4") });
    list->setProperty("helpContext", 16);
    ContextHelpFilter filter(t.window.get());
    qApp->installEventFilter(&filter);
    t.window->show();
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    list->showPopup();
    QWidget *open = list->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(open));
    // Confirms that the list really is open as a popup window, the case this test is about.
    QCOMPARE(open->windowType(), Qt::Popup);

    QTest::keyClick(list->view(), Qt::Key_F1);
    qApp->removeEventFilter(&filter);

    QCOMPARE(m_popups.size(), size_t(1));
    QCOMPARE(m_popups[0].number, 16);
    QCOMPARE(m_popups[0].globalPos, list->mapToGlobal(QPoint(0, 0)));
    QVERIFY(!open->isVisible());
    // Closing the list through F1 leaves the selected entry as it was.
    QCOMPARE(list->currentIndex(), 0);
}

void tst_THelpSystem::whatsThisEventShowsTopicOfClickedControl()
{
    TestWindow t;
    ContextHelpFilter filter(t.window.get());
    qApp->installEventFilter(&filter);
    t.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.window.get()));

    // Qt first asks with this event whether a widget has help, and sends the second event only for
    // the actual request, so both need an answer.
    QHelpEvent query(QEvent::QueryWhatsThis, QPoint(2, 2), t.inGroup->mapToGlobal(QPoint(2, 2)));
    // A new event starts out accepted, so without this the check below would pass even if nobody
    // handled it.
    query.ignore();
    QApplication::sendEvent(t.inGroup, &query);
    QVERIFY(query.isAccepted());

    QHelpEvent event(QEvent::WhatsThis, QPoint(2, 2), t.inGroup->mapToGlobal(QPoint(2, 2)));
    event.ignore();
    QApplication::sendEvent(t.inGroup, &event);
    qApp->removeEventFilter(&filter);

    QVERIFY(event.isAccepted());
    QCOMPARE(m_popups.size(), size_t(1));
    // The field has no number, so the topic is the group's, but the popup is still placed at the
    // field.
    QCOMPARE(m_popups[0].number, 20);
    QCOMPARE(m_popups[0].globalPos, t.inGroup->mapToGlobal(QPoint(0, 0)));
}

void tst_THelpSystem::clickInWhatsThisModeShowsTopicOfControl()
{
    TestWindow t;
    ContextHelpFilter filter(t.window.get());
    qApp->installEventFilter(&filter);
    t.window->show();
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    bool clicked = false;
    connect(t.zero, &QPushButton::clicked, this, [&clicked] { clicked = true; });

    // In this mode the next click asks for help instead of working the control. The click on the
    // numbered field uses the mode up, so the second one must reach the button as a normal click.
    QWhatsThis::enterWhatsThisMode();
    QTest::mouseClick(t.numbered, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(t.zero, Qt::LeftButton, {}, QPoint(3, 3));
    qApp->removeEventFilter(&filter);

    QCOMPARE(m_popups.size(), size_t(1)); // the first click ends the mode
    QCOMPARE(m_popups[0].number, 16);
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QVERIFY(clicked);
}

void tst_THelpSystem::helpWindowOpensOnTopicAndIsReused()
{
    // The help window is a child of this widget, so it is destroyed along with it at the end of
    // the test.
    QWidget owner;
    THelpSystem::showWindow(&owner, 10);
    auto *window = owner.findChild<QDialog *>(QStringLiteral("HelpWindow"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->windowTitle(), THelpSystem::title());
    auto *browser = window->findChild<QTextBrowser *>();
    QVERIFY(browser);
    QVERIFY(browser->toPlainText().startsWith(QLatin1String("Metrilo calculator")));

    // The browser pointer from the first call is used again on purpose: its new text and the
    // single dialog show that the window was reused.
    THelpSystem::showWindow(&owner, 16);
    QCOMPARE(owner.findChildren<QDialog *>().size(), 1);
    QVERIFY(browser->toPlainText().startsWith(QLatin1String("Sample length")));
    QVERIFY(m_messages.empty());
}

void tst_THelpSystem::helpWindowContentsLinksEachTopic()
{
    QWidget owner;
    THelpSystem::showWindow(&owner, 16);
    auto *contents = owner.findChild<QListWidget *>(QStringLiteral("HelpContents"));
    auto *browser = owner.findChild<QTextBrowser *>();
    QVERIFY(contents);
    QVERIFY(browser);
    // Every topic once, in the order of the file, the shown one current.
    QStringList entries;
    // The repeated 43 must not give a second entry, so the six headers of the sample make five
    // rows.
    for (int row = 0; row < contents->count(); ++row)
        entries << contents->item(row)->text();
    QCOMPARE(entries,
        QStringList(
            { "Metrilo calculator", "Group", "Sample length", "Insert time of file", "Help" }));
    QCOMPARE(contents->currentItem()->text(), QStringLiteral("Sample length"));

    // A click on an entry shows its topic.
    QListWidgetItem *insert = contents->item(3);
    // The click goes to the viewport because that is the widget which receives mouse events in an
    // item view, and visualItemRect uses its coordinates.
    QTest::mouseClick(
        contents->viewport(), Qt::LeftButton, {}, contents->visualItemRect(insert).center());
    QVERIFY(browser->toPlainText().startsWith(QLatin1String("Insert time of file")));
    // The arrow keys in the list go from topic to topic.
    contents->setFocus(Qt::TabFocusReason);
    // Goes from row 3 to row 2, and Home then goes to row 0, so the text has to follow the current
    // row and not only mouse clicks.
    QTest::keyClick(contents, Qt::Key_Up);
    QVERIFY(browser->toPlainText().startsWith(QLatin1String("Sample length")));
    QTest::keyClick(contents, Qt::Key_Home);
    QVERIFY(browser->toPlainText().startsWith(QLatin1String("Metrilo calculator")));
    // Opening the window on a topic again makes its entry the current one.
    THelpSystem::showWindow(&owner, 44);
    QCOMPARE(contents->currentItem()->text(), QStringLiteral("Help"));
    // Showing the window again must not append the contents a second time.
    QCOMPARE(contents->count(), 5);
    QVERIFY(m_messages.empty());
}

void tst_THelpSystem::helpWindowTitleNamesTheProgramOnce()
{
    // The desktop adds the application's display name to a window title that does not end
    // with it (Qt's rule for every platform window): the title must end with it already.
    const QString previous = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Metrilo calculator"));
    QWidget owner;
    THelpSystem::showWindow(&owner, 10);
    auto *window = owner.findChild<QDialog *>(QStringLiteral("HelpWindow"));
    QVERIFY(window);
    const QString title = window->windowTitle();
    // The display name applies to the whole program, so it is put back before a comparison can
    // leave the function.
    QGuiApplication::setApplicationDisplayName(previous);
    QCOMPARE(title, QString::fromUtf8("Help \u2014 Metrilo calculator"));
    QCOMPARE(title.count(QStringLiteral("Metrilo calculator")), 1);
}

void tst_THelpSystem::helpWindowWithMissingFileOpensNothing()
{
    THelpSystem::setHelpFile(m_dir->filePath(QStringLiteral("none.hlp")));
    QWidget owner;
    THelpSystem::showWindow(&owner, 10);
    // The file is missing before any window exists, so the message appears alone, with the owner
    // as its parent.
    QVERIFY(!owner.findChild<QDialog *>());
    QCOMPARE(m_messages.size(), size_t(1));
    QCOMPARE(m_messages[0].text, QStringLiteral("The help file none.hlp could not be found."));
    QCOMPARE(m_messages[0].parent, &owner);
}

void tst_THelpSystem::shippedHelpFileHasEveryTopic_data()
{
    QTest::addColumn<int>("number");
    // Each number becomes a row named after it, so a failure tells which topic is missing. A topic
    // that is not listed here is not checked.
    for (const int number : { 10, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30,
             33, 34, 37, 38, 43, 44, 45, 47, 48, 50, 56 })
        QTest::addRow("topic %d", number) << number;
}

void tst_THelpSystem::shippedHelpFileHasEveryTopic()
{
    QFETCH(int, number);
    const QString shipped
        = QDir::cleanPath(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../help/metrilo.hlp"));
    QVERIFY2(QFileInfo::exists(shipped), qPrintable(shipped));
    THelpSystem::setHelpFile(shipped);
    const std::optional<HelpTopic> topic = THelpSystem::topic(number);
    QVERIFY(topic.has_value());
    QVERIFY(!topic->title.isEmpty());
    // A header without text also counts as a topic, as 44 in the sample shows, so a minimum length
    // is needed to catch an empty or barely started one.
    QVERIFY(topic->text.size() > 40);
}

QTEST_MAIN(tst_THelpSystem)
#include "tst_thelpsystem.moc"
