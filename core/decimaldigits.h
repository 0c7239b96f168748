// SPDX-License-Identifier: MIT
#pragma once

#include "core/extended.h"

#include <cstddef>
#include <string>

// The decimal rounding that the numeric edit's text and the LED display's digits share: both
// must cut a value at the same digit in the same direction, so they use one routine. Internal
// to core; the public texts are in numbertext.h and leddigits.h.
namespace metrilo::detail {

// A magnitude as 0.d1d2...dk x 10^exponent, without trailing zeros; no digits means zero
// (with exponent 0).
struct DecimalDigits
{
    std::string digits;
    int exponent = 0;
};

// The magnitude of a finite extended value to 18 significant digits, nearest, ties to even.
DecimalDigits EighteenDigits(Extended magnitude);

// The magnitude of a finite double in its shortest digits that read back to the same double,
// so 2.675 is 2675 x 10^-3 and rounds up at the cut as it is written.
DecimalDigits ShortestDigits(double magnitude);

// Keeps the first `keep` digits, rounding half up on the next one (half away from zero on a
// magnitude; a carry out of the first digit leaves "1" and raises the exponent), then drops
// trailing zeros. A negative `keep` or no digit left gives zero.
void CutHalfUp(DecimalDigits &number, long long keep);

// The magnitude cut to `decimals` (>= 0) decimals, half up: CutHalfUp at exponent + decimals.
DecimalDigits RoundToDecimals(DecimalDigits number, int decimals);

// The fixed-point digits of a number: its integer digits (at least one, "0" for none) then
// exactly `decimals` (>= 0) decimals, without the separator. The number is already cut.
struct FixedDigits
{
    std::string digits;
    std::size_t integerDigits = 1;
};
FixedDigits ToFixedDigits(const DecimalDigits &number, int decimals);

} // namespace metrilo::detail
