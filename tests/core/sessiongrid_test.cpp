// SPDX-License-Identifier: MIT
#include "core/sessiongrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Checks the arithmetic that ties clock microseconds to session beats: tempo to beat length, time
// to beat and back, the next pulse or bar line, the distance from a bar line, and the fit of a
// loop to the session tempo. Tables of cases feed the parameterized tests, which hold one call
// each, and plain tests cover round trips and small sets of values. The timeline constants are
// shared, so the expected times in the tables depend on their reference points.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// 120 BPM with beat 0 (a bar line) one second after the clock's origin.
constexpr SessionTimeline kAt120 { 500'000, 1'000'000, 0.0 };
// 140 BPM as the session carries it, read at a time a quarter beat after beat 2.
constexpr SessionTimeline kAt140 { 428'571, 0, 2.25 };

struct TempoCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in its table; hence "pt" for a decimal point.
    const char *name;
    double bpm;
    // Expected value: 60,000,000 / bpm rounded to a whole number, or 0 where the tempo gives no
    // usable beat length.
    std::int64_t microsPerBeat;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failure would print the raw bytes of the case.
void PrintTo(const TempoCase &c, std::ostream *out)
{
    *out << c.name;
}

class SessionTempoTable : public ::testing::TestWithParam<TempoCase>
{
};

struct PulseCase
{
    const char *name;
    SessionTimeline timeline;
    std::int64_t from;
    // Bar length in quarter-note beats. Bar lines lie on its multiples counted from beat 0, not
    // from the timeline's reference beat.
    double quantum;
    double pulseBeats;
    double beat; // expected
    std::int64_t micros;
    // Counted from the bar line at or before the beat, also below zero: beat -3 in a four-beat bar
    // belongs to the bar starting at -4, so it is pulse 1.
    int pulseInBar;
};

void PrintTo(const PulseCase &c, std::ostream *out)
{
    *out << c.name;
}

class NextPulseTable : public ::testing::TestWithParam<PulseCase>
{
};

struct OffsetCase
{
    const char *name;
    std::int64_t micros;
    double quantum;
    // Signed: positive after the nearest bar line, negative before it.
    double milliseconds;
};

void PrintTo(const OffsetCase &c, std::ostream *out)
{
    *out << c.name;
}

class BarOffsetTable : public ::testing::TestWithParam<OffsetCase>
{
};

} // namespace

TEST_P(SessionTempoTable, carriesTempoAsWholeMicrosecondsPerBeat)
{
    const TempoCase &c = GetParam();
    EXPECT_EQ(MicrosPerBeat(c.bpm), c.microsPerBeat);
}

// At 1e-300 BPM a beat would last 6e307 us, far beyond a 64-bit integer, so the expected result is
// 0, as for the tempos that are not positive and finite.
INSTANTIATE_TEST_SUITE_P(SessionGrid, SessionTempoTable,
    ::testing::Values(TempoCase { "bpm120", 120, 500'000 },
        // 428,571.43 us
        TempoCase { "bpm140RoundsDown", 140, 428'571 },
        // 615,384.6 us
        TempoCase { "bpm97pt5RoundsUp", 97.5, 615'385 }, TempoCase { "bpm999", 999, 60'060 },
        TempoCase { "zero", 0, 0 }, TempoCase { "negative", -120, 0 },
        TempoCase { "notANumber", std::numeric_limits<double>::quiet_NaN(), 0 },
        TempoCase { "infinite", std::numeric_limits<double>::infinity(), 0 },
        TempoCase { "tooSlowForTheClock", 1e-300, 0 }),
    caseName<TempoCase>);

TEST(SessionGrid, tempoReadBackIsTheCarriedOne)
{
    EXPECT_DOUBLE_EQ(SessionTempo(500'000), 120.0);
    EXPECT_NEAR(SessionTempo(428'571), 140.00014000014, 1e-9);
    // 97.5 BPM is carried as 615,385 us, a little longer than the exact beat, so the tempo read
    // back is slightly lower than the one put in.
    EXPECT_NEAR(SessionTempo(MicrosPerBeat(97.5)), 97.49993906254, 1e-9);
    EXPECT_EQ(SessionTempo(0), 0.0);
    EXPECT_EQ(SessionTempo(-1), 0.0);
}

TEST_P(NextPulseTable, findsThePulseAtOrAfterTheTime)
{
    const PulseCase &c = GetParam();
    const GridPoint point = NextPulse(c.timeline, c.from, c.quantum, c.pulseBeats);
    EXPECT_NEAR(point.beat, c.beat, 1e-9);
    // Compared exactly, unlike the beat: the time is a whole number of microseconds, so a wrong
    // rounding shows up here.
    EXPECT_EQ(point.micros, c.micros);
    EXPECT_EQ(point.pulseInBar, c.pulseInBar);
}

// Worked case: -1,300,000 us is 2,300,000 us before beat 0, or beat -4.6. The next whole pulse is
// -4, at 1,000,000 - 4 x 500,000 = -1,000,000 us. Rounding towards zero in place of up or down
// would go unnoticed for some positive beats, which is why negative ones are listed too.
INSTANTIATE_TEST_SUITE_P(SessionGrid, NextPulseTable,
    ::testing::Values(PulseCase { "onTheBarLine", kAt120, 1'000'000, 4, 1, 0, 1'000'000, 0 },
        PulseCase { "oneMicrosecondAfterTheBarLine", kAt120, 1'000'001, 4, 1, 1, 1'500'000, 1 },
        PulseCase { "halfAMicrosecondAfterAPulse", kAt120, 1'500'000, 4, 1, 1, 1'500'000, 1 },
        PulseCase { "oneMicrosecondBeforeTheBarLine", kAt120, 999'999, 4, 1, 0, 1'000'000, 0 },
        PulseCase { "lastBeatOfTheBar", kAt120, 2'400'000, 4, 1, 3, 2'500'000, 3 },
        PulseCase { "beforeTheTimelinesBeatZero", kAt120, -1'300'000, 4, 1, -4, -1'000'000, 0 },
        PulseCase { "negativeBeatInsideABar", kAt120, -600'000, 4, 1, -3, -500'000, 1 },
        PulseCase { "threeFourBar", kAt120, 2'200'000, 3, 1, 3, 2'500'000, 0 },
        // 7/8: bars of three and a half beats, pulses of eighths.
        PulseCase { "sevenEighthsSecondEighthOfBar", kAt120, 2'790'000, 3.5, 0.5, 4, 3'000'000, 1 },
        PulseCase { "sevenEighthsBarLine", kAt120, 2'700'000, 3.5, 0.5, 3.5, 2'750'000, 0 },
        // 0.75 beat after the reference: 321,428.25 us.
        PulseCase { "fractionalReferenceBeat", kAt140, 0, 4, 1, 3, 321'428, 3 },
        PulseCase { "timeReadBackFromAPulse", kAt140, 321'428, 4, 1, 3, 321'428, 3 },
        // 1.75 beats: 749,999.25 us.
        PulseCase { "barAfterAFractionalReference", kAt140, 0, 4, 4, 4, 749'999, 0 }),
    caseName<PulseCase>);

TEST(SessionGrid, nextBarIsTheNextMultipleOfTheQuantum)
{
    // One microsecond past the bar line at beat 0 is enough to move on to beat 4, at 1,000,000 + 4
    // x 500,000 us.
    const GridPoint bar = NextBar(kAt120, 1'000'001, 4);
    EXPECT_EQ(bar.beat, 4);
    EXPECT_EQ(bar.micros, 3'000'000);
    EXPECT_EQ(bar.pulseInBar, 0);
    // A bar of six beats (3/2) from the same time.
    EXPECT_EQ(NextBar(kAt120, 1'000'001, 6).micros, 4'000'000);
}

TEST_P(BarOffsetTable, measuresTheDistanceToTheNearestBarLine)
{
    const OffsetCase &c = GetParam();
    EXPECT_NEAR(OffsetFromBarMilliseconds(kAt120, c.micros, c.quantum), c.milliseconds, 1e-9);
}

// Bar lines lie at 1,000,000 and 3,000,000 us. The midpoint, 2,000,000, counts as 1000 ms late;
// one microsecond later the next bar is nearer and the sign flips.
INSTANTIATE_TEST_SUITE_P(SessionGrid, BarOffsetTable,
    ::testing::Values(OffsetCase { "onTheBarLine", 1'000'000, 4, 0 },
        OffsetCase { "oneMillisecondLate", 1'001'000, 4, 1 },
        OffsetCase { "oneMillisecondEarly", 999'000, 4, -1 },
        OffsetCase { "halfABarBelongsToTheEarlierBar", 2'000'000, 4, 1000 },
        OffsetCase { "justPastHalfABar", 2'000'001, 4, -999.999 },
        OffsetCase { "earlyForTheNextBar", 2'999'500, 4, -0.5 },
        OffsetCase { "onABeatThatIsNoBarLine", 1'500'000, 4, 500 }),
    caseName<OffsetCase>);

TEST(SessionGrid, timeAndBeatConvertBothWays)
{
    for (const std::int64_t microsPerBeat : { 60'060LL, 428'571LL, 500'000LL, 2'000'000LL }) {
        // A reference with a large time and a negative, fractional beat makes the test fail if
        // either offset is left out of one conversion only.
        const SessionTimeline timeline { microsPerBeat, 123'456'789, -7.125 };
        for (std::int64_t t = -5'000'000; t <= 5'000'000; t += 777'777) {
            const std::int64_t micros = timeline.micros + t;
            // The trip through a floating-point beat loses far less than half a microsecond at
            // these ranges, so rounding must give back the very same time.
            EXPECT_EQ(TimeAtBeat(timeline, BeatAtTime(timeline, micros)), micros)
                << microsPerBeat << " us per beat at " << micros;
        }
    }
}

// The measure is beats x 4 / noteValue, so 7/8 gives 3.5. These results are exact in binary, which
// allows plain equality; a zero in either argument gives 0.
TEST(SessionGrid, quantumIsTheMeasureInQuarterBeats)
{
    EXPECT_EQ(QuantumOfMeasure(4, 4), 4);
    EXPECT_EQ(QuantumOfMeasure(3, 4), 3);
    EXPECT_EQ(QuantumOfMeasure(6, 8), 3);
    EXPECT_EQ(QuantumOfMeasure(7, 8), 3.5);
    EXPECT_EQ(QuantumOfMeasure(3, 2), 6);
    EXPECT_EQ(QuantumOfMeasure(15, 16), 3.75);
    EXPECT_EQ(QuantumOfMeasure(0, 4), 0);
    EXPECT_EQ(QuantumOfMeasure(4, 0), 0);
}

// The loop's tempo comes first, the session's second. From 100 to 120 the speed ratio is 1.2:
// tempo 120 %, length 100 / 1.2 = 83.33 %, and 12 x log2(1.2) = 3.156 semitones.
TEST(SessionGrid, fitsALoopIntoTheSessionTempo)
{
    const auto faster = FitToSession(100, 120);
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(faster.has_value());
    EXPECT_NEAR(static_cast<double>(faster->tempoPercent), 120, 1e-12);
    EXPECT_NEAR(static_cast<double>(faster->lengthPercent), 83.333333333, 1e-8);
    EXPECT_NEAR(static_cast<double>(faster->semitones), 3.156412870, 1e-8);

    const auto slower = FitToSession(128, 96);
    ASSERT_TRUE(slower.has_value());
    EXPECT_NEAR(static_cast<double>(slower->tempoPercent), 75, 1e-12);
    EXPECT_NEAR(static_cast<double>(slower->lengthPercent), 133.333333333, 1e-8);
    EXPECT_NEAR(static_cast<double>(slower->semitones), -4.980449991, 1e-8);

    const auto same = FitToSession(120, 120);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->tempoPercent, 100);
    EXPECT_EQ(same->lengthPercent, 100);
    EXPECT_EQ(same->semitones, 0);

    EXPECT_FALSE(FitToSession(0, 120).has_value());
    EXPECT_FALSE(FitToSession(120, 0).has_value());
    EXPECT_FALSE(FitToSession(std::numeric_limits<double>::infinity(), 120).has_value());
}
