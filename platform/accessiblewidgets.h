// SPDX-License-Identifier: MIT
#pragma once

class QAbstractButton;

// What screen readers learn, through QAccessible, of the program's own widgets and of the
// few Qt ones whose default description misleads:
// - a plain top-level window is a frame (role Window), not a filler;
// - the title bar (TMarsCaption) is a title bar named by its caption, holding its "?" and
//   "x" buttons as the push buttons "Help" and "Close", which can be pressed;
// - a section header (TNetGradient) is a heading named by its caption;
// - a drop-down list is named by its accessible name (its label) and gives its current entry
//   as its value; the entry is also the selected item of its list from the start, not only
//   once the list has been opened;
// - a read-only line edit is read-only text that is not editable;
// - the LED display (TLEDDisplay) is a read-only value: the number shown, and the reading
//   with its unit ("120.0 BPM") as its value text and as its text, so that a new reading is
//   told as a value change and as new text;
// - the LED lamp (TLED) is an indicator, checked while lit;
// - a two-state push button (see setPressed) is named by the text it shows and is checked and
//   pressed while on;
// - a menu's items are named by their texts without the "&"; an item that can be ticked is a
//   check box (a radio button in an exclusive group), ticked or not, as the desktop's bridge
//   gives no "checkable" state of its own;
// - the help pop-up (QWhatsThis) is a tool tip named by the text it shows;
// - each of the announcer's notifications (Announcer) is a notification named by its message.
class AccessibleWidgets
{
public:
    // Installs the interface factory, once. The window does it before it makes its controls,
    // the one place; the widgets themselves know nothing of it and tell screen readers of
    // their changes through AccessibleEvents.
    static void install();

    // Makes `button` a two-state button for screen readers, on (checked and pressed) or off,
    // and tells them of a change (AccessibleEvents). The button itself keeps working as a plain
    // push button.
    static void setPressed(QAbstractButton *button, bool pressed);
    static bool isPressed(const QAbstractButton *button);
};
