// SPDX-License-Identifier: MIT
#include "core/leddigits.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

using namespace metrilo;

namespace {

// A value and what a display of four digits must show for it. The digits and the place of the
// point are kept apart.
struct LedCase
{
    const char *name;
    Extended value;
    const char *digits;
    // Zero-based index of the digit the point follows, or -1 for no point. 118.3 gives "1183" with
    // 2, 1200.0 gives "1200" with 3, and in 10000.0 the point lies beyond the four digits shown.
    int pointAfter;
};

void PrintTo(const LedCase &c, std::ostream *os)
{
    *os << c.name;
}

class FourDigitDisplay : public ::testing::TestWithParam<LedCase>
{
};

// The value is rounded to one decimal first, then filled with zeros on the left or cut on the
// right. So 999.95 carries to 1000.0 and shows "1000", while 123456.7 is simply cut to "1234".
TEST_P(FourDigitDisplay, showsFirstFourDigitsOfOneDecimalText)
{
    const LedCase &c = GetParam();
    const LedDigits shown = LedDigitsFor(c.value, 4, 1);
    EXPECT_EQ(shown.digits, c.digits);
    EXPECT_EQ(shown.pointAfter, c.pointAfter);
}

constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

// The double 9.95 is stored slightly below 9.95, yet must round up to 10.0. The largest value
// starts with 1189 because long doubles with a 15-bit exponent end near 1.1897e4932.
INSTANTIATE_TEST_SUITE_P(Values, FourDigitDisplay,
    ::testing::Values(LedCase { "zeroShowsZeroPointZero", 0, "0000", 2 },
        LedCase { "sixtyIsLeftFilled", 60, "0600", 2 }, LedCase { "thirty", 30, "0300", 2 },
        LedCase { "twoDecimalsCutToOne", 118.33L, "1183", 2 },
        LedCase { "tappedThirdShowsOneDecimal", 355.0L / 3, "1183", 2 },
        LedCase { "tappedElevenths", 1200.0L / 11, "1091", 2 },
        LedCase { "readingAboveThousandShowsPointLast", 1200, "1200", 3 },
        LedCase { "manualEntryAboveThousand", 1500, "1500", 3 },
        LedCase { "tenThousandHasNoPoint", 10000, "1000", -1 },
        LedCase { "longNumberShowsFirstFour", 123456.7L, "1234", -1 },
        LedCase { "halfRoundsUpIntoThousand", 999.95, "1000", 3 },
        LedCase { "extendedHalfRoundsUpIntoThousand", 999.95L, "1000", 3 },
        LedCase { "belowHalfStays", 999.94, "9999", 2 },
        LedCase { "halfRoundsUpIntoTenThousand", 9999.95L, "1000", -1 },
        LedCase { "adjustTop", 999.9, "9999", 2 }, LedCase { "oneTenth", 0.1, "0001", 2 },
        LedCase { "halfOfATenthRoundsAwayFromZero", 0.05, "0001", 2 },
        LedCase { "belowHalfOfATenthIsZero", 0.04, "0000", 2 },
        LedCase { "hairAboveZeroShowsZero", 2.7755575615628914e-17, "0000", 2 },
        // A double is rounded by its shortest digits, as the numeric edit writes it.
        LedCase { "typedHalfRoundsUpAsInTheEdit", 118.35, "1184", 2 },
        LedCase { "typedHalfCarries", 9.95, "0100", 2 },
        LedCase { "negativeShowsMagnitude", -118.33L, "1183", 2 },
        LedCase { "hugeShowsFirstFourDigits", 1e300L, "1000", -1 },
        LedCase { "largestExtended", std::numeric_limits<Extended>::max(), "1189", -1 },
        LedCase { "infinityShowsZero", kInf, "0000", 2 },
        LedCase { "negativeInfinityShowsZero", -kInf, "0000", 2 },
        LedCase { "notANumberShowsZero", std::numeric_limits<Extended>::quiet_NaN(), "0000", 2 }),
    [](const ::testing::TestParamInfo<LedCase> &info) { return info.param.name; });

TEST(LedDigitsFor, otherDigitCountsFollowTheSameRule)
{
    // 118.33 has five digits, so one zero fills the six places and moves the point to index 3.
    const LedDigits six = LedDigitsFor(118.33L, 6, 2);
    EXPECT_EQ(six.digits, "011833"); // 0118.33
    EXPECT_EQ(six.pointAfter, 3);

    const LedDigits wholeNumbers = LedDigitsFor(5.5L, 4, 0);
    EXPECT_EQ(wholeNumbers.digits, "0006");
    EXPECT_EQ(wholeNumbers.pointAfter, -1);

    // The half at the fourth decimal rounds up to 0.001, which fills the four digits exactly.
    const LedDigits threeDecimals = LedDigitsFor(0.0005L, 4, 3);
    EXPECT_EQ(threeDecimals.digits, "0001");
    EXPECT_EQ(threeDecimals.pointAfter, 0);
}

TEST(LedDigitsFor, absurdSizesAreBounded)
{
    EXPECT_EQ(LedDigitsFor(12, 0, 1).digits, "");
    EXPECT_EQ(LedDigitsFor(12, -3, 1).digits, "");
    // The digit count is capped at 64; taken literally, 1 << 30 would ask for a string of over a
    // billion characters.
    EXPECT_EQ(LedDigitsFor(12, 1 << 30, 1).digits.size(), 64u);
    // A huge decimal count must still leave the leading digits right: 1.5000... is cut to "1500"
    // with the point after the first digit.
    const LedDigits manyDecimals = LedDigitsFor(1.5L, 4, 1 << 30);
    EXPECT_EQ(manyDecimals.digits, "1500");
    EXPECT_EQ(manyDecimals.pointAfter, 0);
}

} // namespace
