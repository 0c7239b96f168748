// SPDX-License-Identifier: MIT
#include "core/numbertext.h"
#include "core/decimaldigits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

namespace metrilo {

namespace {

using detail::CutHalfUp;
using detail::DecimalDigits;
using detail::FixedDigits;
using detail::ToFixedDigits;

// The separator actually written and read; an empty one would make texts ambiguous.
std::string_view separatorOrPoint(std::string_view decimalSeparator)
{
    // An empty separator would match at each position in ParseDecimal, and would make 1.5 come out
    // as "15".
    return decimalSeparator.empty() ? std::string_view(".") : decimalSeparator;
}

// "-"?, integer digits (at least "0"), then the separator and exactly `decimals` decimals.
std::string writePlain(
    const DecimalDigits &number, bool negative, int decimals, std::string_view separator)
{
    const FixedDigits fixed = ToFixedDigits(number, decimals);
    std::string text;
    // Empty digits stand for zero, so a negative value that rounds to nothing is written without a
    // sign.
    if (negative && !number.digits.empty())
        text.push_back('-');
    text.append(fixed.digits, 0, fixed.integerDigits);
    if (decimals <= 0)
        return text;
    text.append(separator);
    text.append(fixed.digits, fixed.integerDigits);
    return text;
}

// Infinities and NaN cannot come from read texts, but an overflowing quotient can.
std::string writeNonFinite(Extended value)
{
    if (std::isnan(value))
        return "NAN";
    return std::signbit(value) ? "-INF" : "INF";
}

// `what` is the noun that completes the German sentence, as in "'12x' ist kein gültiger
// Integerwert". The function ends by throwing, so callers need no return after it.
[[noreturn]] void refuse(std::string_view text, const char *what)
{
    std::string message = "'";
    message.append(text);
    message.append("' ist kein gültiger ");
    message.append(what);
    throw ConversionError(message);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Far beyond any decimal exponent the extended type can reach, and far from overflow.
constexpr long long kExponentLimit = 1'000'000'000'000'000LL;

// b is clamped before the addition, a is not. That suffices because the exponent loop in
// ParseDecimal leaves a below 10^16, so the sum stays far inside long long.
long long saturatingAdd(long long a, long long b)
{
    return std::clamp(
        a + std::clamp(b, -kExponentLimit, kExponentLimit), -kExponentLimit, kExponentLimit);
}

} // namespace

// Rounds to the digits that both limits allow, then picks the notation. number.exponent counts the
// digits before the point, so 1234.5678 at 2 decimals and precision 18 keeps min(4 + 2, 18) = 6
// digits and gives 1234.57.
std::string FormatFixed(
    Extended value, int precision, int decimals, std::string_view decimalSeparator)
{
    if (!std::isfinite(value))
        return writeNonFinite(value);
    const std::string_view separator = separatorOrPoint(decimalSeparator);
    precision = std::clamp(precision, 1, 18);
    decimals = std::max(decimals, 0);
    const bool negative = std::signbit(value);

    DecimalDigits number = detail::EighteenDigits(std::fabs(value));
    // The count can fall below zero for a value smaller than the last decimal: 0.0004 at 2
    // decimals gives -3 + 2 = -1. The sum is made in long long so that a huge `decimals` cannot
    // overflow it.
    CutHalfUp(
        number, std::min<long long>(static_cast<long long>(number.exponent) + decimals, precision));

    // With more digits before the point than the precision covers, E notation is used: 12345 at
    // precision 3 keeps "123" and gives "1.23E4". The test follows the rounding because a carry,
    // as from 999.6 to 1000, can raise the exponent.
    if (!number.digits.empty() && number.exponent > precision) {
        std::string text;
        if (negative)
            text.push_back('-');
        text.push_back(number.digits.front());
        if (number.digits.size() > 1) {
            text.append(separator);
            text.append(number.digits, 1);
        }
        text.push_back('E');
        text.append(std::to_string(number.exponent - 1));
        return text;
    }
    return writePlain(number, negative, decimals, separator);
}

std::string ZeroText(std::string_view decimalSeparator)
{
    std::string text = "0";
    text.append(separatorOrPoint(decimalSeparator));
    text.append("000");
    return text;
}

std::string ZeroPad(std::uint32_t value, int width)
{
    std::string text = std::to_string(value);
    // Clamped before the cast, since a negative width would become a huge size. A number longer
    // than the width is kept whole: 1234 at width 3 stays "1234".
    const auto wanted = static_cast<std::size_t>(std::clamp(width, 0, 255));
    if (text.size() < wanted)
        text.insert(0, wanted - text.size(), '0');
    return text;
}

std::string FormatSongTime(Extended minutes)
{
    if (!std::isfinite(minutes))
        return writeNonFinite(minutes);
    // signbit also catches -0.0, which a comparison with 0 would miss and which would print its
    // minutes as "-0".
    if (std::signbit(minutes)) {
        // A negative length that rounds to no time at all is written without a sign.
        std::string magnitude = FormatSongTime(-minutes);
        return magnitude == "0:00.000" ? magnitude : "-" + magnitude;
    }

    Extended wholeMinutes = std::trunc(minutes);
    // 3.5125 minutes leave 0.5125 x 60 = 30.75 seconds, written in the end as "3:30.750".
    const Extended seconds = (minutes - wholeMinutes) * 60;
    auto wholeSeconds = static_cast<std::uint32_t>(std::trunc(seconds));
    // nearbyint rounds exact halves to the even neighbour in the default rounding mode.
    auto milliseconds = static_cast<std::uint32_t>(std::nearbyint((seconds - wholeSeconds) * 1000));
    // Rounding can reach a full second, which must carry: 59.9996 seconds round to 1000 ms and
    // become "1:00.000" instead of "0:59.1000".
    if (milliseconds >= 1000) {
        milliseconds -= 1000;
        ++wholeSeconds;
        if (wholeSeconds == 60) {
            wholeSeconds = 0;
            wholeMinutes += 1;
        }
    }

    // Minutes in full: an integral extended value has an exact decimal text.
    char buffer[5000];
    // The buffer has room for the 4933 whole digits that a long double can reach, so the error
    // code is not looked at.
    const auto converted
        = std::to_chars(buffer, buffer + sizeof buffer, wholeMinutes, std::chars_format::fixed, 0);
    std::string text(buffer, converted.ptr);
    text.push_back(':');
    text.append(ZeroPad(wholeSeconds, 2));
    text.push_back('.');
    text.append(ZeroPad(milliseconds, 3));
    return text;
}

std::int32_t ParseInteger(std::string_view text)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        refuse(text, "Integerwert");
    // Accumulate the magnitude as a negative number so that -2147483648 fits.
    std::int64_t accumulated = 0;
    for (; pos < text.size(); ++pos) {
        if (!isDigit(text[pos]))
            refuse(text, "Integerwert");
        accumulated = accumulated * 10 - (text[pos] - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the text is.
        if (accumulated < std::numeric_limits<std::int32_t>::min())
            refuse(text, "Integerwert");
    }
    if (!negative) {
        // "2147483648" passes the loop, whose limit is the negative end of the range, and is
        // refused here.
        if (-accumulated > std::numeric_limits<std::int32_t>::max())
            refuse(text, "Integerwert");
        return static_cast<std::int32_t>(-accumulated);
    }
    return static_cast<std::int32_t>(accumulated);
}

// Splits the text into digits and a decimal exponent, rebuilds them in one normal form with a full
// stop, and leaves the conversion to from_chars. Spaces are allowed at both ends but not inside.
Extended ParseDecimal(std::string_view text, std::string_view decimalSeparator)
{
    const std::string_view separator = separatorOrPoint(decimalSeparator);
    auto fail = [&]() { refuse(text, "Gleitkommawert"); };

    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t integerStart = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    const std::string_view integerDigits = text.substr(integerStart, pos - integerStart);
    std::string_view fractionDigits;
    bool hasSeparator = false;
    if (text.substr(pos).starts_with(separator)) {
        hasSeparator = true;
        pos += separator.size();
        const std::size_t fractionStart = pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        fractionDigits = text.substr(fractionStart, pos - fractionStart);
    }
    // ".5" and "5." pass, and a lone separator reads as zero; an empty text and "E5" are refused.
    if (integerDigits.empty() && !hasSeparator)
        fail();
    long long exponent = 0;
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        bool exponentNegative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            exponentNegative = text[pos] == '-';
            ++pos;
        }
        const std::size_t exponentStart = pos;
        for (; pos < text.size() && isDigit(text[pos]); ++pos) {
            // Saturates long before overflow; any such exponent is far outside the range.
            if (exponent < kExponentLimit)
                exponent = exponent * 10 + (text[pos] - '0');
        }
        if (pos == exponentStart)
            fail();
        if (exponentNegative)
            exponent = -exponent;
    }
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos != text.size())
        fail();

    // The significant digits and the exponent of the first of them (d.ddd x 10^scientific).
    std::string digits(integerDigits);
    digits.append(fractionDigits);
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    // With no digit but zeros the answer is zero whatever the exponent, so "0E99999" is no
    // overflow. A minus sign is kept as -0.
    if (firstSignificant == std::string::npos)
        return negative ? -Extended(0) : Extended(0);
    // "0.00123" gives the digits "000123" with the first significant one at index 3, so the
    // exponent is 0 + 1 - 3 - 1 = -3, for 1.23e-3.
    const long long scientific = saturatingAdd(exponent,
        static_cast<long long>(integerDigits.size()) - static_cast<long long>(firstSignificant)
            - 1);
    // Outer bounds: above the first a number is surely too large, and below the second it is
    // smaller than even the subnormal values and reads as zero. What lies between is left to
    // from_chars.
    constexpr long long kBeyondLargest = std::numeric_limits<Extended>::max_exponent10 + 1;
    constexpr long long kBelowSmallest = std::numeric_limits<Extended>::min_exponent10
        - std::numeric_limits<Extended>::max_digits10 - 2;
    if (scientific > kBeyondLargest)
        fail();
    Extended magnitude = 0;
    if (scientific >= kBelowSmallest) {
        // Correctly rounded conversion of the normalised digits, free of the C locale.
        std::string normalised;
        normalised.push_back(digits[firstSignificant]);
        normalised.push_back('.');
        normalised.append(digits, firstSignificant + 1);
        normalised.push_back('e');
        normalised.append(std::to_string(scientific));
        const auto converted
            = std::from_chars(normalised.data(), normalised.data() + normalised.size(), magnitude);
        // from_chars reports overflow and underflow with the same code; the sign of the exponent
        // tells them apart.
        if (converted.ec == std::errc::result_out_of_range) {
            if (scientific > 0)
                fail();
            magnitude = 0; // below the smallest extended value: reads as zero
        } else if (converted.ec != std::errc() || !std::isfinite(magnitude)) {
            fail();
        }
    }
    return negative ? -magnitude : magnitude;
}

double ParseDouble(std::string_view text, std::string_view decimalSeparator)
{
    // A value within the extended range can still be too large for double, as 1E400 is where long
    // double has 80 bits. The cast then gives infinity, which is refused.
    const double value = static_cast<double>(ParseDecimal(text, decimalSeparator));
    if (!std::isfinite(value))
        refuse(text, "Gleitkommawert");
    return value;
}

std::string FormatDecimals(double value, int decimals, std::string_view decimalSeparator)
{
    if (!std::isfinite(value))
        return writeNonFinite(value);
    decimals = std::clamp(decimals, 0, 9);
    // Unlike FormatFixed, this has no precision limit and no E notation: 1e20 is written with its
    // 21 digits in full.
    const DecimalDigits number
        = detail::RoundToDecimals(detail::ShortestDigits(std::fabs(value)), decimals);
    return writePlain(number, std::signbit(value), decimals, separatorOrPoint(decimalSeparator));
}

} // namespace metrilo
