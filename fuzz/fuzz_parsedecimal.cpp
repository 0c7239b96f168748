// SPDX-License-Identifier: MIT
// Feeds texts to ParseDecimal. The first byte picks the decimal separator ("," "." or the
// two-byte "·") and a count of decimals; the rest is the text. A text of the accepted form must
// read to the value the C library's correctly rounding reader gives (refused only beyond the
// extended range), anything else must be refused with the one conversion message. Whatever is
// read must format (FormatFixed at both precisions, FormatDecimals) into texts of their own form
// that read back close to the value.
#include "core/numbertext.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

using metrilo::Extended;

namespace {

[[noreturn]] void fail(const std::string &what, std::string_view text, std::string_view separator)
{
    std::fprintf(stderr, "fuzz_parsedecimal: %s\n  text '%.*s' separator '%.*s'\n", what.c_str(),
        int(text.size()), text.data(), int(separator.size()), separator.data());
    std::abort();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The parts of a text of the accepted form: blanks, sign, digits, separator and digits,
// exponent, blanks.
struct Accepted
{
    bool ok = false;
    bool negative = false;
    std::string integer;
    std::string fraction;
    bool exponentNegative = false;
    std::string exponent;
};

Accepted accept(std::string_view t, std::string_view separator)
{
    Accepted a;
    std::size_t i = 0;
    const auto digits = [&](std::string &out) {
        while (i < t.size() && isDigit(t[i]))
            out.push_back(t[i++]);
    };
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        a.negative = t[i++] == '-';
    digits(a.integer);
    bool separatorSeen = false;
    if (t.size() - i >= separator.size() && t.substr(i, separator.size()) == separator) {
        separatorSeen = true;
        i += separator.size();
        digits(a.fraction);
    }
    if (a.integer.empty() && !separatorSeen)
        return a;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            a.exponentNegative = t[i++] == '-';
        digits(a.exponent);
        if (a.exponent.empty())
            return a;
    }
    while (i < t.size() && t[i] == ' ')
        ++i;
    a.ok = i == t.size();
    return a;
}

// The value by the C library (the process stays in the "C" locale); HUGE_VALL on overflow.
Extended reference(const Accepted &a)
{
    std::string text = "0" + a.integer + "." + a.fraction + "0e";
    if (a.exponentNegative)
        text += '-';
    text += a.exponent.empty() ? std::string("0") : a.exponent;
    errno = 0;
    const Extended magnitude = std::strtold(text.c_str(), nullptr);
    return a.negative ? -magnitude : magnitude;
}

// "-"? digits (no leading zero) separator exactly `decimals` digits (none and no separator for
// 0), no "-" before a zero; `maxInteger` digits at most before the separator.
bool plainForm(std::string_view t, std::string_view separator, int decimals, std::size_t maxInteger)
{
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == '-';
    if (negative)
        ++i;
    const std::size_t integerStart = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    const std::size_t integerLength = i - integerStart;
    if (integerLength == 0 || integerLength > maxInteger)
        return false;
    if (integerLength > 1 && t[integerStart] == '0')
        return false;
    bool nonZero
        = t.substr(integerStart, integerLength).find_first_not_of('0') != std::string::npos;
    if (decimals > 0) {
        if (t.substr(i, separator.size()) != separator)
            return false;
        i += separator.size();
        if (t.size() - i != std::size_t(decimals))
            return false;
        for (; i < t.size(); ++i) {
            if (!isDigit(t[i]))
                return false;
            nonZero = nonZero || t[i] != '0';
        }
    }
    return i == t.size() && (!negative || nonZero);
}

// "-"? d (separator digits, the last not 0)? "E" "-"? exponent without leading zeros, at
// least `minExponent`.
bool exponentForm(std::string_view t, std::string_view separator, long minExponent)
{
    std::size_t i = 0;
    if (!t.empty() && t[0] == '-')
        ++i;
    if (i >= t.size() || t[i] < '1' || t[i] > '9')
        return false;
    ++i;
    if (t.substr(i, separator.size()) == separator) {
        i += separator.size();
        const std::size_t start = i;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        if (i == start || t[i - 1] == '0')
            return false;
    }
    if (i >= t.size() || t[i] != 'E')
        return false;
    ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (negative)
        ++i;
    const std::size_t start = i;
    while (i < t.size() && isDigit(t[i]))
        ++i;
    if (i != t.size() || i == start || (t[start] == '0' && i - start > 1) || i - start > 5)
        return false;
    const long exponent = std::strtol(std::string(t.substr(start)).c_str(), nullptr, 10);
    return !negative && exponent >= minExponent;
}

Extended readBack(const std::string &formatted, std::string_view separator, std::string_view text,
    const char *what)
{
    try {
        return metrilo::ParseDecimal(formatted, separator);
    } catch (const std::exception &e) {
        fail(std::string(what) + " '" + formatted + "' does not read back: " + e.what(), text,
            separator);
    }
}

void checkFormatting(
    Extended value, int decimals, std::string_view separator, std::string_view text)
{
    const std::string precise = metrilo::FormatFixed(value, 18, 3, separator);
    if (!plainForm(precise, separator, 3, 18) && !exponentForm(precise, separator, 18))
        fail("FormatFixed(v, 18, 3) '" + precise + "' is of no form", text, separator);
    readBack(precise, separator, text, "FormatFixed(v, 18, 3)");

    const std::string shown = metrilo::FormatFixed(value, 7, 3, separator);
    if (!plainForm(shown, separator, 3, 7) && !exponentForm(shown, separator, 7))
        fail("FormatFixed(v, 7, 3) '" + shown + "' is of no form", text, separator);
    const Extended back = readBack(shown, separator, text, "FormatFixed(v, 7, 3)");
    // Seven significant digits or three decimals, whichever is coarser; a little slack for the
    // eighteen-digit step before the cut.
    const Extended tolerance
        = (0.0005L + 5e-7L * std::fabs(value)) * (1 + 1e-12L) + std::fabs(value) * 1e-17L;
    if (!(std::fabs(back - value) <= tolerance))
        fail("FormatFixed(v, 7, 3) '" + shown + "' reads back too far from v", text, separator);

    if (std::fabs(value) > Extended(DBL_MAX))
        return;
    const double asDouble = static_cast<double>(value);
    const std::string edit = metrilo::FormatDecimals(asDouble, decimals, separator);
    if (!plainForm(edit, separator, decimals, std::string::npos))
        fail("FormatDecimals(v, " + std::to_string(decimals) + ") '" + edit + "' is of no form",
            text, separator);
    const Extended editBack = readBack(edit, separator, text, "FormatDecimals");
    const Extended editTolerance
        = 0.5L * std::pow(10.0L, -decimals) * (1 + 1e-12L) + std::fabs(asDouble) * 2.3e-16L;
    if (!(std::fabs(editBack - asDouble) <= editTolerance))
        fail("FormatDecimals '" + edit + "' reads back too far from v", text, separator);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr std::string_view kSeparators[] = { ",", ".", "\xC2\xB7" };
    const std::string_view separator = kSeparators[data[0] % 3];
    const int decimals = (data[0] / 3) % 10;
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);

