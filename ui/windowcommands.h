// SPDX-License-Identifier: MIT
#pragma once

class QPoint;
class QWidget;

// The window's commands that have no control of their own to be reached from the keyboard.
// The mouse gestures on the window and the keys both call these, so a key does exactly what
// its gesture does. A command throws what its handlers throw (an unreadable field's text);
// the caller runs it inside its own HandlerGuard.
class WindowCommands
{
public:
    // One tap on the beat counter; the display shows the reading from the second tap on.
    virtual void tapBeat() = 0;
    // Starts a new count: no taps, the display at 0.
    virtual void resetCounter() = 0;
    // Opens the tempo editor over the display, holding the displayed tempo, all selected.
    virtual void openTempoEntry() = 0;
    // Starts the metronome at the displayed tempo, or stops it when it runs.
    virtual void toggleMetronome() = 0;
    // One step of the small arrows beside the display: the tempo 0.1 up or down. The arrows
    // keep their own position (0 to 100) and the tempo moves only when they do.
    virtual void nudgeTempo(bool up) = 0;
    // After a key's command: the focus on what it changed, so a screen reader speaks the new
    // reading or caption. The counter's reading (unless the tempo editor covers it), and the
    // metronome's button. Neither is a tab stop of its own.
    virtual void focusCounterReading() = 0;
    virtual void focusMetronomeButton() = 0;
    // For a keyboard menu request on `control`: opens the window's menu at `globalPos` when
    // `control` keeps an edit menu of its own for the right mouse button, and says whether it
    // did; any other control passes the request on to the window itself.
    virtual bool openMenuFromKeyboard(const QWidget *control, const QPoint &globalPos) = 0;

protected:
    ~WindowCommands() = default;
};
