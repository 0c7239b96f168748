// SPDX-License-Identifier: MIT
#include "core/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

namespace metrilo {

namespace {

// A magnitude as 0.d1d2...dk x 10^exponent; no digits means zero.
struct DecimalDigits
{
    std::string digits;
    int exponent = 0;
};

// The separator actually written and read; an empty one would make texts ambiguous.
std::string_view separatorOrPoint(std::string_view decimalSeparator)
{
    return decimalSeparator.empty() ? std::string_view(".") : decimalSeparator;
}

// Splits to_chars' scientific text "d.ddde+XX" (or "de+XX") into digits and exponent.
DecimalDigits fromScientific(const char *first, const char *last)
{
    DecimalDigits result;
    const char *p = first;
    for (; p != last && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            result.digits.push_back(*p);
    }
    int exponent = 0;
    if (p != last) {
        ++p;
        if (p != last && *p == '+')
            ++p;
        std::from_chars(p, last, exponent);
    }
    result.exponent = exponent + 1;
    return result;
}

// The magnitude of a finite extended value to 18 significant digits, nearest, ties to even.
DecimalDigits eighteenDigits(Extended magnitude)
{
    char buffer[64];
    const auto converted = std::to_chars(
        buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 17);
    DecimalDigits result = fromScientific(buffer, converted.ptr);
    if (result.digits.find_first_not_of('0') == std::string::npos)
        result = {};
    return result;
}

// The magnitude of a finite double in its shortest text that reads back to the same double.
DecimalDigits shortestDigits(double magnitude)
{
    char buffer[64];
    const auto converted
        = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    DecimalDigits result = fromScientific(buffer, converted.ptr);
    if (result.digits.find_first_not_of('0') == std::string::npos)
        result = {};
    return result;
}

// Keeps `keep` digits, rounding half up on the next one (a carry out of the first digit
// leaves "1" and raises the exponent), then drops trailing zeros. No digit left: zero.
void cutHalfUp(DecimalDigits &number, long long keep)
{
    if (number.digits.empty())
        return;
    if (keep < 0) {
        number = {};
        return;
    }
    if (static_cast<std::size_t>(keep) < number.digits.size()) {
        const bool roundUp = number.digits[static_cast<std::size_t>(keep)] >= '5';
        number.digits.resize(static_cast<std::size_t>(keep));
        if (roundUp) {
            std::size_t i = number.digits.size();
            while (i > 0 && number.digits[i - 1] == '9') {
                number.digits[i - 1] = '0';
                --i;
            }
            if (i == 0) {
                number.digits.assign(1, '1');
                ++number.exponent;
            } else {
                ++number.digits[i - 1];
            }
        }
    }
    const std::size_t last = number.digits.find_last_not_of('0');
    if (last == std::string::npos)
        number = {};
    else
        number.digits.resize(last + 1);
}

// "-"?, integer digits (at least "0"), then the separator and exactly `decimals` decimals.
std::string writePlain(
    const DecimalDigits &number, bool negative, int decimals, std::string_view separator)
{
    std::string text;
    if (negative && !number.digits.empty())
        text.push_back('-');
    const std::string &digits = number.digits;
    const long long exponent = number.digits.empty() ? 0 : number.exponent;
    if (exponent <= 0) {
        text.push_back('0');
    } else {
        const auto integerDigits = static_cast<std::size_t>(exponent);
        text.append(digits, 0, std::min(integerDigits, digits.size()));
        if (integerDigits > digits.size())
            text.append(integerDigits - digits.size(), '0');
    }
    if (decimals <= 0)
        return text;
    text.append(separator);
    std::string fraction;
    if (exponent < 0)
        fraction.append(static_cast<std::size_t>(-exponent), '0');
    if (exponent < static_cast<long long>(digits.size()))
        fraction.append(digits, static_cast<std::size_t>(std::max(exponent, 0LL)));
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    text.append(fraction);
    return text;
}

// Infinities and NaN cannot come from read texts, but an overflowing quotient can.
std::string writeNonFinite(Extended value)
{
    if (std::isnan(value))
        return "NAN";
    return std::signbit(value) ? "-INF" : "INF";
}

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

long long saturatingAdd(long long a, long long b)
{
    return std::clamp(
        a + std::clamp(b, -kExponentLimit, kExponentLimit), -kExponentLimit, kExponentLimit);
}

} // namespace

std::string FormatFixed(
    Extended value, int precision, int decimals, std::string_view decimalSeparator)
{
    if (!std::isfinite(value))
        return writeNonFinite(value);
    const std::string_view separator = separatorOrPoint(decimalSeparator);
    precision = std::clamp(precision, 1, 18);
    decimals = std::max(decimals, 0);
    const bool negative = std::signbit(value);

    DecimalDigits number = eighteenDigits(std::fabs(value));
    cutHalfUp(
        number, std::min<long long>(static_cast<long long>(number.exponent) + decimals, precision));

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
    const auto wanted = static_cast<std::size_t>(std::clamp(width, 0, 255));
    if (text.size() < wanted)
        text.insert(0, wanted - text.size(), '0');
    return text;
}

std::string FormatSongTime(Extended minutes)
{
    if (!std::isfinite(minutes))
        return writeNonFinite(minutes);
    if (std::signbit(minutes)) {
        // A negative length that rounds to no time at all is written without a sign.
        std::string magnitude = FormatSongTime(-minutes);
        return magnitude == "0:00.000" ? magnitude : "-" + magnitude;
    }

    Extended wholeMinutes = std::trunc(minutes);
    const Extended seconds = (minutes - wholeMinutes) * 60;
    auto wholeSeconds = static_cast<std::uint32_t>(std::trunc(seconds));
    // nearbyint rounds exact halves to the even neighbour in the default rounding mode.
    auto milliseconds = static_cast<std::uint32_t>(std::nearbyint((seconds - wholeSeconds) * 1000));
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
        if (accumulated < std::numeric_limits<std::int32_t>::min())
            refuse(text, "Integerwert");
    }
    if (!negative) {
        if (-accumulated > std::numeric_limits<std::int32_t>::max())
            refuse(text, "Integerwert");
        return static_cast<std::int32_t>(-accumulated);
    }
    return static_cast<std::int32_t>(accumulated);
}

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
    if (firstSignificant == std::string::npos)
        return negative ? -Extended(0) : Extended(0);
    const long long scientific = saturatingAdd(exponent,
        static_cast<long long>(integerDigits.size()) - static_cast<long long>(firstSignificant)
            - 1);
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
    DecimalDigits number = shortestDigits(std::fabs(value));
    cutHalfUp(number, static_cast<long long>(number.exponent) + decimals);
    return writePlain(number, std::signbit(value), decimals, separatorOrPoint(decimalSeparator));
}

} // namespace metrilo
