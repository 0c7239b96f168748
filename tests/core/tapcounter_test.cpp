// SPDX-License-Identifier: MIT
#include "core/tapcounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

using namespace metrilo;
using Outcome = TapCounter::Outcome;

namespace {

constexpr bool kCtrl = true;
constexpr bool kTap = false;

// One tap (or Ctrl tap) and the full state the counter must be in after it.
struct Step
{
    // Selects the call made for the step: kCtrl runs reset(), kTap runs tap(tick).
    bool ctrl;
    std::uint32_t tick; // not read for a Ctrl tap
    Outcome outcome;
    // Holds a tempo only when the outcome is Reading; the rows expect 0 for the other outcomes.
    Extended reading;
    // A time-out leaves 1 here, not 0, because the late tap itself opens the new series.
    std::int32_t count;
    // Stays 0 until the first tap, even when the creation tick is another number, and survives a
    // reset until the next first tap replaces it.
    std::uint32_t firstTick;
    // The first tap of a series does not move this tick. It still holds the creation tick, or the
    // last counted tap before a reset, and the second tap's time-out is judged against it. A tap
    // that times out sets both ticks to itself.
    std::uint32_t lastTick;
};

struct Script
{
    const char *name;
    // Stands in as the last tap tick until a second tap is counted or a tap times out, so it
    // decides whether the second tap of the first series is in time.
    std::uint32_t creationTick;
    std::vector<Step> steps;
};

void PrintTo(const Script &s, std::ostream *os)
{
    *os << s.name;
}

class TapScript : public ::testing::TestWithParam<Script>
{
};

// Plays the steps on one counter, so each step starts from the state the step before it left.
// After each call the outcome, the reading and the three state values are all checked, which also
// proves that an ignored tap or a reset leaves the ticks alone.
TEST_P(TapScript, eachTapLeavesTheCounterAsTheRuleSays)
{
    const Script &script = GetParam();
    TapCounter counter(script.creationTick);
    EXPECT_EQ(counter.tapCount(), 0);
    EXPECT_EQ(counter.lastTapTick(), script.creationTick);

    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step &step = script.steps[i];
        // The checks below share their source lines across all steps, so the trace is what tells
        // which step failed. For a Ctrl step the tick shown is only a filler.
        SCOPED_TRACE(::testing::Message() << "step " << i << " tick " << step.tick);
        const TapCounter::Result result = step.ctrl ? counter.reset() : counter.tap(step.tick);
        EXPECT_EQ(result.outcome, step.outcome);
        EXPECT_EQ(result.reading, step.reading);
        EXPECT_EQ(counter.tapCount(), step.count);
        EXPECT_EQ(counter.firstTapTick(), step.firstTick);
        EXPECT_EQ(counter.lastTapTick(), step.lastTick);
    }
}

// kNearWrap + 1000 still lies 24 ms below the wrap, while kNearWrap + 2000 wraps to 976. A
// time-out test that compared a tick with last + 2000 would therefore reject kNearWrap + 500;
// subtracting the unsigned ticks first gives the right 500.
constexpr std::uint32_t kNearWrap = 0xFFFFFC00u; // 1024 ms before the tick counter wraps

