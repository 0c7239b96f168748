// SPDX-License-Identifier: MIT
#include "ui/keyboardcommands.h"

#include "platform/handlerguard.h"
#include "ui/windowcommands.h"
#include "ui/windowkeys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

// Gives the window's mouse commands keyboard shortcuts. The constructor makes one action for each
// key in the window's table and then filters the events of the window and of the controls that
// exist at that moment; a control added later would not be covered. A shortcut first reaches the
// filter, which keeps it from the focused control, then triggers its action, whose slot calls
// WindowCommands inside HandlerGuard::run and mostly moves the focus. Menu requests from the
// keyboard take the filter's other branch, and openMenu feeds the same path by sending such a
// request itself.
KeyboardCommands::KeyboardCommands(QWidget *window, WindowCommands *commands)
    : QObject(window)
    , m_window(window)
    , m_commands(commands)
{
    setObjectName(QStringLiteral("KeyboardCommands"));
    // A held key repeats only the tempo nudge, as a held arrow does; a held Ctrl+T is one tap.
    addCommand(windowKey("TapAction"), QStringLiteral("Tap the beat counter"), false,
        &KeyboardCommands::tap);
    addCommand(windowKey("ResetCounterAction"), QStringLiteral("Reset the beat counter"), false,
        &KeyboardCommands::resetCounter);
    addCommand(windowKey("EditTempoAction"), QStringLiteral("Type the tempo"), false,
        &KeyboardCommands::editTempo);
    addCommand(windowKey("MetronomeAction"), QStringLiteral("Start or stop the metronome"), false,
        &KeyboardCommands::toggleMetronome);
    addCommand(windowKey("TempoUpAction"), QStringLiteral("Tempo up by 0.1"), true,
        &KeyboardCommands::tempoUp);
    addCommand(windowKey("TempoDownAction"), QStringLiteral("Tempo down by 0.1"), true,
        &KeyboardCommands::tempoDown);
    addCommand(windowKey("MenuAction"), QStringLiteral("Open the menu"), false,
        &KeyboardCommands::openMenu);

    window->installEventFilter(this);
    for (QWidget *control : window->findChildren<QWidget *>())
        control->installEventFilter(this);
}

QKeySequence KeyboardCommands::shortcutOf(const WindowKey &key)
{
    // The table's text is passed with its length, so it need not end in a null. PortableText reads
    // names such as "Ctrl" the same way in every language.
    return QKeySequence::fromString(
        QString::fromLatin1(key.shortcut.data(), qsizetype(key.shortcut.size())),
        QKeySequence::PortableText);
}

QAction *KeyboardCommands::addCommand(
    const WindowKey &key, const QString &text, bool autoRepeat, void (KeyboardCommands::*command)())
{
    auto *action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(key.action.data(), qsizetype(key.action.size())));
    action->setShortcut(shortcutOf(key));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setAutoRepeat(autoRepeat);
    connect(action, &QAction::triggered, this, command);
    // A shortcut works only once its action belongs to a widget; being a child of this object is
    // not enough.
    m_window->addAction(action);
    // isCommandKey goes through this list, so an action left out would lose its key to any control
    // that claims it.
    m_actions.append(action);
    return action;
}

bool KeyboardCommands::isCommandKey(const QKeyEvent *key) const
{
    // The keypad flag is dropped, so Ctrl+Up from the numeric keypad, which arrives as
    // Ctrl+Keypad+Up, still equals the shortcut Ctrl+Up.
    const QKeyCombination pressed(
        key->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(key->key()));
    for (const QAction *action : m_actions) {
        // Only the first combination of a shortcut is compared, so the table's keys have to be
        // single combinations and not sequences.
        if (action->shortcut()[0] == pressed)
            return true;
    }
    return false;
}

bool KeyboardCommands::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Left unaccepted and kept from the control, the key goes on to the window's shortcut.
        return isCommandKey(static_cast<QKeyEvent *>(event));
    case QEvent::ContextMenu: {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // A request made with the mouse goes on to the control, which keeps its own edit menu on a
        // right-click. The type check makes the cast to QWidget below valid.
        if (menuEvent->reason() != QContextMenuEvent::Keyboard || !watched->isWidgetType())
            return false;
        bool opened = false;
        HandlerGuard::run([&] {
            opened = m_commands->openMenuFromKeyboard(
                static_cast<QWidget *>(watched), menuEvent->globalPos());
        });
        // True ends the event here, so the control cannot open a second menu; false leaves the
        // request to the control.
        return opened;
    }
    default:
        return false;
    }
}

void KeyboardCommands::tap()
{
    HandlerGuard::run([&] {
        // The command runs first, so the reading that gets the focus is already the new one; the
        // other slots keep this order too.
        m_commands->tapBeat();
        m_commands->focusCounterReading();
    });
}

void KeyboardCommands::resetCounter()
{
    HandlerGuard::run([&] {
        m_commands->resetCounter();
        m_commands->focusCounterReading();
    });
}

void KeyboardCommands::editTempo()
{
    HandlerGuard::run([&] { m_commands->openTempoEntry(); });
}

void KeyboardCommands::toggleMetronome()
{
    HandlerGuard::run([&] {
        m_commands->toggleMetronome();
        m_commands->focusMetronomeButton();
    });
}

void KeyboardCommands::tempoUp()
{
    HandlerGuard::run([&] {
        m_commands->nudgeTempo(true);
        m_commands->focusCounterReading();
    });
}

void KeyboardCommands::tempoDown()
{
    HandlerGuard::run([&] {
        m_commands->nudgeTempo(false);
        m_commands->focusCounterReading();
    });
}

void KeyboardCommands::openMenu()
{
    // What the Menu key does: a keyboard menu request to the focused control, at its caret
    // or its middle, which the control passes on to the window when it has no menu of its own.
    QWidget *control = QApplication::focusWidget();
    // The focus may be nowhere or in another window, such as a dialog; the request then goes to
    // the window itself.
    if (!control || control->window() != m_window)
        control = m_window;
    // The rectangle is in the control's own coordinates, hence mapToGlobal below. A control that
    // reports none gives an invalid one, and its middle is used.
    const QRect caret = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint pos = caret.isValid() ? caret.center() : control->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, control->mapToGlobal(pos));
    // Delivered before the call returns, so the event can live on the stack. It passes through
    // eventFilter like one from the Menu key.
    QApplication::sendEvent(control, &request);
}
