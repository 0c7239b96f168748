// SPDX-License-Identifier: MIT
#include "core/sessiongrid.h"
#include "core/sessionplacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace metrilo;

namespace {

constexpr int kRate = 48000;
// How the output works: it writes what the server asks for, 20 ms at a time, and keeps
// 300 ms queued ahead of what is heard.
constexpr std::uint64_t kWriteFrames = 960;
constexpr std::uint64_t kQueueFrames = 14400;

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// A sound card whose clock runs `ppm` parts per million fast (or slow, below 0) against the
// steady clock: stream frame f is heard at originMicros + f / (rate x (1 + ppm / 1e6)). Its
// timing reports are read at moments that wander by up to `wanderMicros` either way.
struct TestStream
{
    double ppm;
    std::int64_t originMicros;
    double wanderMicros = 0;
    mutable std::uint32_t seed = 12345;

    long double heardMicros(long double frame) const
    {
        return originMicros + frame * 1e6L / (kRate * (1.0L + ppm / 1e6L));
    }
    // The stream's timing report when `writtenFrames` are written: the frame heard now.
    StreamClockReading reading(std::uint64_t writtenFrames) const
    {
        const long double heard = static_cast<long double>(writtenFrames - kQueueFrames);
        seed = seed * 1664525u + 1013904223u; // a fixed sequence, the same on every run
        const double wander = (static_cast<double>(seed >> 8) / (1 << 24) * 2 - 1) * wanderMicros;
        return { heard, std::llround(heardMicros(heard) + wander) };
    }
};

struct Played
{
    std::vector<SessionPulse> pulses;
    int moves = 0; // times the schedule was set going from a new place
};

// The pulses a stream plays over `frames`, placed as the output places them: the schedule runs
// on its own exact grid from the pulse it was last set going from; before each write, the
// next pulse not yet written is placed by the stream's smoothed reports (with `rereading`
// off, by the first report only), and the schedule is moved there when the two lie too far
// apart.
Played play(const TestStream &stream, const SessionTimeline &timeline, double quantum,
    double pulseBeats, std::uint64_t frames, bool rereading)
{
    Played played;
    StreamClockFilter filter(kRate);
    const StreamClockReading first = filter.update(stream.reading(kQueueFrames));
    const long double pulseFrames = pulseBeats * timeline.microsPerBeat * kRate / 1e6L;
    SessionPulse anchor
        = PlaceSessionPulse(timeline, quantum, pulseBeats, first, kRate, kQueueFrames);
    std::uint64_t sinceAnchor = 0; // pulses of the schedule written since the anchor
    for (std::uint64_t written = kQueueFrames; written < frames; written += kWriteFrames) {
        const StreamClockReading now = rereading ? filter.update(stream.reading(written)) : first;
        SessionPulse scheduled = anchor;
        scheduled.point.beat += static_cast<double>(sinceAnchor) * pulseBeats;
        scheduled.frame = anchor.frame
            + static_cast<std::uint64_t>(
                std::llround(static_cast<long double>(sinceAnchor) * pulseFrames));
        SessionPulse previous = scheduled;
        previous.point.beat -= pulseBeats;
        const SessionPulse placed
            = NextSessionPulse(timeline, quantum, pulseBeats, now, kRate, previous, written);
        if (MovesSessionPulse(scheduled.frame, placed.frame, kRate)) {
            anchor = placed;
            sinceAnchor = 0;
            ++played.moves;
        }
        for (;;) {
            SessionPulse pulse = anchor;
            pulse.point.beat += static_cast<double>(sinceAnchor) * pulseBeats;
            pulse.frame = anchor.frame
                + static_cast<std::uint64_t>(
                    std::llround(static_cast<long double>(sinceAnchor) * pulseFrames));
            if (pulse.frame >= written + kWriteFrames)
                break;
            pulse.point.pulseInBar = static_cast<int>(
                std::llround(std::fmod(pulse.point.beat + 1e-9, quantum) / pulseBeats));
            played.pulses.push_back(pulse);
            ++sinceAnchor;
        }
    }
    return played;
}

// --- Drift: the clicks stay on the session's beat -----------------------------------------

struct DriftCase
{
    const char *name;
    double ppm;
    double wanderMicros;
    double bpm;
    double quantum;
    double pulseBeats;
};

void PrintTo(const DriftCase &c, std::ostream *out)
{
    *out << c.name;
}

class Drift : public ::testing::TestWithParam<DriftCase>
{
};

TEST_P(Drift, everyClickOfTenMinutesIsWithinAMillisecondOfTheBeat)
{
    const DriftCase &c = GetParam();
    const TestStream stream { c.ppm, 3'000'000, c.wanderMicros };
    const SessionTimeline timeline { MicrosPerBeat(c.bpm), 2'345'678, 17.25 };
    const std::uint64_t tenMinutes = 600ull * kRate;
    const std::vector<SessionPulse> played
        = play(stream, timeline, c.quantum, c.pulseBeats, tenMinutes, true).pulses;
    ASSERT_GT(played.size(), std::size_t(600 * c.bpm / 60 / c.pulseBeats) - 4);
    for (std::size_t i = 0; i < played.size(); ++i) {
        const long double heard = stream.heardMicros(played[i].frame);
        const long double due = TimeAtBeat(timeline, played[i].point.beat);
        ASSERT_LE(std::fabs(heard - due), 1000.0L)
            << "pulse " << i << " at beat " << played[i].point.beat;
        if (i > 0) {
            ASSERT_NEAR(played[i].point.beat - played[i - 1].point.beat, c.pulseBeats, 1e-6);
        }
    }
    // The grid's bar lines are where the session puts them.
    for (const SessionPulse &pulse : played) {
        const double intoBar = std::fmod(pulse.point.beat, c.quantum);
        ASSERT_EQ(pulse.point.pulseInBar, static_cast<int>(std::llround(intoBar / c.pulseBeats)));
    }
}

TEST_P(Drift, placedByTheFirstReadingAloneTheClockWouldDriftAway)
{
    // The same run with the stream's clock read once: what the rereading above mends.
    const DriftCase &c = GetParam();
    if (c.ppm == 0)
        GTEST_SKIP() << "a clock without drift stays on the beat either way";
    const TestStream stream { c.ppm, 3'000'000, c.wanderMicros };
    const SessionTimeline timeline { MicrosPerBeat(c.bpm), 2'345'678, 17.25 };
    const std::vector<SessionPulse> played
        = play(stream, timeline, c.quantum, c.pulseBeats, 600ull * kRate, false).pulses;
    const SessionPulse &last = played.back();
    const long double off
        = std::fabs(stream.heardMicros(last.frame) - TimeAtBeat(timeline, last.point.beat));
    EXPECT_GT(off, 1000.0L);
}

INSTANTIATE_TEST_SUITE_P(Clocks, Drift,
    ::testing::Values(DriftCase { "fast200ppm120", 200, 0, 120, 4, 1 },
        DriftCase { "slow200ppm120", -200, 0, 120, 4, 1 },
        DriftCase { "fast200ppmWandering120", 200, 400, 120, 4, 1 },
        DriftCase { "slow200ppmWandering120", -200, 400, 120, 4, 1 },
        DriftCase { "fast200ppmEighthsOf7_8", 200, 250, 97.3, 3.5, 0.5 },
        DriftCase { "slow200ppm61", -200, 250, 61.7, 3, 1 },
        DriftCase { "steadyClock", 0, 400, 135, 4, 1 }),
    caseName<DriftCase>);

TEST(DriftFree, aClockInStepWithTheSessionKeepsItsOwnExactGrid)
{
    // Reports that wander but a clock that keeps step: the schedule is never moved, so every
    // pulse lies on the first one's exact grid, as a run of its own does.
    const TestStream stream { 0, 3'000'000, 200 };
    const SessionTimeline timeline { MicrosPerBeat(120), 2'345'678, 17.25 };
    const Played played = play(stream, timeline, 4, 1, 600ull * kRate, true);
    EXPECT_EQ(played.moves, 0);
    for (std::size_t i = 1; i < played.pulses.size(); ++i)
        ASSERT_EQ(played.pulses[i].frame - played.pulses[i - 1].frame, 24000u) << i;
}

TEST(StreamClockFilter, followsADriftingClockWithoutLagAndTakesOutTheWander)
{
    const TestStream stream { 200, 0, 400 };
    StreamClockFilter filter(kRate);
    long double worst = 0;
    for (std::uint64_t written = kQueueFrames; written < 300ull * kRate; written += kWriteFrames) {
        const StreamClockReading smooth = filter.update(stream.reading(written));
        if (written > 10ull * kRate) {
            const long double off = smooth.micros - stream.heardMicros(smooth.frame);
            worst = std::max(worst, std::fabs(off));
        }
    }
    // Half the wander at the most, for reports up to 0.4 ms off.
    EXPECT_LT(worst, 200.0L);
}

// --- The first pulse: the bar line asked for ----------------------------------------------

struct FirstPulseCase
{
    const char *name;
    double bpm;
    double quantum;
    double pulseBeats;
    double framesOff; // where the bar line's exact time falls from the frame it rounds to
};

void PrintTo(const FirstPulseCase &c, std::ostream *out)
{
    *out << c.name;
}

class FirstPulse : public ::testing::TestWithParam<FirstPulseCase>
{
};

TEST_P(FirstPulse, theBarLinesOwnFrameFindsTheBarLine)
{
    // A synced run asks for the frame of a bar line (its time by the stream's clock, rounded to
    // a frame) and must start on that bar line, not on the pulse after it, wherever between two
    // frames the bar line's exact time falls.
    const FirstPulseCase &c = GetParam();
    const SessionTimeline timeline { MicrosPerBeat(c.bpm), 2'345'678, 17.25 };
    const GridPoint bar = NextBar(timeline, 4'000'000, c.quantum);
    // A reading that puts the bar line `framesOff` frames from frame 96,000.
    const StreamClockReading reading { 96'000.0L + static_cast<long double>(c.framesOff),
        bar.micros };
    const auto asked
        = static_cast<std::uint64_t>(std::llround(FrameAtMicros(reading, kRate, bar.micros)));
    ASSERT_EQ(asked, 96'000u);
    const SessionPulse first
        = PlaceSessionPulse(timeline, c.quantum, c.pulseBeats, reading, kRate, asked);
    EXPECT_EQ(first.point.beat, bar.beat);
    EXPECT_EQ(first.point.pulseInBar, 0);
    EXPECT_EQ(first.frame, asked);
    // A frame later, the bar line is out of reach: the next pulse, not one further.
    const SessionPulse next
        = PlaceSessionPulse(timeline, c.quantum, c.pulseBeats, reading, kRate, asked + 1);
    EXPECT_EQ(next.point.beat, bar.beat + c.pulseBeats);
    EXPECT_EQ(next.point.pulseInBar, 1);
}

INSTANTIATE_TEST_SUITE_P(Frames, FirstPulse,
    ::testing::Values(FirstPulseCase { "onItsFrame140", 140, 4, 1, 0 },
        FirstPulseCase { "aTenthOfAFrameBefore140", 140, 4, 1, -0.1 },
        FirstPulseCase { "almostHalfAFrameBefore140", 140, 4, 1, -0.49 },
        FirstPulseCase { "almostHalfAFrameAfter140", 140, 4, 1, 0.49 },
        FirstPulseCase { "aQuarterFrameBeforeIn7_8", 97.3, 3.5, 0.5, -0.25 },
        FirstPulseCase { "aQuarterFrameBefore61In3_4", 61.7, 3, 1, -0.25 }),
    caseName<FirstPulseCase>);

// --- A new session tempo while the stream plays -------------------------------------------

struct SessionChangeCase
{
    const char *name;
    double fromBpm;
    double toBpm;
    double changeBeat; // where the session's tempo changes
    double lateMillis; // how long after that the output hears of it
};

void PrintTo(const SessionChangeCase &c, std::ostream *out)
{
    *out << c.name;
}

class SessionChange : public ::testing::TestWithParam<SessionChangeCase>
{
};

TEST_P(SessionChange, firstNewPulseNeitherDoublesNorLeavesABeatOut)
{
    const SessionChangeCase &c = GetParam();
    const TestStream stream { 150, 0 };
    const SessionTimeline before { MicrosPerBeat(c.fromBpm), 1'000'000, 0 };
    // The session keeps the beat at the moment of the change and goes on at the new tempo.
    const std::int64_t changeMicros = TimeAtBeat(before, c.changeBeat);
    const SessionTimeline after { MicrosPerBeat(c.toBpm), changeMicros, c.changeBeat };

    // The output learns of the change late; what it can still change begins 20 ms later.
    const auto learned = changeMicros + static_cast<std::int64_t>(c.lateMillis * 1000);
    const auto written = static_cast<std::uint64_t>(std::ceil(
                             (learned - stream.originMicros) * kRate * (1 + 150e-6L) / 1e6L))
        + kQueueFrames;
    const StreamClockReading reading = stream.reading(written);
    const auto earliest
        = static_cast<std::uint64_t>(FrameAtMicros(reading, kRate, learned) + 0.02L * kRate);

    // The last pulse of the old timeline that is queued for good.
    std::uint64_t last = 0;
    for (SessionPulse pulse = PlaceSessionPulse(before, 4, 1, reading, kRate, 0);
         pulse.frame < earliest;
         pulse = PlaceSessionPulse(before, 4, 1, reading, kRate, pulse.frame + 1))
        last = pulse.frame;

    const std::uint64_t from = FirstFrameOfNewTimeline(earliest, last, after, 1, kRate);
    const SessionPulse first = PlaceSessionPulse(after, 4, 1, reading, kRate, from);
    const long double gapMicros = stream.heardMicros(first.frame) - stream.heardMicros(last);
    const double slower = std::max(60e6 / c.fromBpm, 60e6 / c.toBpm);
    EXPECT_GE(first.frame, earliest);
    EXPECT_LE(gapMicros, slower + 1000) << "silent too long";
    EXPECT_GT(gapMicros, std::min(60e6 / c.fromBpm, 60e6 / c.toBpm) / 2) << "a beat doubled";
    EXPECT_NEAR(static_cast<double>(stream.heardMicros(first.frame)),
        static_cast<double>(TimeAtBeat(after, first.point.beat)), 1000.0);
    EXPECT_EQ(
        first.point.pulseInBar, static_cast<int>(std::llround(std::fmod(first.point.beat, 4.0))));
}

INSTANTIATE_TEST_SUITE_P(Changes, SessionChange,
    ::testing::Values(SessionChangeCase { "faster120To135", 120, 135, 9.3, 20 },
        SessionChangeCase { "slower135To120", 135, 120, 9.3, 20 },
        SessionChangeCase { "faster120To135JustBeforeABeat", 120, 135, 9.95, 20 },
        SessionChangeCase { "slower135To120JustAfterABeat", 135, 120, 10.02, 5 },
        SessionChangeCase { "muchSlower180To60", 180, 60, 21.5, 40 },
        SessionChangeCase { "muchFaster60To180", 60, 180, 21.5, 40 }),
    caseName<SessionChangeCase>);

} // namespace
