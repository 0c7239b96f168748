// SPDX-License-Identifier: MIT
#include "platform/systembeep.h"

#include <QApplication>

#include <utility>

namespace {
// Keeps the replaceable beep action in a function-local static made on first use; while it is
// empty, SystemBeep() falls back to QApplication::beep().
std::function<void()> &beepHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

void SystemBeep()
{
    if (const auto &handler = beepHandler())
        handler();
    else
        QApplication::beep();
}

void setSystemBeepHandler(std::function<void()> handler)
{
    beepHandler() = std::move(handler);
}
