// SPDX-License-Identifier: MIT
// The keys of the main window in one table: the window gives its actions these shortcuts, and
// "metrilo --help" (and with it the manual page) lists them, so the two cannot differ.
// Plain C++, so that the command line's text needs no widget library.
#pragma once

#include <array>
#include <string_view>

struct WindowKey
{
    // The objectName of the window's action that has this shortcut; empty for a key that the
    // window's controls or the desktop handle themselves (Tab, F1, the Menu key).
    std::string_view action;
    // The shortcut as QKeySequence reads it in portable text ("Ctrl+Shift+T"); empty when
    // `action` is.
    std::string_view shortcut;
    // The key or keys as the help lists them.
    std::string_view shown;
    // The help's line for it.
    std::string_view help;
};

// In the order the help lists them.
inline constexpr std::array kWindowKeys {
    WindowKey { {}, {}, "Tab, Shift+Tab", "Next or previous field." },
    WindowKey { {}, {}, "F1", "Help on the control with the focus." },
    WindowKey {
        "TapAction", "Ctrl+T", "Ctrl+T", "Tap the beat counter; the focus goes to its reading." },
    WindowKey { "ResetCounterAction", "Ctrl+Shift+T", "Ctrl+Shift+T", "Reset the beat counter." },
    WindowKey { "EditTempoAction", "F2", "F2",
        "Type the tempo of the beat counter (Enter takes it, Esc not)." },
    WindowKey { "TempoUpAction", "Ctrl+Up", "Ctrl+Up", "Tempo up by 0.1 BPM." },
    WindowKey { "TempoDownAction", "Ctrl+Down", "Ctrl+Down", "Tempo down by 0.1 BPM." },
    WindowKey { "MetronomeAction", "Ctrl+M", "Ctrl+M", "Start or stop the metronome." },
    WindowKey { "MetronomeSettings1", "Ctrl+Shift+M", "Ctrl+Shift+M",
        "The metronome settings (pattern, levels, subdivision, trainer, gap, sound)." },
    WindowKey { "ExportClickTrack1", "Ctrl+Shift+E", "Ctrl+Shift+E",
        "Export the metronome's clicks as a click track." },
    WindowKey { "TempoTools1", "Ctrl+D", "Ctrl+D",
        "Tempo tools: delay times of the note values and the varispeed pitch." },
    WindowKey { "SyncWithLink1", "Ctrl+L", "Ctrl+L",
        "Sync with Link on or off (tempo and beat shared on the network)." },
    WindowKey { "MenuAction", "Shift+F10", "Shift+F10, Menu", "Open the menu." },
    WindowKey { "Exit1", "Alt+F4", "Alt+F4", "Exit." },
};

// The entry of the action named `action`; the program does not build when there is none.
consteval const WindowKey &windowKey(std::string_view action)
{
    for (const WindowKey &key : kWindowKeys) {
        if (key.action == action)
            return key;
    }
    throw "no such action in kWindowKeys";
}
