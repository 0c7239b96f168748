// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QAccessibleEvent;

// The one way the program's widgets tell screen readers of a change, so that a test can watch
// what they tell. Knows no widget: the interfaces that describe the widgets to screen readers
// are in AccessibleWidgets.
class AccessibleEvents
{
public:
    // Tells screen readers of a change (QAccessible::updateAccessibility). Qt passes events
    // on only while a screen reader listens; a spy, when set, sees every event first.
    static void notify(QAccessibleEvent *event);
    using Spy = std::function<void(QAccessibleEvent *event)>;
    // Sets the spy (tests); an empty one removes it. Returns the previous spy.
    static Spy setSpy(Spy spy);
};
