// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QKeyEvent;
class QKeySequence;
class QWidget;
class WindowCommands;
struct WindowKey;

// Keys for what the window otherwise does with the mouse only. They work window-wide,
// whichever control has the focus, and call the same command as the mouse gesture:
// - Ctrl+T taps the beat counter (a press on Count), Ctrl+Shift+T resets it (Ctrl+press);
// - F2 opens the tempo editor over the display (Ctrl+release on the display);
// - Ctrl+M starts or stops the metronome (a left press on Click);
// - Ctrl+Up / Ctrl+Down nudge the tempo by 0.1 (a press on the arrows beside the display);
// - the counter's keys then leave the focus on the display, Ctrl+M on the Click button, so a
//   screen reader speaks the new reading or caption;
// - Shift+F10 opens the window's context menu on the control that has the focus, as the
//   Menu key does; on the digit edits and the tempo editor both open the window's menu too,
//   where a right-click still opens their own edit menu.
// A focused field would claim some of these keys for itself (a line edit moves its caret on
// Ctrl+Up), so the controls of the window are not asked whether they want them.
class KeyboardCommands : public QObject
{
    Q_OBJECT

public:
    // Adds the keys to `window`, whose controls must all exist, for its `commands`.
    KeyboardCommands(QWidget *window, WindowCommands *commands);

    // The commands, each an action of the window with its shortcut.
    QList<QAction *> actions() const { return m_actions; }

    // The shortcut of a key of the window's key table (ui/windowkeys.h).
    static QKeySequence shortcutOf(const WindowKey &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addCommand(const WindowKey &key, const QString &text, bool autoRepeat,
        void (KeyboardCommands::*command)());
    bool isCommandKey(const QKeyEvent *key) const;

    void tap();
    void resetCounter();
    void editTempo();
    void toggleMetronome();
    void tempoUp();
    void tempoDown();
    void openMenu();

    QWidget *m_window;
    WindowCommands *m_commands;
    QList<QAction *> m_actions;
};