    const Accepted accepted = accept(text, separator);
    Extended value = 0;
    try {
        value = metrilo::ParseDecimal(text, separator);
    } catch (const metrilo::ConversionError &e) {
        std::string expected = "'" + std::string(text) + "' ist kein gültiger Gleitkommawert";
        // what() ends at the first NUL of a text that holds one.
        expected = expected.substr(0, expected.find('\0'));
        if (e.what() != expected)
            fail(std::string("wrong message: ") + e.what(), text, separator);
        if (accepted.ok && std::isfinite(reference(accepted)))
            fail("a text of the accepted form within range is refused", text, separator);
        return 0;
    } catch (const std::exception &e) {
        fail(std::string("other exception: ") + e.what(), text, separator);
    }

    if (!accepted.ok)
        fail("a text outside the accepted form is read", text, separator);
    if (!std::isfinite(value))
        fail("the value read is not finite", text, separator);
    const Extended expected = reference(accepted);
    if (!std::isfinite(expected))
        fail("a text beyond the extended range is read", text, separator);
    if (std::fpclassify(expected) == FP_NORMAL) {
        if (value != expected)
            fail("the value differs from the correctly rounded one", text, separator);
    } else if (value != 0 && value != expected) {
        fail("a value below the normal range reads as neither zero nor itself", text, separator);
    }
    if (value != 0 && std::signbit(value) != accepted.negative)
        fail("the sign is lost", text, separator);

    checkFormatting(value, decimals, separator, text);
    return 0;
}
