// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <string>

namespace metrilo {

// What a seven-segment display of `numDigits` digits with `fractionDigits` decimals shows.
struct LedDigits
{
    std::string digits; // exactly numDigits characters '0'..'9'
    int pointAfter = -1; // index of the digit followed by the point, -1 for none
};

// The value in fixed notation with `fractionDigits` decimals (half away from zero, from the
// shortest digits of a value a double holds exactly, else from 18 significant digits), the
// separator taken out, left-filled with zeros, the first numDigits digits shown; the point
// after the digit that stood before the separator, if shown (none without decimals). No minus
// sign: the magnitude is shown; an infinite or NaN value shows as 0. numDigits and
// fractionDigits are kept within 0..64.
LedDigits LedDigitsFor(Extended value, int numDigits = 4, int fractionDigits = 1);

} // namespace metrilo
