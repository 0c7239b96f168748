// SPDX-License-Identifier: MIT
#include "core/decimaldigits.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace metrilo::detail {

namespace {

// Splits to_chars' scientific text "d.ddde+XX" (or "de+XX") into digits and exponent.
DecimalDigits fromScientific(std::string_view text)
{
    DecimalDigits number;
    const std::size_t e = text.find('e');
    // Only digits are kept, so the point drops out: "1.25e+02" gives "125".
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9')
            number.digits.push_back(c);
    }
    int exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view exponentText = text.substr(e + 1);
        // from_chars reads a leading minus but not a plus. Left in place, "+02" would fail to
        // parse and the exponent would stay 0.
        if (!exponentText.empty() && exponentText.front() == '+')
            exponentText.remove_prefix(1);
        std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    }
    // Scientific text has one digit before the point and DecimalDigits has none, so the exponent
    // goes up by one: "1.25e+02" becomes 0.125 x 10^3.
    number.exponent = exponent + 1;
    // Zero arrives as nothing but zeros, so no last digit is found and the empty form with
    // exponent 0 results.
    const std::size_t last = number.digits.find_last_not_of('0');
    if (last == std::string::npos)
        number = {};
    else
        number.digits.resize(last + 1);
    return number;
}

template <typename Convert>
DecimalDigits convert(Convert toChars)
{
    // Room for 18 digits, a point, a sign and the exponent. to_chars writes no terminator, so the
    // length comes from the returned pointer.
    char buffer[64];
    const std::to_chars_result result = toChars(buffer, buffer + sizeof buffer);
    if (result.ec != std::errc())
        return {};
    return fromScientific(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

} // namespace

DecimalDigits EighteenDigits(Extended magnitude)
{
    // The precision counts digits after the point: 17 there and one before it make 18.
    return convert([magnitude](char *first, char *last) {
        return std::to_chars(first, last, magnitude, std::chars_format::scientific, 17);
    });
}

DecimalDigits ShortestDigits(double magnitude)
{
    // Without a precision, to_chars picks the fewest digits that read back to the same double.
    return convert([magnitude](char *first, char *last) {
        return std::to_chars(first, last, magnitude, std::chars_format::scientific);
    });
}

void CutHalfUp(DecimalDigits &number, long long keep)
{
    if (number.digits.empty())
        return;
    // The cut lies at least one place above the first digit, so the value is below a tenth of the
    // last kept unit and cannot round up: 0.04 to whole numbers has exponent -1 and keep -1.
    if (keep < 0) {
        number = {};
        return;
    }
    // With 2.675 (digits "2675", exponent 1) and keep 3, the next digit is 5, so "267" becomes
    // "268". If keep reaches past the digits, there is nothing to round.
    if (static_cast<std::size_t>(keep) < number.digits.size()) {
        const bool roundUp = number.digits[static_cast<std::size_t>(keep)] >= '5';
        number.digits.resize(static_cast<std::size_t>(keep));
        if (roundUp) {
            std::size_t i = number.digits.size();
            while (i > 0 && number.digits[i - 1] == '9') {
                number.digits[i - 1] = '0';
                --i;
            }
            // Either every kept digit was a 9 or none was kept. 9.96 to one decimal goes from "99"
            // to "1" with exponent 2, which is 10; 0.6 to no decimals goes from "" to "1" with
            // exponent 1, which is 1.
            if (i == 0) {
                number.digits.assign(1, '1');
                ++number.exponent;
            } else {
                ++number.digits[i - 1];
            }
        }
    }
    // Cutting can expose zeros, as "102" cut to "10" does, and the form without trailing zeros has
    // to be restored.
    const std::size_t last = number.digits.find_last_not_of('0');
    if (last == std::string::npos)
        number = {};
    else
        number.digits.resize(last + 1);
}

DecimalDigits RoundToDecimals(DecimalDigits number, int decimals)
{
    // The exponent counts the digits before the point, so adding the decimals gives the digits to
    // keep. The sum is made in long long so that it cannot overflow an int.
    CutHalfUp(number, static_cast<long long>(number.exponent) + std::max(decimals, 0));
    return number;
}

FixedDigits ToFixedDigits(const DecimalDigits &number, int decimals)
{
    const std::string &digits = number.digits;
    const long long exponent = digits.empty() ? 0 : number.exponent;
    const auto fraction = static_cast<std::size_t>(std::max(decimals, 0));

    FixedDigits fixed;
    if (exponent <= 0) {
        fixed.digits.push_back('0');
    } else {
        // A value can have more integer digits than stored ones: 1200 is "12" with exponent 4, and
        // the resize supplies the last two zeros.
        fixed.integerDigits = static_cast<std::size_t>(exponent);
        fixed.digits.append(digits, 0, std::min(fixed.integerDigits, digits.size()));
        fixed.digits.resize(fixed.integerDigits, '0');
    }
    // Decimals: first -exponent zeros when the value is below 0.1, then the digits after the
    // integer ones, then zeros up to the count.
    std::string decimalsText;
    if (exponent < 0)
        decimalsText.append(std::min(static_cast<std::size_t>(-exponent), fraction), '0');
    // The check keeps the start position inside the string, since append throws beyond its end.
    // For 0.05 with two decimals, one zero and then "5" give "05".
    if (exponent < static_cast<long long>(digits.size()))
        decimalsText.append(digits, static_cast<std::size_t>(std::max(exponent, 0LL)));
    // This resize can also shorten, and it does so without rounding, so the number must already be
    // cut to the same decimals.
    decimalsText.resize(fraction, '0');
    fixed.digits.append(decimalsText);
    return fixed;
}

} // namespace metrilo::detail
