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
        RoundingCase { "belowHalfCut", 0.04, 1, "0.0", "0000", 2 },
        RoundingCase { "negativeBelowHalfHasNoSign", -0.04, 1, "0.0", "0000", 2 },
        RoundingCase { "halfOfFirstDecimal", 0.05, 1, "0.1", "0001", 2 },
        // 0.15 is held as 0.1499999999999999944...: its written digits decide, as typed.
        RoundingCase { "writtenHalfHeldBelow", 0.15, 1, "0.2", "0002", 2 },
        RoundingCase { "exactBinaryHalf", 2.25, 1, "2.3", "0023", 2 },
        RoundingCase { "tempoEndingIn5", 118.35, 1, "118.4", "1184", 2 },
        RoundingCase { "tempoEndingIn25", 118.25, 1, "118.3", "1183", 2 },
        RoundingCase { "negativeEndingIn5", -118.35, 1, "-118.4", "1184", 2 },
        RoundingCase { "9_95CarriesToTen", 9.95, 1, "10.0", "0100", 2 },
        RoundingCase { "99_95CarriesToHundred", 99.95, 1, "100.0", "1000", 2 },
        RoundingCase { "999_9Stays", 999.9, 1, "999.9", "9999", 2 },
        RoundingCase { "999_94BelowThousand", 999.94, 1, "999.9", "9999", 2 },
        RoundingCase { "999_95CarriesToThousand", 999.95, 1, "1000.0", "1000", 3 },
        RoundingCase { "thousand", 1000.0, 1, "1000.0", "1000", 3 },
        RoundingCase { "fourIntegerDigits", 1234.56, 1, "1234.6", "1234", 3 },
        RoundingCase { "9999_94BelowTenThousand", 9999.94, 1, "9999.9", "9999", 3 },
        RoundingCase { "9999_95CarriesToTenThousand", 9999.95, 1, "10000.0", "1000", -1 },
        RoundingCase { "tenThousand", 10000.0, 1, "10000.0", "1000", -1 },
        RoundingCase { "fiveIntegerDigits", 12345.65, 1, "12345.7", "1234", -1 },
        RoundingCase { "twoDecimals2_675", 2.675, 2, "2.68", "0268", 1 },
        RoundingCase { "twoDecimals1_005", 1.005, 2, "1.01", "0101", 1 },
        RoundingCase { "twoDecimals9_995", 9.995, 2, "10.00", "1000", 1 },
        RoundingCase { "twoDecimals99_995", 99.995, 2, "100.00", "1000", 2 },
        RoundingCase { "noDecimalsHalf", 0.5, 0, "1", "0001", -1 },
        RoundingCase { "noDecimals999_5", 999.5, 0, "1000", "1000", -1 },
        RoundingCase { "threeDecimalsHalf", 0.0005, 3, "0.001", "0001", 0 }),
    [](const ::testing::TestParamInfo<RoundingCase> &info) { return info.param.name; });

} // namespace
