// SPDX-License-Identifier: MIT
// The LED display and the numeric edit round alike: one table of values run through both, the
// display's digits checked against the edit's text for the same value and decimals.
#include "core/leddigits.h"
#include "core/numbertext.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace metrilo;

namespace {

struct RoundingCase
{
    const char *name;
    double value;
    int decimals;
    const char *editText; // with "." as the separator
    const char *ledDigits; // on a four-digit display
    int pointAfter;
};

void PrintTo(const RoundingCase &c, std::ostream *os)
{
    *os << c.name;
}

// What a four-digit display shows of an edit's text: the sign and the separator taken out,
// left-filled with zeros, the first four digits, the point after the last integer digit.
LedDigits shownOnFourDigits(std::string text)
{
    if (!text.empty() && text.front() == '-')
        text.erase(0, 1);
    const std::size_t separator = text.find('.');
    const std::size_t integerDigits = separator == std::string::npos ? text.size() : separator;
    if (separator != std::string::npos)
        text.erase(separator, 1);
    const std::size_t padding = text.size() < 4 ? 4 - text.size() : 0;
    LedDigits shown;
    shown.digits = std::string(padding, '0') + text.substr(0, 4 - padding);
    const std::size_t lastIntegerDigit = padding + integerDigits - 1;
    if (separator != std::string::npos && lastIntegerDigit < 4)
        shown.pointAfter = static_cast<int>(lastIntegerDigit);
    return shown;
}

class DisplayAndEditRoundAlike : public ::testing::TestWithParam<RoundingCase>
{
};

TEST_P(DisplayAndEditRoundAlike, editTextAndDisplayDigits)
{
    const RoundingCase &c = GetParam();
    const std::string text = FormatDecimals(c.value, c.decimals, ".");
    const LedDigits led = LedDigitsFor(c.value, 4, c.decimals);
    EXPECT_EQ(text, c.editText);
    EXPECT_EQ(led.digits, c.ledDigits);
    EXPECT_EQ(led.pointAfter, c.pointAfter);

    // The display shows the edit's own text for the value, whatever the value.
    const LedDigits fromText = shownOnFourDigits(text);
    EXPECT_EQ(led.digits, fromText.digits);
    EXPECT_EQ(led.pointAfter, fromText.pointAfter);
}

INSTANTIATE_TEST_SUITE_P(Values, DisplayAndEditRoundAlike,
    ::testing::Values(RoundingCase { "zero", 0.0, 1, "0.0", "0000", 2 },
        RoundingCase { "below_half_cut", 0.04, 1, "0.0", "0000", 2 },
        RoundingCase { "negative_below_half_has_no_sign", -0.04, 1, "0.0", "0000", 2 },
        RoundingCase { "half_of_first_decimal", 0.05, 1, "0.1", "0001", 2 },
        // 0.15 is held as 0.1499999999999999944...: its written digits decide, as typed.
        RoundingCase { "written_half_held_below", 0.15, 1, "0.2", "0002", 2 },
        RoundingCase { "exact_binary_half", 2.25, 1, "2.3", "0023", 2 },
        RoundingCase { "tempo_ending_in_5", 118.35, 1, "118.4", "1184", 2 },
        RoundingCase { "tempo_ending_in_25", 118.25, 1, "118.3", "1183", 2 },
        RoundingCase { "negative_ending_in_5", -118.35, 1, "-118.4", "1184", 2 },
        RoundingCase { "9.95_carries_to_ten", 9.95, 1, "10.0", "0100", 2 },
        RoundingCase { "99.95_carries_to_hundred", 99.95, 1, "100.0", "1000", 2 },
        RoundingCase { "999.9_stays", 999.9, 1, "999.9", "9999", 2 },
        RoundingCase { "999.94_below_thousand", 999.94, 1, "999.9", "9999", 2 },
        RoundingCase { "999.95_carries_to_thousand", 999.95, 1, "1000.0", "1000", 3 },
        RoundingCase { "thousand", 1000.0, 1, "1000.0", "1000", 3 },
        RoundingCase { "four_integer_digits", 1234.56, 1, "1234.6", "1234", 3 },
        RoundingCase { "9999.94_below_ten_thousand", 9999.94, 1, "9999.9", "9999", 3 },
        RoundingCase { "9999.95_carries_to_ten_thousand", 9999.95, 1, "10000.0", "1000", -1 },
        RoundingCase { "ten_thousand", 10000.0, 1, "10000.0", "1000", -1 },
        RoundingCase { "five_integer_digits", 12345.65, 1, "12345.7", "1234", -1 },
        RoundingCase { "two_decimals_2.675", 2.675, 2, "2.68", "0268", 1 },
        RoundingCase { "two_decimals_1.005", 1.005, 2, "1.01", "0101", 1 },
        RoundingCase { "two_decimals_9.995", 9.995, 2, "10.00", "1000", 1 },
        RoundingCase { "two_decimals_99.995", 99.995, 2, "100.00", "1000", 2 },
        RoundingCase { "no_decimals_half", 0.5, 0, "1", "0001", -1 },
        RoundingCase { "no_decimals_999.5", 999.5, 0, "1000", "1000", -1 },
        RoundingCase { "three_decimals_half", 0.0005, 3, "0.001", "0001", 0 }),
    [](const ::testing::TestParamInfo<RoundingCase> &info) {
        std::string name = info.param.name;
        for (char &c : name) {
            if (c == '.')
                c = '_';
        }
        return name;
    });

} // namespace
