// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

// The desktop's default warning beep (QApplication::beep()).
void SystemBeep();

// Replaces what SystemBeep() does, e.g. a counter in tests; an empty handler restores the
// default beep.
void setSystemBeepHandler(std::function<void()> handler);
