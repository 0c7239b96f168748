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
// steady clock: stream frame f is heard at originMicros + f / (rate x (1 + ppm / 1e6)).
struct TestStream
{
    double ppm;
    std::int64_t originMicros;

    long double heardMicros(long double frame) const
    {
        return originMicros + frame * 1e6L / (kRate * (1.0L + ppm / 1e6L));
    }
    // The stream's timing report when `writtenFrames` are written: the frame heard now.
    StreamClockReading reading(std::uint64_t writtenFrames) const
    {
        const long double heard = static_cast<long double>(writtenFrames - kQueueFrames);
        return { heard, std::llround(heardMicros(heard)) };
    }
};

// The pulses a stream plays over `frames`, placed as the output places them: before each
// write, the next pulse not yet written is placed anew by the stream's latest report (with
// `rereading` off, by the first report only), and the pulses that fall in the write follow.
std::vector<SessionPulse> play(const TestStream &stream, const SessionTimeline &timeline,
    double quantum, double pulseBeats, std::uint64_t frames, bool rereading)
{
    std::vector<SessionPulse> played;
    const StreamClockReading first = stream.reading(kQueueFrames);
    std::optional<SessionPulse> next;
    for (std::uint64_t written = kQueueFrames; written < frames; written += kWriteFrames) {
        const StreamClockReading now = rereading ? stream.reading(written) : first;
        next = played.empty()
            ? PlaceSessionPulse(timeline, quantum, pulseBeats, now, kRate, written)
            : NextSessionPulse(timeline, quantum, pulseBeats, now, kRate, played.back(), written);
        while (next->frame < written + kWriteFrames) {
            played.push_back(*next);
            next = NextSessionPulse(timeline, quantum, pulseBeats, now, kRate, *next, written);
        }
    }
    return played;
}

// --- Drift: the clicks stay on the session's beat -----------------------------------------

struct DriftCase
{
    const char *name;
    double ppm;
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
    const TestStream stream { c.ppm, 3'000'000 };
    const SessionTimeline timeline { MicrosPerBeat(c.bpm), 2'345'678, 17.25 };
    const std::uint64_t tenMinutes = 600ull * kRate;
    const std::vector<SessionPulse> played
        = play(stream, timeline, c.quantum, c.pulseBeats, tenMinutes, true);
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
    const TestStream stream { c.ppm, 3'000'000 };
    const SessionTimeline timeline { MicrosPerBeat(c.bpm), 2'345'678, 17.25 };
    const std::vector<SessionPulse> played
        = play(stream, timeline, c.quantum, c.pulseBeats, 600ull * kRate, false);
    const SessionPulse &last = played.back();
    const long double off
        = std::fabs(stream.heardMicros(last.frame) - TimeAtBeat(timeline, last.point.beat));
    EXPECT_GT(off, 1000.0L);
}

INSTANTIATE_TEST_SUITE_P(Clocks, Drift,
    ::testing::Values(DriftCase { "fast200ppm120", 200, 120, 4, 1 },
        DriftCase { "slow200ppm120", -200, 120, 4, 1 },
        DriftCase { "fast200ppmEighthsOf7_8", 200, 97.3, 3.5, 0.5 },
        DriftCase { "slow200ppm61", -200, 61.7, 3, 1 }, DriftCase { "steadyClock", 0, 135, 4, 1 }),
    caseName<DriftCase>);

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
