// SPDX-License-Identifier: MIT
#include "core/metronomerule.h"
#include "core/tapcounter.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

using namespace metrilo;

namespace {

// Pins down how MetronomeInterval turns a tempo into whole milliseconds: 60000 / tempo, rounded
// half to even, of which the low 32 bits are kept. The table covers tempos that have an interval,
// including those whose count wraps. The single tests cover quotients that do not fit a signed
// 64-bit integer, which give an empty optional, and negative tempos and the thread's rounding
// mode.
struct IntervalCase
{
    const char *name;
    Extended tempo;
    std::uint32_t interval;
};

void PrintTo(const IntervalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Interval : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(Interval, isSixtyThousandOverTempoRoundedHalfToEven)
{
    const IntervalCase &c = GetParam();
    const std::optional<std::uint32_t> interval = MetronomeInterval(c.tempo);
    // Tells a missing interval from an interval of 0, which several cases expect, and guards the
    // dereference below.
    ASSERT_TRUE(interval.has_value());
    EXPECT_EQ(*interval, c.interval);
}

// The ties show the rule: 60000 / 64 = 937.5 goes up to the even 938, 60000 / 192 = 312.5 goes
// down to 312, and 2.5 and 1.5 both become 2. A count of 2^32 + 500 keeps only 500, and 2^62 has
// nothing in its low 32 bits.
INSTANTIATE_TEST_SUITE_P(Tempos, Interval,
    ::testing::Values(IntervalCase { "tempo30", 30, 2000 }, IntervalCase { "tempo70", 70, 857 },
        IntervalCase { "tempo120", 120, 500 }, IntervalCase { "tempo128HalfAndMoreUp", 128, 469 },
        IntervalCase { "tempo64HalfToEvenUp", 64, 938 },
        IntervalCase { "tempo192HalfToEvenDown", 192, 312 },
        IntervalCase { "tempo999point9", 999.9L, 60 }, IntervalCase { "tapReading1200", 1200, 50 },
        IntervalCase { "tappedThirdOf355", 355.0L / 3, 507 },
        IntervalCase { "tempo24000HalfDown", 24000, 2 },
        IntervalCase { "tempo40000HalfUp", 40000, 2 },
        IntervalCase { "tempoAbove120000RoundsToZero", 150000, 0 },
        IntervalCase { "slowTempoHalf", 0.5L, 120000 },
        // Only the low 32 bits of the 64-bit count are kept.
        IntervalCase { "periodOf2To32IsZero", std::ldexp(60000.0L, -32), 0 },
        IntervalCase { "periodAbove32BitsKeepsLowBits", 60000.0L / (4294967296.0L + 500), 500 },
        IntervalCase { "largestFittingPowerOfTwo", std::ldexp(60000.0L, -62), 0 },
        IntervalCase { "infiniteTempoIsZero", std::numeric_limits<Extended>::infinity(), 0 }),
    [](const ::testing::TestParamInfo<IntervalCase> &info) { return info.param.name; });

TEST(MetronomeInterval, quotientBeyondSixtyFourBitsHasNoInterval)
{
    EXPECT_FALSE(MetronomeInterval(1e-16L).has_value());
    // The limit lies between these two: 60000 / 6.5e-15 is about 9.23e18, just above 2^63 (about
    // 9.22e18), and 60000 / 6.6e-15 is about 9.09e18.
    EXPECT_FALSE(MetronomeInterval(6.5e-15L).has_value());
    EXPECT_TRUE(MetronomeInterval(6.6e-15L).has_value());
    EXPECT_FALSE(MetronomeInterval(std::ldexp(60000.0L, -63)).has_value()); // exactly 2^63
    EXPECT_FALSE(MetronomeInterval(-1e-16L).has_value());
}

TEST(MetronomeInterval, zeroAndNaNHaveNoInterval)
{
    EXPECT_FALSE(MetronomeInterval(0.0L).has_value());
    EXPECT_FALSE(MetronomeInterval(-0.0L).has_value());
    EXPECT_FALSE(MetronomeInterval(std::numeric_limits<Extended>::quiet_NaN()).has_value());
}

TEST(MetronomeInterval, negativeCountKeepsItsLowBits)
{
    // -2^63 still fits a 64-bit integer; -500 wraps to 2^32 - 500.
    EXPECT_EQ(MetronomeInterval(-std::ldexp(60000.0L, -63)), 0u);
    EXPECT_EQ(MetronomeInterval(-120), 4294966796u);
}

TEST(MetronomeInterval, hairAboveZeroLeftByAdjustStepsHasNoInterval)
{
    // Steps up and back down need not cancel exactly in a double. The assertion after the loops
    // makes sure that a positive remainder is left, since a plain zero would only repeat the test
    // above.
    double tempo = 0;
    for (int i = 0; i < 3; ++i)
        tempo = AdjustTempo(tempo, true);
    for (int i = 0; i < 3; ++i)
        tempo = AdjustTempo(tempo, false);
    ASSERT_GT(tempo, 0.0);
    EXPECT_FALSE(MetronomeInterval(tempo).has_value());
}

TEST(MetronomeInterval, roundingDoesNotFollowTheThreadRoundingMode)
{
    // The rounding mode belongs to the thread and would outlast this test, so it is saved here and
    // put back before the results are checked.
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Rounding upward would make 313 of 312.5, so this value shows whether the mode leaks in.
    // Under FE_DOWNWARD, 468.75 for tempo 128 does the same, as it would become 468.
    const std::optional<std::uint32_t> at192 = MetronomeInterval(192);
    const std::optional<std::uint32_t> at64 = MetronomeInterval(64);
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    const std::optional<std::uint32_t> at128 = MetronomeInterval(128);
    std::fesetround(saved);
    EXPECT_EQ(at192, 312u);
    EXPECT_EQ(at64, 938u);
    EXPECT_EQ(at128, 469u);
}

} // namespace
