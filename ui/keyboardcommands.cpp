// SPDX-License-Identifier: MIT
#include "ui/keyboardcommands.h"

#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "platform/tupdown.h"
#include "platform/tvalidatoredit.h"
#include "ui/main.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>

KeyboardCommands::KeyboardCommands(TForm1 *form)
    : QObject(form)
    , m_form(form)
{
    setObjectName(QStringLiteral("KeyboardCommands"));
    // A held key repeats only the tempo nudge, as a held arrow does; a held Ctrl+T is one tap.
    addCommand("TapAction", QStringLiteral("Tap the beat counter"),
        QKeySequence(Qt::CTRL | Qt::Key_T), false, &KeyboardCommands::tap);
    addCommand("ResetCounterAction", QStringLiteral("Reset the beat counter"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), false, &KeyboardCommands::resetCounter);
    addCommand("EditTempoAction", QStringLiteral("Type the tempo"), QKeySequence(Qt::Key_F2), false,
        &KeyboardCommands::editTempo);
    addCommand("MetronomeAction", QStringLiteral("Start or stop the metronome"),
        QKeySequence(Qt::CTRL | Qt::Key_M), false, &KeyboardCommands::toggleMetronome);
    addCommand("TempoUpAction", QStringLiteral("Tempo up by 0.1"),
        QKeySequence(Qt::CTRL | Qt::Key_Up), true, &KeyboardCommands::tempoUp);
    addCommand("TempoDownAction", QStringLiteral("Tempo down by 0.1"),
        QKeySequence(Qt::CTRL | Qt::Key_Down), true, &KeyboardCommands::tempoDown);
    addCommand("MenuAction", QStringLiteral("Open the menu"), QKeySequence(Qt::SHIFT | Qt::Key_F10),
        false, &KeyboardCommands::openMenu);

    form->installEventFilter(this);
    for (QWidget *control : form->findChildren<QWidget *>())
        control->installEventFilter(this);
}

QAction *KeyboardCommands::addCommand(const char *name, const QString &text,
    const QKeySequence &keys, bool autoRepeat, void (KeyboardCommands::*command)())
{
    auto *action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setAutoRepeat(autoRepeat);
    connect(action, &QAction::triggered, this, command);
    m_form->addAction(action);
    m_actions.append(action);
    return action;
}

bool KeyboardCommands::isCommandKey(const QKeyEvent *key) const
{
    const QKeyCombination pressed(
        key->modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(key->key()));
    for (const QAction *action : m_actions) {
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
        // The digit edits and the tempo editor open their own edit menu on a right-click; from
        // the keyboard they open the window's menu, as every other control does.
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        if (menuEvent->reason() != QContextMenuEvent::Keyboard)
            return false;
        if (watched != m_form->Measures && watched != m_form->SongMeasures
            && watched != m_form->BCInput)
            return false;
        m_form->openPopupMenu(m_form, menuEvent->globalPos());
        return true;
    }
    default:
        return false;
    }
}

void KeyboardCommands::tap()
{
    // The Ctrl of the shortcut is not the Ctrl of a reset.
    m_form->SpeedButton1MouseDown(Qt::LeftButton, Qt::NoModifier);
    focusReading();
}

void KeyboardCommands::resetCounter()
{
    m_form->SpeedButton1MouseDown(Qt::LeftButton, Qt::ControlModifier);
    focusReading();
}

// The counter's keys leave the focus on the reading they changed (unless the tempo editor
// covers it), and the metronome's key on its button: a screen reader speaks what the control
// it is on shows, so it tells the new reading or caption. Neither is a tab stop of its own.
void KeyboardCommands::focusReading()
{
    if (!m_form->BCInput->isVisible())
        m_form->BeatCount->setFocus(Qt::ShortcutFocusReason);
}

void KeyboardCommands::editTempo()
{
    m_form->BeatCountMouseUp(Qt::LeftButton, Qt::ControlModifier);
}

void KeyboardCommands::toggleMetronome()
{
    m_form->ClickBtnMouseDown(Qt::LeftButton, Qt::NoModifier);
    m_form->ClickBtn->setFocus(Qt::ShortcutFocusReason);
}

void KeyboardCommands::tempoUp()
{
    // Through the arrows, so their position (and where they stop) stays as the mouse left it.
    m_form->UpDown3->stepUp();
    focusReading();
}

void KeyboardCommands::tempoDown()
{
    m_form->UpDown3->stepDown();
    focusReading();
}

void KeyboardCommands::openMenu()
{
    // What the Menu key does: a keyboard menu request to the focused control, at its caret
    // or its middle, which the control passes on to the window when it has no menu of its own.
    QWidget *control = QApplication::focusWidget();
    if (!control || control->window() != m_form)
        control = m_form;
    const QRect caret = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint pos = caret.isValid() ? caret.center() : control->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, control->mapToGlobal(pos));
    QApplication::sendEvent(control, &request);
}
