// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <string>

namespace metrilo {

// What a seven-segment display of `numDigits` digits with `fractionDigits` decimals shows.
struct LedDigits
{
    std::string digits;     // exactly numDigits characters '0'..'9'
    int pointAfter = -1;    // index of the digit followed by the point, -1 for none
};

// The value in fixed notation with `fractionDigits` decimals (half away from zero), the
// separator taken out, left-filled with zeros, the first numDigits digits shown; the point
// after the digit that stood before the separator. No minus sign: the magnitude is shown.
LedDigits LedDigitsFor(Extended value, int numDigits = 4, int fractionDigits = 1);

} // namespace metrilo
