// SPDX-License-Identifier: MIT
#include "platform/accessibleevents.h"

#include <QAccessible>

#include <utility>

namespace {

// Hands each accessibility event first to the spy, if one is set, then to Qt; setSpy() swaps the
// single spy, shared program-wide, and returns the old one.
AccessibleEvents::Spy &currentSpy()
{
    static AccessibleEvents::Spy spy;
    return spy;
}

} // namespace

void AccessibleEvents::notify(QAccessibleEvent *event)
{
    if (currentSpy())
        currentSpy()(event);
    QAccessible::updateAccessibility(event);
}

AccessibleEvents::Spy AccessibleEvents::setSpy(Spy spy)
{
    Spy previous = std::move(currentSpy());
    currentSpy() = std::move(spy);
    return previous;
}
