// SPDX-License-Identifier: MIT
// The keyboard layer on its own: a plain window with a few controls and a recording set of
// window commands, so the keys are seen to reach the commands and nothing else.
#include "ui/keyboardcommands.h"

#include "platform/errorreporter.h"
#include "ui/windowcommands.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace {

// Records every call by name; openMenuFromKeyboard takes the request for `ownMenuControl`.
class RecordingCommands : public WindowCommands
{
public:
    void tapBeat() override { record(QStringLiteral("tapBeat")); }
    void resetCounter() override { record(QStringLiteral("resetCounter")); }
    void openTempoEntry() override { record(QStringLiteral("openTempoEntry")); }
    void toggleMetronome() override { record(QStringLiteral("toggleMetronome")); }
    void nudgeTempo(bool up) override
    {
        // The direction goes into the recorded name, so one list of strings can tell a nudge up
        // from a nudge down.
        record(up ? QStringLiteral("nudgeTempo(up)") : QStringLiteral("nudgeTempo(down)"));
    }
    void focusCounterReading() override { }
    void focusMetronomeButton() override { }
    // Logs the control's name before deciding, so a refused request is recorded as well. The
    // answer is a comparison of addresses: with `ownMenuControl` left null, no real control is
    // taken.
    bool openMenuFromKeyboard(const QWidget *control, const QPoint &) override
    {
        menuRequests << control->objectName();
        return control == ownMenuControl;
    }

    QStringList calls;
    QStringList menuRequests;
    const QWidget *ownMenuControl = nullptr;
    // While set, each recorded command throws after it has been logged. Menu requests do not pass
    // through record(), so they go on answering normally.
    bool failing = false;

private:
    // The name is appended before the throw, so a failing command still appears in `calls` and a
    // test can count how often it was reached.
    void record(const QString &call)
    {
        calls << call;
        if (failing)
            throw std::runtime_error("Ungültige Gleitkommaoperation");
    }
};

} // namespace

class tst_KeyboardCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachKeyCallsItsCommandOnce_data();
    void eachKeyCallsItsCommandOnce();
    void keyReachesTheCommandPastAFocusedEdit();
    void keyboardMenuRequestAsksTheWindowFirst_data();
    void keyboardMenuRequestAsksTheWindowFirst();
    void failingCommandIsReportedOnce();

private:
    // Owns the three controls below through Qt's parent relation. Their raw pointers are therefore
    // good only from init() until cleanup() resets the window.
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_edit = nullptr;
    QLineEdit *m_digits = nullptr; // has an edit menu of its own for the mouse
    QPushButton *m_button = nullptr;
    QStringList m_reported;
    RecordingCommands m_commands;
};

// Qt Test runs this before every data row too, so each row gets a new window, an empty report list
// and commands without recorded calls.
void tst_KeyboardCommands::init()
{
    m_reported.clear();
    // The sink is in place before the window is built, so a report made during construction is
    // collected as well.
    ErrorReporter::setSink([this](const QString &message) { m_reported << message; });
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("window"));
    m_edit = new QLineEdit(m_window.get());
    m_edit->setObjectName(QStringLiteral("edit"));
    m_digits = new QLineEdit(m_window.get());
    m_digits->setObjectName(QStringLiteral("digits"));
    m_digits->move(0, 30);
    m_button = new QPushButton(QStringLiteral("Click"), m_window.get());
    m_button->setObjectName(QStringLiteral("button"));
    m_button->move(0, 60);
    // Assigned over rather than created anew, which keeps the address handed to KeyboardCommands
    // the same for all rows. The assignment also clears `failing` and `ownMenuControl`, so the
    // control has to be set after it.
    m_commands = RecordingCommands();
    m_commands.ownMenuControl = m_digits;
    new KeyboardCommands(m_window.get(), &m_commands);
    m_window->show();
    // Focus and key delivery depend on an active window. If activation does not come, the failed
    // check here keeps the test function from running.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_KeyboardCommands::cleanup()
{
    // The window goes first, while the sink still stands and `m_commands` still exists, so nothing
    // in it outlives what it points to. The sink captures `this` and must not stay behind.
    m_window.reset();
    ErrorReporter::setSink({});
}

