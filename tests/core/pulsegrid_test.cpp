// SPDX-License-Identifier: MIT
#include "core/clickpattern.h"
#include "core/clickschedule.h"
#include "core/pulsegrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace metrilo;

namespace {

constexpr int kRate = 48000;

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

ClickPattern signature(int beats, int noteValue)
{
    ClickPattern pattern;
    pattern.beats = beats;
    pattern.noteValue = noteValue;
    pattern.grouping = DefaultGrouping(beats, noteValue);
    pattern.levels = DefaultLevels(pattern.grouping);
    return pattern;
}

// The frame of pulse k of a steady run, worked in long double as an independent reference:
// first + round(k x pulse length), a half going up.
std::uint64_t steadyPulse(std::uint64_t first, std::uint64_t k, double bpm, int noteValue)
{
    const long double pulseFrames = 60.0L * kRate / static_cast<long double>(bpm) * 4 / noteValue;
    return first + static_cast<std::uint64_t>(std::floor(k * pulseFrames + 0.5L));
}

// --- A change of tempo while the run plays ------------------------------------------------

struct TempoChangeCase
{
    const char *name;
    int beats;
    int noteValue;
    double fromBpm;
    double toBpm;
    double earliestPulses; // where the sound can first change, in old pulses from the start
};

void PrintTo(const TempoChangeCase &c, std::ostream *out)
{
    *out << c.name;
}

class TempoChange : public ::testing::TestWithParam<TempoChangeCase>
{
};

TEST_P(TempoChange, takesTheNextPulseWithoutGapOrDoubleAndKeepsTheBar)
{
    const TempoChangeCase &c = GetParam();
    const ClickPattern pattern = signature(c.beats, c.noteValue);
    const std::uint64_t first = 4800;
    PulseGrid grid(kRate, { pattern, BeatPeriodFromBpm(c.fromBpm, kRate), first, {} });
    const long double oldPulse = 60.0L * kRate / c.fromBpm * 4 / c.noteValue;
    const long double newPulse = 60.0L * kRate / c.toBpm * 4 / c.noteValue;
    const auto earliest = first + static_cast<std::uint64_t>(c.earliestPulses * oldPulse);

    const std::uint64_t changeTick
        = grid.change(earliest, pattern, BeatPeriodFromBpm(c.toBpm, kRate));

    // The change lands on the first old pulse the sound can still change, which keeps its frame.
    EXPECT_EQ(changeTick, static_cast<std::uint64_t>(std::ceil(c.earliestPulses - 1e-9)))
        << "earliest frame " << earliest;
    for (std::uint64_t k = 0; k <= changeTick; ++k)
        ASSERT_EQ(grid.pulse(k).frame, steadyPulse(first, k, c.fromBpm, c.noteValue)) << k;
    ASSERT_GE(grid.pulse(changeTick).frame, earliest);
    // From there on, the new tempo's own grid.
    const std::uint64_t changeFrame = grid.pulse(changeTick).frame;
    for (std::uint64_t j = 0; j < 200; ++j)
        ASSERT_EQ(
            grid.pulse(changeTick + j).frame, steadyPulse(changeFrame, j, c.toBpm, c.noteValue))
            << j;
    // Never silent longer than a pulse at the slower tempo, never two clicks for one pulse,
    // and the accents stay on the bar lines: the measure goes on counting through the change.
    const long double longest = std::max(oldPulse, newPulse) + 1;
    const long double shortest = std::min(oldPulse, newPulse) - 1;
    for (std::uint64_t k = 1; k < changeTick + 100; ++k) {
        const auto gap = static_cast<long double>(grid.pulse(k).frame - grid.pulse(k - 1).frame);
        ASSERT_LE(gap, longest) << k;
        ASSERT_GE(gap, shortest) << k;
        const SchedulePosition at = grid.pulse(k).position;
        ASSERT_EQ(at.measure, k / static_cast<std::uint64_t>(c.beats)) << k;
        ASSERT_EQ(at.pulse, static_cast<int>(k % static_cast<std::uint64_t>(c.beats))) << k;
        ASSERT_EQ(grid.level(k) == ClickLevel::Accent, at.pulse == 0) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, TempoChange,
    ::testing::Values(TempoChangeCase { "faster120To135MidBeat", 4, 4, 120, 135, 5.4 },
        TempoChangeCase { "slower135To120MidBeat", 4, 4, 135, 120, 5.4 },
        TempoChangeCase { "onAPulseItself", 4, 4, 120, 100, 6.0 },
        TempoChangeCase { "justAfterAPulse", 4, 4, 100, 180, 6.001 },
        TempoChangeCase { "rightAtTheStart", 4, 4, 120, 60, 0.0 },
        TempoChangeCase { "eighthsOf6_8", 6, 8, 90, 93.7, 10.5 },
        TempoChangeCase { "manyBarsOn", 3, 4, 72.5, 240, 301.3 }),
    caseName<TempoChangeCase>);

// --- A change of pattern waits for the bar line -------------------------------------------

TEST(PatternChange, landsOnTheNextBarLineAndCountsTheNewMeasure)
{
    const ClickPattern fourFour = signature(4, 4);
    const ClickPattern threeFour = signature(3, 4);
    PulseGrid grid(kRate, { fourFour, BeatPeriodFromBpm(120, kRate), 0, {} });
    // Half-way through the second beat of the third measure.
    const std::uint64_t earliest = 9 * 24000 + 12000;
    const std::uint64_t tick = grid.change(earliest, threeFour, BeatPeriodFromBpm(120, kRate));
    EXPECT_EQ(tick, 12u);
    EXPECT_EQ(grid.pulse(tick).frame, 12u * 24000);
    EXPECT_EQ(grid.pulse(tick).position, (SchedulePosition { 3, 0 }));
    for (std::uint64_t j = 0; j < 12; ++j) {
        EXPECT_EQ(grid.pulse(tick + j).frame, (12 + j) * 24000) << j;
        EXPECT_EQ(grid.level(tick + j) == ClickLevel::Accent, j % 3 == 0) << j;
    }
    // The old measure plays to its end.
    for (std::uint64_t k = 9; k < 12; ++k)
        EXPECT_EQ(grid.level(k), ClickLevel::Normal) << k;
}

TEST(PatternChange, tempoAloneTakesThePulseAndAnythingElseTheBar)
{
    ClickPattern plain = signature(4, 4);
    ClickPattern louder = plain;
    louder.levels[2] = ClickLevel::Accent;
    ClickPattern trainerStart = plain;
    trainerStart.trainer.startBpm = 97;
    EXPECT_FALSE(ChangeWaitsForBarLine(plain, plain));
    EXPECT_FALSE(ChangeWaitsForBarLine(plain, trainerStart));
    EXPECT_TRUE(ChangeWaitsForBarLine(plain, louder));
    EXPECT_TRUE(ChangeWaitsForBarLine(plain, signature(7, 8)));
}

// --- The grid's own rule is the schedule's ------------------------------------------------

struct AgreeCase
{
    const char *name;
    ClickPattern pattern;
    double bpm;
};

void PrintTo(const AgreeCase &c, std::ostream *out)
{
    *out << c.name;
}

class GridAgreesWithSchedule : public ::testing::TestWithParam<AgreeCase>
{
};

ClickPattern swung()
{
    ClickPattern pattern = signature(4, 4);
    pattern.subdivision = Subdivision::Eighth;
    pattern.swingPercent = 66;
    return pattern;
}

ClickPattern trained(TrainerMode mode)
{
    ClickPattern pattern = signature(3, 4);
    pattern.countInMeasures = 1;
    pattern.trainer.mode = mode;
    pattern.trainer.startBpm = 83.3;
    pattern.trainer.targetBpm = 141;
    pattern.trainer.stepBpm = 7.5;
    pattern.trainer.everyMeasures = 1;
    pattern.trainer.rampMeasures = 9;
    return pattern;
}

TEST_P(GridAgreesWithSchedule, everyPulseIsTheSchedulesPulse)
{
    const AgreeCase &c = GetParam();
    const RunSegment segment { c.pattern, BeatPeriodFromBpm(c.bpm, kRate), 777, {} };
    PulseGrid grid(kRate, segment);
    ClickSchedule schedule(c.pattern, segment.period, kRate, segment.firstFrame);
    std::vector<std::uint64_t> frames;
    for (std::uint64_t k = 0; k < 300; ++k) {
        ScheduledClick click = schedule.next();
        while (!click.pulse)
            click = schedule.next();
        frames.push_back(click.frame);
        ASSERT_EQ(grid.pulse(k).frame, click.frame) << k;
        ASSERT_EQ(grid.pulse(k).position, (SchedulePosition { click.measure, click.pulseIndex }));
        ASSERT_EQ(grid.level(k), click.level) << k;
    }
    // Asked out of order, as after a change, the answers stay the same.
    EXPECT_EQ(grid.pulse(17).frame, frames[17]);
    EXPECT_EQ(grid.pulse(3).frame, frames[3]);
    // The first pulse on or after a frame, and on or after a bar line.
    for (std::uint64_t k : { 5u, 41u, 222u }) {
        EXPECT_EQ(FirstPulseFrom(segment, kRate, frames[k], false).index, k);
        EXPECT_EQ(FirstPulseFrom(segment, kRate, frames[k] - 1, false).index, k);
        EXPECT_EQ(FirstPulseFrom(segment, kRate, frames[k] + 1, false).index, k + 1);
        const PulsePlace bar = FirstPulseFrom(segment, kRate, frames[k] + 1, true);
        EXPECT_EQ(bar.position.pulse, 0);
        EXPECT_LT(bar.index - k - 1, static_cast<std::uint64_t>(c.pattern.beats));
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, GridAgreesWithSchedule,
    ::testing::Values(AgreeCase { "plain4_4", signature(4, 4), 120 },
        AgreeCase { "oddTempo7_8", signature(7, 8), 97.31 },
        AgreeCase { "swungEighths", swung(), 143 },
        AgreeCase { "stepTrainer", trained(TrainerMode::Step), 120 },
        AgreeCase { "rampTrainer", trained(TrainerMode::Ramp), 120 }),
    caseName<AgreeCase>);

} // namespace