// A reading is 60000 x (count - 1) / (last - first), so taps at 0, 500 and 2500 give 120000 / 2500
// = 48. An interval of 2000 ms continues the series and 2001 starts a new one. The time-out is
// decided before the same-tick rule: with creation tick 0, a second tap on 0xFFFFFFF0 times out
// instead of being ignored, because the last tick is still 0. From there a tap at 1984 is 16 +
// 1984 = 2000 ms later and still counts.
INSTANTIATE_TEST_SUITE_P(Series, TapScript,
    ::testing::Values(
        // Taps 500 ms apart read 120.0 from the second tap on.
        Script { "steadyTapsRead120FromSecondTap", 0,
            { { kTap, 1000, Outcome::FirstTap, 0, 1, 1000, 0 },
                { kTap, 1500, Outcome::Reading, 120, 2, 1000, 1500 },
                { kTap, 2000, Outcome::Reading, 120, 3, 1000, 2000 },
                { kTap, 2500, Outcome::Reading, 120, 4, 1000, 2500 } } },
        // (3 x 60000) / (1100 + 550) = 1200 / 11.
        Script { "unevenTapsReadMeanInterval", 0,
            { { kTap, 100, Outcome::FirstTap, 0, 1, 100, 0 },
                { kTap, 600, Outcome::Reading, 120, 2, 100, 600 },
                { kTap, 1200, Outcome::Reading, 1200.0L / 11, 3, 100, 1200 } } },
        Script { "tapExactly2000AfterLastContinues", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 500, Outcome::Reading, 120, 2, 0, 500 },
                { kTap, 2500, Outcome::Reading, 48, 3, 0, 2500 } } },
        Script { "tap2001AfterLastTimesOut", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 500, Outcome::Reading, 120, 2, 0, 500 },
                { kTap, 2501, Outcome::TimedOut, 0, 1, 2501, 2501 },
                { kTap, 3001, Outcome::Reading, 120, 2, 2501, 3001 } } },
        Script { "timeOutThenTap2000LaterReads30", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 5000, Outcome::TimedOut, 0, 1, 5000, 5000 },
                { kTap, 7000, Outcome::Reading, 30, 2, 5000, 7000 } } },
        Script { "timeOutThenTap50LaterReads1200", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 5000, Outcome::TimedOut, 0, 1, 5000, 5000 },
                { kTap, 5050, Outcome::Reading, 1200, 2, 5000, 5050 } } },
        // The second tap is judged against the window's creation tick.
        Script { "firstSeriesLongAfterCreationReadsFromThirdTap", 100,
            { { kTap, 5000, Outcome::FirstTap, 0, 1, 5000, 100 },
                { kTap, 5500, Outcome::TimedOut, 0, 1, 5500, 5500 },
                { kTap, 6000, Outcome::Reading, 120, 2, 5500, 6000 } } },
        Script { "firstSeriesSoonAfterCreationReadsFromSecondTap", 100,
            { { kTap, 1000, Outcome::FirstTap, 0, 1, 1000, 100 },
                { kTap, 1500, Outcome::Reading, 120, 2, 1000, 1500 } } },
        // Ctrl: count 0, display 0, both ticks kept; the next series measures from its own
        // first tap but is judged against the last counted tap before the reset.
        Script { "ctrlResetThenTwoTapsReadFromFirstTapAfterReset", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 500, Outcome::Reading, 120, 2, 0, 500 },
                { kCtrl, 0, Outcome::Reset, 0, 0, 0, 500 },
                { kTap, 800, Outcome::FirstTap, 0, 1, 800, 500 },
                { kTap, 1300, Outcome::Reading, 120, 2, 800, 1300 } } },
        Script { "ctrlResetThenLatePairTimesOutFirst", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 500, Outcome::Reading, 120, 2, 0, 500 },
                { kCtrl, 0, Outcome::Reset, 0, 0, 0, 500 },
                { kTap, 2000, Outcome::FirstTap, 0, 1, 2000, 500 },
                { kTap, 2600, Outcome::TimedOut, 0, 1, 2600, 2600 },
                { kTap, 3100, Outcome::Reading, 120, 2, 2600, 3100 } } },
        Script { "ctrlResetOnEmptyCounterKeepsCreationTick", 42,
            { { kCtrl, 0, Outcome::Reset, 0, 0, 0, 42 },
                { kTap, 1000, Outcome::FirstTap, 0, 1, 1000, 42 } } },
        // Ticks wrap after 2^32 ms; intervals across the wrap are still exact.
        Script { "tapsAcrossTickWrapRead120", kNearWrap,
            { { kTap, 0xFFFFFF00u, Outcome::FirstTap, 0, 1, 0xFFFFFF00u, kNearWrap },
                { kTap, 244, Outcome::Reading, 120, 2, 0xFFFFFF00u, 244 },
                { kTap, 744, Outcome::Reading, 120, 3, 0xFFFFFF00u, 744 },
                { kTap, 2745, Outcome::TimedOut, 0, 1, 2745, 2745 } } },
        // Last tap + 2000 wraps although the taps themselves do not.
        Script { "timeoutLimitPastWrapDoesNotTimeOutEarly", 0,
            { { kTap, kNearWrap - 500, Outcome::FirstTap, 0, 1, kNearWrap - 500, 0 },
                { kTap, kNearWrap, Outcome::TimedOut, 0, 1, kNearWrap, kNearWrap },
                { kTap, kNearWrap + 500, Outcome::Reading, 120, 2, kNearWrap, kNearWrap + 500 },
                { kTap, kNearWrap + 1000, Outcome::Reading, 120, 3, kNearWrap,
                    kNearWrap + 1000 } } },
        Script { "exactly2000AcrossWrapContinues", 0,
            { { kTap, 0xFFFFFFF0u, Outcome::FirstTap, 0, 1, 0xFFFFFFF0u, 0 },
                { kTap, 0xFFFFFFF0u, Outcome::TimedOut, 0, 1, 0xFFFFFFF0u, 0xFFFFFFF0u },
                { kTap, 1984, Outcome::Reading, 30, 2, 0xFFFFFFF0u, 1984 } } },
        Script { "tap2001AcrossWrapTimesOut", 0,
            { { kTap, 0xFFFFFFF0u, Outcome::FirstTap, 0, 1, 0xFFFFFFF0u, 0 },
                { kTap, 0xFFFFFFF0u, Outcome::TimedOut, 0, 1, 0xFFFFFFF0u, 0xFFFFFFF0u },
                { kTap, 1985, Outcome::TimedOut, 0, 1, 1985, 1985 },
                { kTap, 3985, Outcome::Reading, 30, 2, 1985, 3985 } } },
        // Taps on one tick have no tempo: the tap is not counted and nothing changes.
        Script { "tapOnSameTickAsFirstIsIgnored", 0,
            { { kTap, 100, Outcome::FirstTap, 0, 1, 100, 0 },
                { kTap, 100, Outcome::Ignored, 0, 1, 100, 0 },
                { kTap, 100, Outcome::Ignored, 0, 1, 100, 0 },
                { kTap, 600, Outcome::Reading, 120, 2, 100, 600 } } },
        Script { "timeOutTapThenSameTickIsIgnored", 0,
            { { kTap, 0, Outcome::FirstTap, 0, 1, 0, 0 },
                { kTap, 3000, Outcome::TimedOut, 0, 1, 3000, 3000 },
                { kTap, 3000, Outcome::Ignored, 0, 1, 3000, 3000 },
                { kTap, 3500, Outcome::Reading, 120, 2, 3000, 3500 } } }),
    [](const ::testing::TestParamInfo<Script> &info) { return info.param.name; });

