// SPDX-License-Identifier: MIT
#include "core/leddigits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace metrilo {

namespace {

// Digits of a magnitude: the value is 0.d1d2d3... x 10^exponent. An empty string is zero.
struct DecimalDigits
{
    std::string digits;
    int exponent = 0;
};

// A value that a double holds exactly (every value typed, stepped or read back from an edit)
// is written with the shortest digits that name that double, so 118.35 rounds up as the
// numeric edit rounds it; any other extended value with 18 significant digits.
DecimalDigits digitsOf(Extended magnitude)
{
    char buffer[64];
    std::to_chars_result result;
    const double asDouble = static_cast<double>(magnitude);
    if (static_cast<Extended>(asDouble) == magnitude)
        result = std::to_chars(
            buffer, buffer + sizeof buffer, asDouble, std::chars_format::scientific);
    else
        result = std::to_chars(
            buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 17);

    DecimalDigits number;
    if (result.ec != std::errc())
        return number;
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos)
        return number;
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9')
            number.digits += c;
    }
    int exponent10 = 0;
    std::string_view exponentText = text.substr(e + 1);
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent10);
    number.exponent = exponent10 + 1;

    while (!number.digits.empty() && number.digits.back() == '0')
        number.digits.pop_back();
    if (number.digits.empty())
        number.exponent = 0;
    return number;
}

// Keeps `kept` digits, rounding half up at the cut (half away from zero on a magnitude).
void cutHalfUp(DecimalDigits &number, int kept)
{
    if (number.digits.empty() || kept >= static_cast<int>(number.digits.size()))
        return;
    if (kept < 0) {
        number = DecimalDigits {};
        return;
    }
    const bool up = number.digits[static_cast<std::size_t>(kept)] >= '5';
    number.digits.resize(static_cast<std::size_t>(kept));
    if (up) {
        std::size_t i = number.digits.size();
        while (i > 0 && number.digits[i - 1] == '9') {
            number.digits.pop_back();
            --i;
        }
        if (i == 0) {
            number.digits.assign(1, '1');
            ++number.exponent;
        } else {
            ++number.digits[i - 1];
        }
    }
    while (!number.digits.empty() && number.digits.back() == '0')
        number.digits.pop_back();
    if (number.digits.empty())
        number.exponent = 0;
}

// Digit `index` of the digit string 0.d1d2... x 10^exponent, counted from the first digit
// after the decimal point of that form; zeros outside the string.
char digitAt(const DecimalDigits &number, long long index)
{
    if (index < 0 || index >= static_cast<long long>(number.digits.size()))
        return '0';
    return number.digits[static_cast<std::size_t>(index)];
}

} // namespace

LedDigits LedDigitsFor(Extended value, int numDigits, int fractionDigits)
{
    // Bounds that keep the work and the text small whatever the caller passes.
    numDigits = std::clamp(numDigits, 0, 64);
    fractionDigits = std::clamp(fractionDigits, 0, 64);

    // A display without a minus sign shows the magnitude; a value that is no number at all
    // shows as zero.
    DecimalDigits number;
    if (std::isfinite(value))
        number = digitsOf(std::fabs(value));
    cutHalfUp(number, number.exponent + fractionDigits);

    // The fixed text: integer digits (at least one) then the decimals, separator taken out.
    const long long integerDigits = std::max(number.exponent, 1);
    const long long textLength = integerDigits + fractionDigits;
    const long long padding = std::max<long long>(0, numDigits - textLength);
    // Position in the digit string of the fixed text's first integer digit.
    const long long firstIndex = number.exponent - integerDigits;

    LedDigits shown;
    shown.digits.reserve(static_cast<std::size_t>(numDigits));
    for (long long i = 0; i < numDigits; ++i) {
        const long long textIndex = i - padding;
        shown.digits += textIndex < 0 ? '0' : digitAt(number, firstIndex + textIndex);
    }
    const long long lastIntegerDigit = padding + integerDigits - 1;
    if (fractionDigits > 0 && lastIntegerDigit < numDigits)
        shown.pointAfter = static_cast<int>(lastIntegerDigit);
    return shown;
}

} // namespace metrilo