void tst_KeyboardCommands::eachKeyCallsItsCommandOnce_data()
{
    QTest::addColumn<int>("key");
    // Modifiers travel as a plain int, and the QFETCH type has to match the column type exactly;
    // the test converts them back to Qt's flags.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("command");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+T taps") << int(Qt::Key_T) << ctrl << "tapBeat";
    // Differs from the first row by Shift alone. The expected list has one entry, so a tap sent
    // along with the reset would fail the row.
    QTest::newRow("Ctrl+Shift+T resets")
        << int(Qt::Key_T) << int(Qt::ControlModifier | Qt::ShiftModifier) << "resetCounter";
    QTest::newRow("F2 opens the tempo entry") << int(Qt::Key_F2) << 0 << "openTempoEntry";
    QTest::newRow("Ctrl+M starts or stops") << int(Qt::Key_M) << ctrl << "toggleMetronome";
    QTest::newRow("Ctrl+Up nudges up") << int(Qt::Key_Up) << ctrl << "nudgeTempo(up)";
    QTest::newRow("Ctrl+Down nudges down") << int(Qt::Key_Down) << ctrl << "nudgeTempo(down)";
    // Arrow keys on the keypad carry an extra modifier flag, and the shortcut has to match in
    // spite of it.
    QTest::newRow("keypad Ctrl+Up nudges up")
        << int(Qt::Key_Up) << int(Qt::ControlModifier | Qt::KeypadModifier) << "nudgeTempo(up)";
}

void tst_KeyboardCommands::eachKeyCallsItsCommandOnce()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, command);
    m_button->setFocus();
    QTest::keyClick(m_button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Compares the whole list, so a missing call, a wrong one and a second one all fail.
    QCOMPARE(m_commands.calls, QStringList { command });
    QCOMPARE(m_reported, QStringList());
}

// Ctrl+Up would move a line edit's caret; the command gets the key and the text stays.
void tst_KeyboardCommands::keyReachesTheCommandPastAFocusedEdit()
{
    m_edit->setText(QStringLiteral("12,5"));
    m_edit->setFocus();
    // Position 4 is the end of the four characters "12,5"; the comparison at the end shows whether
    // the caret has moved from there.
    m_edit->setCursorPosition(4);
    QTest::keyClick(m_edit, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(m_edit, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(m_commands.calls,
        (QStringList { QStringLiteral("nudgeTempo(up)"), QStringLiteral("tapBeat") }));
    QCOMPARE(m_edit->text(), QStringLiteral("12,5"));
    QCOMPARE(m_edit->cursorPosition(), 4);
}

void tst_KeyboardCommands::keyboardMenuRequestAsksTheWindowFirst_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("takenByTheWindow");
    QTest::newRow("control with an edit menu of its own") << "digits" << true;
    QTest::newRow("control without one") << "edit" << false;
}

void tst_KeyboardCommands::keyboardMenuRequestAsksTheWindowFirst()
{
    QFETCH(QString, control);
    QFETCH(bool, takenByTheWindow);
    auto *edit = m_window->findChild<QLineEdit *>(control);
    QVERIFY(edit);
    // The control's own menu, as a signal instead of a modal menu.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    int ownMenus = 0;
    // sendEvent() delivers before it returns, so the counter is up to date at the comparison after
    // each event.
    connect(edit, &QWidget::customContextMenuRequested, this, [&] { ++ownMenus; });

    QContextMenuEvent request(
        QContextMenuEvent::Keyboard, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &request);
    QCOMPARE(m_commands.menuRequests, QStringList { control });
    // A request taken by the window must not reach the control as well: "digits" stays at 0, while
    // "edit" is refused and opens its own menu once.
    QCOMPARE(ownMenus, takenByTheWindow ? 0 : 1);

    // The right mouse button never asks the window: the control keeps its own menu for it.
    m_commands.menuRequests.clear();
    QContextMenuEvent mouse(
        QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &mouse);
    QCOMPARE(m_commands.menuRequests, QStringList());
    // The counter runs on from the keyboard request: 0 + 1 for "digits", 1 + 1 for "edit".
    QCOMPARE(ownMenus, takenByTheWindow ? 1 : 2);
}

// A command that fails ends there and is reported once, as for a mouse gesture.
void tst_KeyboardCommands::failingCommandIsReportedOnce()
{
    // Set after init(), which has just replaced the commands and with them this flag.
    m_commands.failing = true;
    m_button->setFocus();
    QTest::keyClick(m_button, Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(m_commands.calls, QStringList { QStringLiteral("toggleMetronome") });
    // The report is the exception's own text, with nothing put before it. One entry in each list
    // shows that the command was neither repeated nor reported twice.
    QCOMPARE(m_reported, QStringList { QStringLiteral("Ungültige Gleitkommaoperation") });
}

QTEST_MAIN(tst_KeyboardCommands)
#include "tst_keyboardcommands.moc"