// The intervals 400, 600 and 700 add up to 1700 ms, so the mean tempo is 180000 / 1700, about
// 105.88. Only the first and last taps matter for the result, not how the taps between them are
// spread.
TEST(TapCounter, readingEqualsTempoOfMeanInterval)
{
    // 60000 x (n - 1) / elapsed for uneven taps; the two forms agree to rounding.
    TapCounter counter(0);
    counter.tap(0);
    counter.tap(400);
    counter.tap(1000);
    const TapCounter::Result result = counter.tap(1700);
    // An assertion that ends the test, since the reading has no meaning to compare under another
    // outcome.
    ASSERT_EQ(result.outcome, Outcome::Reading);
    // The reading is rounded from the extended type to double, while the expected value is
    // computed in double throughout, so the last bits may differ.
    EXPECT_NEAR(static_cast<double>(result.reading), 60000.0 * 3 / 1700, 1e-12);
}

// The last tap is at 39999 x 10 = 399990 ms, and 39999 x 60000 = 2399940000 is above the signed
// 32-bit limit of 2147483647. Divided by 399990 it gives exactly 6000, so a wrapped product would
// show at once.
TEST(TapCounter, longSeriesDoesNotOverflowTheTapProduct)
{
    // 40000 taps: 40000 x 60000 exceeds 32 bits.
    TapCounter counter(0);
    // Starts with an outcome the final assertion rejects, so the test can pass only with a result
    // that came from a tap.
    TapCounter::Result result { Outcome::Reset };
    for (std::uint32_t i = 0; i < 40000; ++i)
        result = counter.tap(i * 10);
    EXPECT_EQ(counter.tapCount(), 40000);
    ASSERT_EQ(result.outcome, Outcome::Reading);
    EXPECT_EQ(result.reading, 6000);
}

// No counted interval is longer than 2000 ms, so the mean cannot be longer either, and 60000 /
// 2000 = 30 is the lowest tempo a series can give. Every tap here uses that longest interval.
TEST(TapCounter, noReadingIsBelowThirty)
{
    TapCounter counter(0);
    counter.tap(0);
    // Starts at 2000 because the tap at 0 opened the series; each pass must continue it and never
    // time out.
    for (std::uint32_t t = 2000; t <= 20000; t += 2000) {
        const TapCounter::Result result = counter.tap(t);
        ASSERT_EQ(result.outcome, Outcome::Reading);
        EXPECT_GE(result.reading, 30);
    }
}

