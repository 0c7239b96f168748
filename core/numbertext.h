// SPDX-License-Identifier: MIT
#pragma once

#include "core/extended.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace metrilo {

// A text that cannot be read as a number. what() is the message without a final full stop.
struct ConversionError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Fixed-point text with exactly `decimals` decimals, the value rounded to at most `precision`
// (1..18) significant digits: first to 18 digits (nearest, ties to even), then half up at the
// cut. Exponent form ("1,234568E7", "1E8") once the integer digits exceed the precision.
// A result that rounds to zero carries no sign. Infinities and NaN give "INF", "-INF", "NAN".
std::string FormatFixed(
    Extended value, int precision, int decimals, std::string_view decimalSeparator);

// The text written in place of a result whose divisor is zero: "0", the separator, "000".
std::string ZeroText(std::string_view decimalSeparator);

// Decimal text of `value`, left-filled with "0" to at least `width` (0..255) characters.
std::string ZeroPad(std::uint32_t value, int width);

// Minutes as "m:ss.mmm" (milliseconds rounded half to even, carried into seconds and minutes).
// A negative value is "-" and the text of its magnitude (no sign on "0:00.000"); the minutes
// are written in full, without wrap-around at 65536.
std::string FormatSongTime(Extended minutes);

// A whole number of decimal digits (an optional sign allowed); anything else, the empty text
// included, throws ConversionError "'<text>' ist kein gültiger Integerwert".
std::int32_t ParseInteger(std::string_view text);

// Spaces, optional sign, digits, optional separator and digits, optional exponent ("E" or "e",
// optional sign, at least one digit), spaces; at least one digit or the separator after the
// sign. Correctly rounded. Anything else, or a magnitude beyond the extended range, throws
// ConversionError "'<text>' ist kein gültiger Gleitkommawert"; a magnitude below the smallest
// normal extended value reads as zero. Independent of the process's C locale.
Extended ParseDecimal(std::string_view text, std::string_view decimalSeparator);

// ParseDecimal rounded to a double, the way a field's value is held. A magnitude beyond the
// double range throws the same ConversionError instead of becoming infinite.
double ParseDouble(std::string_view text, std::string_view decimalSeparator);

// The text a numeric edit shows for `value`: at least one integer digit, exactly `decimals`
// (0..9) decimals, rounded half away from zero, "-" only before a non-zero result, no exponent.
// The rounding works on the shortest decimal text of the double, so 2.675 gives "2,68".
std::string FormatDecimals(double value, int decimals, std::string_view decimalSeparator);

} // namespace metrilo
