// SPDX-License-Identifier: MIT
#include "core/leddigits.h"
#include "core/decimaldigits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace metrilo {

namespace {

// A value that a double holds exactly (every value typed, stepped or read back from an edit)
// is written with the shortest digits that name that double, so 118.35 rounds up as the
// numeric edit rounds it; any other extended value with 18 significant digits.
detail::DecimalDigits digitsOf(Extended magnitude)
{
    const double asDouble = static_cast<double>(magnitude);
    if (static_cast<Extended>(asDouble) == magnitude)
        return detail::ShortestDigits(asDouble);
    return detail::EighteenDigits(magnitude);
}

} // namespace

LedDigits LedDigitsFor(Extended value, int numDigits, int fractionDigits)
{
    // Bounds that keep the work and the text small whatever the caller passes.
    numDigits = std::clamp(numDigits, 0, 64);
    fractionDigits = std::clamp(fractionDigits, 0, 64);

    // A display without a minus sign shows the magnitude; a value that is no number at all
    // shows as zero.
    detail::DecimalDigits number;
    if (std::isfinite(value))
        number = detail::RoundToDecimals(digitsOf(std::fabs(value)), fractionDigits);
    const detail::FixedDigits fixed = detail::ToFixedDigits(number, fractionDigits);

    // The fixed text without its separator, left-filled with zeros, cut to the display.
    const auto shownDigits = static_cast<std::size_t>(numDigits);
    const std::size_t padding = shownDigits - std::min(shownDigits, fixed.digits.size());
    LedDigits shown;
    shown.digits.assign(padding, '0');
    shown.digits.append(fixed.digits, 0, shownDigits - padding);
    const std::size_t lastIntegerDigit = padding + fixed.integerDigits - 1;
    if (fractionDigits > 0 && lastIntegerDigit < shownDigits)
        shown.pointAfter = static_cast<int>(lastIntegerDigit);
    return shown;
}

} // namespace metrilo