struct AdjustCase
{
    const char *name;
    // May lie outside 0 to 999.9, because a tapped reading can be higher: taps 50 ms apart read
    // 1200.
    double tempo;
    bool up;
    double expected;
};

void PrintTo(const AdjustCase &c, std::ostream *os)
{
    *os << c.name;
}

class Adjust : public ::testing::TestWithParam<AdjustCase>
{
};

TEST_P(Adjust, stepsByOneTenthWithinBounds)
{
    const AdjustCase &c = GetParam();
    // Allows a few units in the last place, since 999.9 - 0.1 in binary need not be the double
    // nearest to 999.8.
    EXPECT_DOUBLE_EQ(AdjustTempo(c.tempo, c.up), c.expected);
}

// The step comes first and the limits are applied to its result: 999.85 + 0.1 = 999.95 becomes
// 999.9, and 0.05 - 0.1 becomes 0. From 1200 even a step down lands on 999.9, as 1199.9 is still
// above the top.
INSTANTIATE_TEST_SUITE_P(Arrows, Adjust,
    ::testing::Values(AdjustCase { "upAtTopStays", 999.9, true, 999.9 },
        AdjustCase { "downFromTop", 999.9, false, 999.8 },
        AdjustCase { "downAtZeroStays", 0, false, 0 }, AdjustCase { "upFromZero", 0, true, 0.1 },
        AdjustCase { "downToZero", 0.1, false, 0 },
        AdjustCase { "downFromHairAboveZero", 0.05, false, 0 },
        AdjustCase { "upJustBelowTopReachesTop", 999.85, true, 999.9 },
        AdjustCase { "readingAboveTopDropsToTopOnUp", 1200, true, 999.9 },
        AdjustCase { "readingAboveTopDropsToTopOnDown", 1200, false, 999.9 },
        AdjustCase { "upFromReading", 120, true, 120.1 },
        AdjustCase { "downFromReading", 118.33333333333333, false, 118.23333333333333 }),
    [](const ::testing::TestParamInfo<AdjustCase> &info) { return info.param.name; });

// The table above compares with a tolerance, so it would accept a bound that is off by a bit.
// These checks use exact equality for the values at the limits.
TEST(AdjustTempo, boundsAreExactAndInclusive)
{
    EXPECT_EQ(AdjustTempo(999.9, true), 999.9);
    EXPECT_EQ(AdjustTempo(0, false), 0.0);
    // Negative zero compares equal to 0.0, so the line above cannot tell them apart; only the sign
    // bit can.
    EXPECT_FALSE(std::signbit(AdjustTempo(0, false)));
    EXPECT_EQ(AdjustTempo(0.1, false), 0.0);
}

TEST(AdjustTempo, neverGivesNegativeOrNaN)
{
    EXPECT_EQ(AdjustTempo(-5, true), 0.0);
    // Comparisons with NaN are false, so a clamp that only replaces values found below 0 or above
    // 999.9 would let it through. The rule is that NaN becomes 0.
    EXPECT_EQ(AdjustTempo(std::numeric_limits<double>::quiet_NaN(), true), 0.0);
    // Infinity less 0.1 is still infinity, so the upper limit has to catch it.
    EXPECT_EQ(AdjustTempo(std::numeric_limits<double>::infinity(), false), 999.9);
}

// In double, three steps up reach 0.30000000000000004, and three steps down then leave about
// 2.8e-17. Code that uses the tempo must not take a tempo stepped down this way to be exactly
// zero.
TEST(AdjustTempo, repeatedStepsCanLeaveAHairAboveZero)
{
    // Binary tenths do not cancel exactly: three up, three down is not 0, but stays >= 0.
    double tempo = 0;
    for (int i = 0; i < 3; ++i)
        tempo = AdjustTempo(tempo, true);
    for (int i = 0; i < 3; ++i)
        tempo = AdjustTempo(tempo, false);
    EXPECT_GT(tempo, 0.0);
    EXPECT_LT(tempo, 1e-15);
    // One more step down goes below zero and is clamped, which removes the remainder.
    EXPECT_EQ(AdjustTempo(tempo, false), 0.0);
}

} // namespace
