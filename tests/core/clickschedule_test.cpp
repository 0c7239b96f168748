// SPDX-License-Identifier: MIT
#include "core/clickpattern.h"
#include "core/clickschedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace metrilo;

namespace {

// One-letter names let a row of levels below read like the measure it describes.
constexpr ClickLevel A = ClickLevel::Accent;
constexpr ClickLevel N = ClickLevel::Normal;
constexpr ClickLevel S = ClickLevel::Soft;
constexpr ClickLevel X = ClickLevel::Silent;

// Reading moves the schedule on, so a second call would continue where this one stopped.
std::vector<ScheduledClick> take(ClickSchedule &schedule, std::size_t count)
{
    std::vector<ScheduledClick> clicks;
    for (std::size_t i = 0; i < count; ++i)
        clicks.push_back(schedule.next());
    return clicks;
}

// The frame a click of a steady beat has always had: F0 + round(k x P x rate / 1000), a half
// going up, worked in long double as an independent reference.
std::uint64_t msRuleFrame(std::uint64_t first, std::uint64_t k, std::uint32_t periodMs, int rate)
{
    // The cast comes first so that the whole product is worked in long double and can't overflow
    // an integer. For 857 ms at 22050 Hz, click 1 is at 18896.85, which adding a half and taking
    // the floor turns into 18897. The first frame is added after rounding, as a whole offset.
    const long double exact = static_cast<long double>(k) * periodMs * rate / 1000.0L;
    return first + static_cast<std::uint64_t>(std::floor(exact + 0.5L));
}

// The smallest pattern: a measure of one beat in one group at the normal level. With no accent and
// no subdivision set here, each click is a pulse of the same level, and a test can look at
// placement alone.
ClickPattern plainBeat()
{
    ClickPattern pattern;
    pattern.beats = 1;
    pattern.grouping = { 1 };
    pattern.levels = { N };
    return pattern;
}

// --- Steady beat: the placement of the window's click ------------------------------------

struct SteadyCase
{
    const char *name;
    std::uint32_t periodMs;
    int rate;
    // The frame of click 0, to which the later clicks are added.
    std::uint64_t firstFrame;
};

void PrintTo(const SteadyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SteadyBeat : public ::testing::TestWithParam<SteadyCase>
{
};

// Compares the schedule with msRuleFrame() click by click. The long run is there to expose drift,
// which a few clicks might not show.
TEST_P(SteadyBeat, everyClickIsOnTheMillisecondRuleFrame)
{
    const SteadyCase &c = GetParam();
    ClickSchedule schedule(
        plainBeat(), BeatPeriodFromMilliseconds(c.periodMs, c.rate), c.rate, c.firstFrame);
    // Adding up a rounded period would soon go wrong: at 462 ms and 44100 Hz it is 20374 in place
    // of 20374.2, so click 5 would come at 101870 instead of 101871.
    for (std::uint64_t k = 0; k < 5000; ++k) {
        const ScheduledClick click = schedule.next();
        // ASSERT rather than EXPECT, because after one misplaced click thousands more would
        // probably report the same error.
        ASSERT_EQ(click.frame, msRuleFrame(c.firstFrame, k, c.periodMs, c.rate)) << "click " << k;
        ASSERT_EQ(click.level, N);
        ASSERT_TRUE(click.pulse);
    }
}

// Three of the periods are whole numbers of frames (24000, 14976 and 2205). The other three leave
// a fraction, such as 20682.9 for 469 ms at 44100 Hz, and need the rounding.
INSTANTIATE_TEST_SUITE_P(Periods, SteadyBeat,
    ::testing::Values(SteadyCase { "p500At48000", 500, 48000, 0 },
        SteadyCase { "p462At44100FromFrame7", 462, 44100, 7 },
        SteadyCase { "p469At44100", 469, 44100, 123456 },
        SteadyCase { "p312At48000", 312, 48000, 0 }, SteadyCase { "p50At44100", 50, 44100, 1 },
        SteadyCase { "p857At22050", 857, 22050, 0 }),
    [](const ::testing::TestParamInfo<SteadyCase> &info) { return info.param.name; });

// Parameterised tests are registered with their prefix, as Periods/SteadyBeat, so a plain test may
// use the same suite name without a clash.
TEST(SteadyBeat, frameOfAHalfGoesUp)
{
    // 462 ms at 44100 Hz is 20374.2 frames: click 1 at 20374, click 5 at 101871 (101871.0),
    // click 3 at 61122.6 -> 61123.
    ClickSchedule schedule(plainBeat(), BeatPeriodFromMilliseconds(462, 44100), 44100, 0);
    const std::vector<ScheduledClick> clicks = take(schedule, 6);
    EXPECT_EQ(clicks[1].frame, 20374u);
    EXPECT_EQ(clicks[3].frame, 61123u);
    EXPECT_EQ(clicks[5].frame, 101871u);
}

TEST(SteadyBeat, exactBpmPlacesClickKOnRoundKTimesP)
{
    // 130 BPM at 44100 Hz: P = 20353.846... frames.
    ClickSchedule schedule(plainBeat(), BeatPeriodFromBpm(130, 44100), 44100, 0);
    for (std::uint64_t k = 0; k < 10000; ++k) {
        // The products are formed before the division, so the reference is rounded once per click.
        // A period rounded to 20354 frames would put click 4 at 81416, while the exact 81415.38
        // gives 81415.
        const long double exact = static_cast<long double>(k) * 44100 * 60 / 130;
        ASSERT_EQ(schedule.next().frame, static_cast<std::uint64_t>(std::floor(exact + 0.5L)));
    }
}

// --- Measures: signatures, groupings and their levels ------------------------------------

struct MeasureCase
{
    const char *name;
    int beats;
    int noteValue;
    std::vector<int> grouping; // empty: the signature's default
    // The expected levels of one measure, one per pulse; the length of this list is also the
    // number of pulses the test counts by.
    std::vector<ClickLevel> levels;
    std::uint64_t pulseFrames; // at 120 BPM, 48000 Hz
};

void PrintTo(const MeasureCase &c, std::ostream *os)
{
    *os << c.name;
}

class Measures : public ::testing::TestWithParam<MeasureCase>
{
};

// Builds a pattern from the row, lets DefaultLevels() derive the levels from the grouping, and
// compares what the schedule gives with the row. The expected levels are written out by hand, so
// both steps are checked.
TEST_P(Measures, groupStartsAreStressedAndPulsesFollowTheNoteValue)
{
    const MeasureCase &c = GetParam();
    ClickPattern pattern;
    pattern.beats = c.beats;
    pattern.noteValue = c.noteValue;
    pattern.grouping = c.grouping.empty() ? DefaultGrouping(c.beats, c.noteValue) : c.grouping;
    pattern.levels = DefaultLevels(pattern.grouping);
    // Stops here if the row itself does not form a valid pattern, so that a bad row is not
    // mistaken for a fault in the schedule.
    ASSERT_TRUE(IsValidPattern(pattern)) << GroupingText(pattern.grouping);
    // The tempo counts quarter notes whatever the signature: at 120 BPM and 48000 Hz a quarter is
    // 24000 frames, an eighth 12000 and a half note 48000.
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(120, 48000), 48000, 0);
    const auto count = c.levels.size();
    // Two measures, so that the step from the last pulse back to the first is covered too. In 7/8,
    // click 9 must be measure 1, pulse 2.
    const std::vector<ScheduledClick> clicks = take(schedule, 2 * count);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].level, c.levels[i % count]) << "pulse " << i;
        EXPECT_EQ(clicks[i].frame, i * c.pulseFrames) << "pulse " << i;
        EXPECT_EQ(clicks[i].measure, i / count);
        EXPECT_EQ(clicks[i].pulseIndex, static_cast<int>(i % count));
    }
}

// The rule behind the levels: the first pulse of the measure is accented, the first of each later
// group is normal and the rest are soft. So 2+2+3 gives A S, N S, N S S. In 4/4, 3/4 and 2/2 the
// default makes each beat a group of its own, and no soft pulse appears.
INSTANTIATE_TEST_SUITE_P(Signatures, Measures,
    ::testing::Values(MeasureCase { "fourFour", 4, 4, {}, { A, N, N, N }, 24000 },
        MeasureCase { "threeFour", 3, 4, {}, { A, N, N }, 24000 },
        MeasureCase { "sevenEightDefault223", 7, 8, {}, { A, S, N, S, N, S, S }, 12000 },
        MeasureCase { "sevenEight322", 7, 8, { 3, 2, 2 }, { A, S, S, N, S, N, S }, 12000 },
        MeasureCase { "sevenEight232", 7, 8, { 2, 3, 2 }, { A, S, N, S, S, N, S }, 12000 },
        MeasureCase { "fiveEightDefault32", 5, 8, {}, { A, S, S, N, S }, 12000 },
        MeasureCase { "fiveEight23", 5, 8, { 2, 3 }, { A, S, N, S, S }, 12000 },
        MeasureCase { "sixEightInDottedQuarters", 6, 8, {}, { A, S, S, N, S, S }, 12000 },
        MeasureCase { "twelveEight", 12, 8, {}, { A, S, S, N, S, S, N, S, S, N, S, S }, 12000 },
        MeasureCase { "twoTwo", 2, 2, {}, { A, N }, 48000 }),
    [](const ::testing::TestParamInfo<MeasureCase> &info) { return info.param.name; });

// The first choice for 7/8 is also its default grouping, and the other orders of the same groups
// follow without repeats. 4/4 has a single choice.
TEST(Measures, groupingChoicesOfSevenAndFiveEight)
{
    const std::vector<std::vector<int>> seven = GroupingChoices(7, 8);
    ASSERT_EQ(seven.size(), 3u);
    EXPECT_EQ(GroupingText(seven[0]), "2+2+3");
    EXPECT_EQ(GroupingText(seven[1]), "3+2+2");
    EXPECT_EQ(GroupingText(seven[2]), "2+3+2");
    const std::vector<std::vector<int>> five = GroupingChoices(5, 8);
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(GroupingText(five[1]), "2+3");
    EXPECT_EQ(GroupingChoices(4, 4).size(), 1u);
}

TEST(Measures, silentPulseKeepsItsPlace)
{
    ClickPattern pattern;
    // Only the levels are set; the rest of the pattern stays at its defaults, a measure of four
    // quarters.
    pattern.levels = { A, X, N, X };
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(120, 48000), 48000, 0);
    const std::vector<ScheduledClick> clicks = take(schedule, 4);
    // A silent pulse is still returned by next(), with its level and frame, so whoever plays the
    // clicks has to check the level. Dropping it from the schedule would move the third pulse into
    // its place.
    EXPECT_EQ(clicks[1].level, X);
    EXPECT_EQ(clicks[1].frame, 24000u);
    EXPECT_EQ(clicks[3].frame, 72000u);
}

// --- Subdivisions and swing --------------------------------------------------------------

struct GridCase
{
    const char *name;
    Subdivision subdivision;
    // The share of a pair of clicks, in percent, at which the second one falls. 50 is even; 60
    // puts the off-beat eighth at 14400 of 24000 frames.
    int swingPercent;
    // Frames of the clicks of the first pulse and the next one, at 120 BPM, 48000 Hz, 4/4.
    std::vector<std::uint64_t> frames;
};

void PrintTo(const GridCase &c, std::ostream *os)
{
    *os << c.name;
}

class Grid : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(Grid, clicksBetweenPulsesFallOnTheirShareOfThePulse)
{
    const GridCase &c = GetParam();
    ClickPattern pattern;
    pattern.subdivision = c.subdivision;
    pattern.swingPercent = c.swingPercent;
    // Starts at frame 100 rather than 0, so a schedule that forgot to add the first frame would be
    // caught.
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(120, 48000), 48000, 100);
    const std::vector<ScheduledClick> clicks = take(schedule, c.frames.size());
    const int perPulse = ClicksPerPulse(c.subdivision);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].frame, 100 + c.frames[i]) << "click " << i;
        // Each pulse opens a run of perPulse clicks, so with triplets clicks 0, 3 and 6 are
        // pulses.
        const bool pulse = i % static_cast<std::size_t>(perPulse) == 0;
        EXPECT_EQ(clicks[i].pulse, pulse) << "click " << i;
        // Click 0 is the accent, later pulses are normal and the clicks between them soft. This
        // holds because the rows stay within the first measure; a longer row would meet the next
        // accent.
        EXPECT_EQ(clicks[i].level, pulse ? (i == 0 ? A : N) : S) << "click " << i;
    }
}

// Swing works on pairs. For sixteenths a pair spans 12000 frames, so at 60 percent the second
// click is at 7200 and the fourth at 12000 + 7200 = 19200, while the third stays on 12000.
// Triplets have no pairs and keep their even thirds at 66 percent.
INSTANTIATE_TEST_SUITE_P(Subdivisions, Grid,
    ::testing::Values(GridCase { "eighths", Subdivision::Eighth, 50, { 0, 12000, 24000, 36000 } },
        GridCase { "triplets", Subdivision::Triplet, 50, { 0, 8000, 16000, 24000, 32000, 40000 } },
        GridCase {
            "sixteenths", Subdivision::Sixteenth, 50, { 0, 6000, 12000, 18000, 24000, 30000 } },
        GridCase { "eighthsSwungSixty", Subdivision::Eighth, 60, { 0, 14400, 24000, 38400 } },
        GridCase { "eighthsSwungSeventyFive", Subdivision::Eighth, 75, { 0, 18000, 24000 } },
        GridCase {
            "sixteenthsSwungSixty", Subdivision::Sixteenth, 60, { 0, 7200, 12000, 19200, 24000 } },
        GridCase { "tripletsIgnoreSwing", Subdivision::Triplet, 66, { 0, 8000, 16000, 24000 } }),
    [](const ::testing::TestParamInfo<GridCase> &info) { return info.param.name; });

TEST(Grid, tripletsAt130BpmStayOnTheExactGrid)
{
    ClickPattern pattern = plainBeat();
    pattern.subdivision = Subdivision::Triplet;
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(130, 44100), 44100, 0);
    for (std::uint64_t k = 0; k < 3000; ++k) {
        // One triplet click lasts 6784.615 frames. Stepping by a rounded 6785 would put click 2 at
        // 13570, but the exact 13569.23 gives 13569.
        const long double exact = static_cast<long double>(k) * 44100 * 60 / 130 / 3;
        ASSERT_EQ(schedule.next().frame, static_cast<std::uint64_t>(std::floor(exact + 0.5L)));
    }
}

// --- Count-in, gap and trainer -----------------------------------------------------------

TEST(CountIn, oneMeasureOfPulsesThenThePattern)
{
    ClickPattern pattern;
    pattern.subdivision = Subdivision::Eighth;
    // The pattern's own first pulse is soft, so the accent expected on the very first click can
    // only come from the count-in.
    pattern.levels = { S, N, N, N };
    pattern.countInMeasures = 1;
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(120, 48000), 48000, 0);
    const std::vector<ScheduledClick> clicks = take(schedule, 6);
    // The first four clicks are a quarter apart, since the count-in leaves out the subdivision.
    // The pattern starts at 96000, with its first eighth half a beat later, at 108000.
    const std::vector<std::uint64_t> frames { 0, 24000, 48000, 72000, 96000, 108000 };
    const std::vector<ClickLevel> levels { A, N, N, N, S, S };
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].frame, frames[i]) << "click " << i;
        EXPECT_EQ(clicks[i].level, levels[i]) << "click " << i;
        EXPECT_EQ(clicks[i].countIn, i < 4) << "click " << i;
    }
    // Clicks 4 and 5 are both soft, so the level can't tell the pulse from the click between
    // pulses; this flag does.
    EXPECT_FALSE(clicks[5].pulse);
}

struct GapCase
{
    const char *name;
    // The cycle is this many measures heard, then the next field's number of measures muted, over
    // and over.
    int play;
    int mute;
    std::vector<bool> heard; // per measure
};

void PrintTo(const GapCase &c, std::ostream *os)
{
    *os << c.name;
}

class Gap : public ::testing::TestWithParam<GapCase>
{
};

// A muted measure must still deliver its clicks, at their usual frames and with the silent level,
// so that time and the measure count run on through it.
TEST_P(Gap, mutedMeasuresKeepTheirClicksSilent)
{
    const GapCase &c = GetParam();
    ClickPattern pattern;
    pattern.gapPlayMeasures = c.play;
    pattern.gapMuteMeasures = c.mute;
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(120, 48000), 48000, 0);
    for (std::size_t m = 0; m < c.heard.size(); ++m) {
        for (int pulse = 0; pulse < 4; ++pulse) {
            const ScheduledClick click = schedule.next();
            ASSERT_EQ(click.measure, m);
            // The pattern's own levels contain no silent pulse here, so a silent click can only
            // come from the gap.
            EXPECT_EQ(click.level == X, !c.heard[m]) << "measure " << m << " pulse " << pulse;
            // Measures and pulses are turned back into one running count: pulse 1 of measure 2 is
            // number 9, at frame 216000.
            EXPECT_EQ(click.frame, (m * 4 + static_cast<std::size_t>(pulse)) * 24000);
        }
    }
}

// Two heard and one muted make a cycle of three, so measures 2 and 5 are silent. With no muted
// measures the cycle has no silent part and nothing is cut.
INSTANTIATE_TEST_SUITE_P(PlayAndMute, Gap,
    ::testing::Values(GapCase { "twoOnOneOff", 2, 1, { 1, 1, 0, 1, 1, 0, 1 } },
        GapCase { "oneOnThreeOff", 1, 3, { 1, 0, 0, 0, 1, 0 } },
        GapCase { "noMuteIsNoGap", 2, 0, { 1, 1, 1, 1 } }),
    [](const ::testing::TestParamInfo<GapCase> &info) { return info.param.name; });

// The gap starts counting after the count-in. If the count-in were part of the cycle, one on and
// one off would silence its second measure.
TEST(Gap, countInIsNeverMuted)
{
    ClickPattern pattern;
    pattern.countInMeasures = 2;
    pattern.gapPlayMeasures = 1;
    pattern.gapMuteMeasures = 1;
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(120, 48000), 48000, 0);
    std::vector<bool> heard;
    // Sixteen pulses are four measures of four: two of count-in, then one heard and one muted.
    for (int i = 0; i < 16; ++i) {
        const ScheduledClick click = schedule.next();
        // The first pulse stands for its whole measure. There is no subdivision, so it gives
        // exactly one entry per measure.
        if (click.pulseIndex == 0)
            heard.push_back(click.level != X);
    }
    EXPECT_EQ(heard, (std::vector<bool> { true, true, true, false }));
}

// Frames of the first pulse of each measure, from a schedule.
std::vector<std::uint64_t> measureStarts(ClickSchedule &schedule, std::size_t measures)
{
    std::vector<std::uint64_t> starts;
    // A count-in measure counts as a measure here, so with one the first entry is its start. The
    // schedule is left just past the first click of the last measure asked for.
    while (starts.size() < measures) {
        const ScheduledClick click = schedule.next();
        // Clicks between pulses carry the index of the pulse they follow, so the sub-index is
        // needed to leave them out.
        if (click.pulseIndex == 0 && click.subIndex == 0)
            starts.push_back(click.frame);
    }
    return starts;
}

TEST(Trainer, stepsOfFiveEveryTwoMeasuresFromEightyToOneTwenty)
{
    ClickPattern pattern;
    pattern.trainer.mode = TrainerMode::Step;
    pattern.trainer.startBpm = 80;
    pattern.trainer.stepBpm = 5;
    pattern.trainer.everyMeasures = 2;
    pattern.trainer.targetBpm = 120;
    // The period passed in is 60 BPM, which the trainer never asks for, so a schedule that ignored
    // the trainer's start tempo would be noticed.
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(60, 48000), 48000, 0);
    // The target is reached at measure 16, after eight steps of two measures each, which leaves
    // six measures to show that the tempo then stays.
    constexpr int kMeasures = 22;
    std::vector<ScheduledClick> clicks;
    // The empty() test must come first, as back() on an empty vector is undefined. The loop ends
    // with the first click of measure 22 included.
    while (clicks.empty() || clicks.back().measure < kMeasures)
        clicks.push_back(schedule.next());
    // Every pulse lies one beat of its measure's tempo after the one before, to the frame,
    // with the exact position counted from the measure where the tempo changed.
    std::uint64_t stretchStart = 0;
    // Index of the click at which the current tempo began. There is one click per pulse, so the
    // difference of two indexes is a number of beats.
    std::uint64_t stretchPulse = 0;
    double stretchBpm = 80;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        const ScheduledClick &click = clicks[i];
        // The integer division makes the steps: measures 0 and 1 give 80, 2 and 3 give 85, and
        // from 16 on the result is 120. min() holds it there.
        const double bpm = std::min(120.0, 80.0 + 5.0 * static_cast<double>(click.measure / 2));
        // Click 0 can't enter here because the stretch starts at the same 80 BPM, so the look back
        // to clicks[i - 1] is within range. The tempos are whole numbers, which doubles hold
        // exactly, so comparing them directly works.
        if (click.pulseIndex == 0 && bpm != stretchBpm) {
            stretchStart = clicks[i].frame;
            stretchPulse = i;
            stretchBpm = bpm;
            // The change lands where the previous tempo puts the measure's first pulse.
            const double previous = bpm - 5.0;
            const long double expected = static_cast<long double>(clicks[i - 1].frame)
                + 48000.0L * 60 / static_cast<long double>(previous);
            // One frame is allowed because the previous click's frame was already rounded before
            // the beat is added to it.
            EXPECT_LE(std::fabs(static_cast<long double>(click.frame) - expected), 1.0L)
                << "measure " << click.measure;
        }
        // At the click where a stretch begins this gives back the click's own frame, so the check
        // above is the one that tests the change itself. Later clicks are measured from that
        // start: at 85 BPM, a beat of 33882.35 frames each.
        const long double exact = static_cast<long double>(stretchStart)
            + static_cast<long double>(i - stretchPulse) * 48000 * 60 / bpm;
        ASSERT_EQ(click.frame, static_cast<std::uint64_t>(std::floor(exact + 0.5L)))
            << "measure " << click.measure << " pulse " << click.pulseIndex;
    }
    // Beyond the target the tempo stays there.
    EXPECT_EQ(schedule.periodOfMeasure(100), BeatPeriodFromBpm(120, 48000));
    // The schedule has already run past these measures, yet must still give their own tempos: the
    // period depends on the measure asked for, not on the reading position.
    EXPECT_EQ(schedule.periodOfMeasure(0), BeatPeriodFromBpm(80, 48000));
    EXPECT_EQ(schedule.periodOfMeasure(2), BeatPeriodFromBpm(85, 48000));
}

TEST(Trainer, stepsDownTowardsALowerTarget)
{
    ClickPattern pattern;
    // Start 120, step 10, every measure, target 95. The step is given without a sign; the
    // direction comes from the target being below the start.
    pattern.trainer = { TrainerMode::Step, 120, 10, 1, 95, 16 };
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(60, 48000), 48000, 0);
    EXPECT_EQ(schedule.periodOfMeasure(1), BeatPeriodFromBpm(110, 48000));
    EXPECT_EQ(schedule.periodOfMeasure(2), BeatPeriodFromBpm(100, 48000));
    // A third full step would reach 90, beyond the target, so the tempo stops at 95.
    EXPECT_EQ(schedule.periodOfMeasure(3), BeatPeriodFromBpm(95, 48000));
}

TEST(Trainer, countInPlaysAtTheStartTempo)
{
    ClickPattern pattern;
    pattern.countInMeasures = 1;
    pattern.trainer = { TrainerMode::Step, 80, 5, 1, 120, 16 };
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(60, 48000), 48000, 0);
    // The four starts are those of the count-in and of the pattern's first three measures, so
    // their differences are three measure lengths.
    const std::vector<std::uint64_t> starts = measureStarts(schedule, 4);
    EXPECT_EQ(starts[1] - starts[0], 4u * 36000);
    // The first measure after the count-in still has the start tempo, 36000 frames a beat at 80
    // BPM. If the count-in were counted as a trained measure, this one would already be at 85.
    EXPECT_EQ(starts[2] - starts[1], 4u * 36000);
    // 85 BPM: 4 x 33882.35... frames.
    EXPECT_EQ(starts[3] - starts[2], 135529u);
}

// The tempo rises in equal steps that include both ends: five measures have four steps, so each is
// (140 - 100) / 4 = 10 BPM. The sixth measure shows that the target is then held.
TEST(Trainer, rampRisesLinearlyFromTheFirstIntervalToTheLast)
{
    ClickPattern pattern;
    pattern.trainer.mode = TrainerMode::Ramp;
    pattern.trainer.startBpm = 100;
    pattern.trainer.targetBpm = 140;
    pattern.trainer.rampMeasures = 5;
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(60, 48000), 48000, 0);
    // Seven starts enclose six measures, one for each entry of the expected tempos.
    const std::vector<std::uint64_t> starts = measureStarts(schedule, 7);
    const std::vector<double> bpms { 100, 110, 120, 130, 140, 140 };
    for (std::size_t m = 0; m + 1 < starts.size(); ++m) {
        const double expected = 4 * 48000 * 60 / bpms[m];
        // Both ends of a measure are rounded to whole frames, so its length may differ from the
        // exact one by up to a frame.
        EXPECT_LE(std::fabs(static_cast<double>(starts[m + 1] - starts[m]) - expected), 1.0)
            << "measure " << m;
    }
}

// --- Reading and repairing a pattern ------------------------------------------------------

struct GroupingTextCase
{
    const char *name;
    const char *text;
    std::vector<int> groups; // empty: refused
};

void PrintTo(const GroupingTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class GroupingTexts : public ::testing::TestWithParam<GroupingTextCase>
{
};

// Accepted texts must also survive the way back: GroupingText() writes the groups without spaces,
// and reading that again has to give the same groups.
TEST_P(GroupingTexts, readAsGroupsOrRefused)
{
    const GroupingTextCase &c = GetParam();
    const std::optional<std::vector<int>> groups = ParseGrouping(c.text);
    if (c.groups.empty()) {
        EXPECT_FALSE(groups.has_value());
    } else {
        // Stops here when nothing was read, since the next lines look inside the optional.
        ASSERT_TRUE(groups.has_value());
        EXPECT_EQ(*groups, c.groups);
        EXPECT_EQ(ParseGrouping(GroupingText(*groups)), groups);
    }
}

// Spaces around numbers and signs are accepted. A group of zero, a missing number after a plus, a
// minus sign and letters are refused. "9+8" is well formed but adds up to 17, more than the 16
// allowed.
INSTANTIATE_TEST_SUITE_P(Texts, GroupingTexts,
    ::testing::Values(GroupingTextCase { "twoTwoThree", "2+2+3", { 2, 2, 3 } },
        GroupingTextCase { "spaces", " 3 + 2 ", { 3, 2 } },
        GroupingTextCase { "single", "4", { 4 } }, GroupingTextCase { "empty", "", {} },
        GroupingTextCase { "trailingPlus", "2+", {} }, GroupingTextCase { "zero", "2+0", {} },
        GroupingTextCase { "overSixteen", "9+8", {} }, GroupingTextCase { "letters", "2+x", {} },
        GroupingTextCase { "minus", "-2", {} }),
    [](const ::testing::TestParamInfo<GroupingTextCase> &info) { return info.param.name; });

struct RepairCase
{
    const char *name;
    // Plain function pointers are enough, because the lambdas in the rows capture nothing and
    // convert to them.
    void (*spoil)(ClickPattern &);
    void (*expect)(const ClickPattern &);
};

void PrintTo(const RepairCase &c, std::ostream *os)
{
    *os << c.name;
}

class Repair : public ::testing::TestWithParam<RepairCase>
{
};

// Each row spoils one aspect of a valid pattern, repairs it with NormalizedPattern() and checks
// what changed and what was kept. Whatever the row, the result has to be valid again.
TEST_P(Repair, outOfRangeValuesFallBackAndTheRestStays)
{
    const RepairCase &c = GetParam();
    ClickPattern pattern;
    pattern.beats = 7;
    pattern.noteValue = 8;
    // Differs on purpose from the default 2+2+3, as the silent third pulse differs from the
    // default levels. That way a value that was kept can be told from one that was reset.
    pattern.grouping = { 3, 2, 2 };
    pattern.levels = { A, S, X, N, S, N, S };
    pattern.swingPercent = 60;
    pattern.subdivision = Subdivision::Eighth;
    ASSERT_TRUE(IsValidPattern(pattern));
    c.spoil(pattern);
    const ClickPattern repaired = NormalizedPattern(pattern);
    c.expect(repaired);
    EXPECT_TRUE(IsValidPattern(repaired));
}

INSTANTIATE_TEST_SUITE_P(Values, Repair,
    ::testing::Values(
        RepairCase { "swingAboveSeventyFive", [](ClickPattern &p) { p.swingPercent = 90; },
            [](const ClickPattern &p) {
                // A swing outside the range goes back to even, not to the nearest limit of 75, and
                // the grouping and levels are left alone.
                EXPECT_EQ(p.swingPercent, 50);
                EXPECT_EQ(GroupingText(p.grouping), "3+2+2");
                EXPECT_EQ(p.levels[2], X);
            } },
        RepairCase { "groupingOfOtherSum",
            [](ClickPattern &p) {
                p.grouping = { 2, 2 };
            },
            [](const ClickPattern &p) {
                // 2+2 does not fill seven beats, so the default grouping takes its place. The
                // seven levels still match the beat count and are kept, even though the groups now
                // start elsewhere.
                EXPECT_EQ(GroupingText(p.grouping), "2+2+3");
                EXPECT_EQ(p.levels[2], X);
                EXPECT_EQ(p.swingPercent, 60);
            } },
        RepairCase { "levelsOfOtherCount", [](ClickPattern &p) { p.levels.pop_back(); },
            [](const ClickPattern &p) {
                // Six levels can't serve seven beats, so the whole list is made anew from the
                // grouping. That one was valid and stays 3+2+2, which gives A S S, N S, N S; the
                // silent pulse is lost.
                EXPECT_EQ(p.levels, (std::vector<ClickLevel> { A, S, S, N, S, N, S }));
            } },
        RepairCase { "noteValueSix", [](ClickPattern &p) { p.noteValue = 6; },
            [](const ClickPattern &p) {
                // A bad note value resets the signature as a whole, beats included, and the levels
                // follow the new 4/4. The subdivision does not depend on the signature and stays.
                EXPECT_EQ(p.beats, 4);
                EXPECT_EQ(p.noteValue, 4);
                EXPECT_EQ(p.levels, (std::vector<ClickLevel> { A, N, N, N }));
                EXPECT_EQ(p.subdivision, Subdivision::Eighth);
            } },
        RepairCase { "countInOfThree", [](ClickPattern &p) { p.countInMeasures = 3; },
            [](const ClickPattern &p) { EXPECT_EQ(p.countInMeasures, 0); } },
        RepairCase { "trainerNotANumber",
            [](ClickPattern &p) {
                p.trainer.mode = TrainerMode::Step;
                // NaN compares false with each bound, so a check written as "below the minimum or
                // above the maximum" would let it through. The row makes sure it is caught.
                p.trainer.startBpm = std::nan("");
                p.trainer.everyMeasures = 0;
            },
            [](const ClickPattern &p) {
                // Repair works field by field: the mode stays, and the two bad values return to 80
                // BPM and 2 measures.
                EXPECT_EQ(p.trainer.mode, TrainerMode::Step);
                EXPECT_EQ(p.trainer.startBpm, 80);
                EXPECT_EQ(p.trainer.everyMeasures, 2);
            } },
        RepairCase { "accentedSubdivision",
            [](ClickPattern &p) { p.subdivisionLevel = ClickLevel::Accent; },
            [](const ClickPattern &p) { EXPECT_EQ(p.subdivisionLevel, S); } },
        RepairCase { "negativeGap", [](ClickPattern &p) { p.gapMuteMeasures = -1; },
            [](const ClickPattern &p) { EXPECT_EQ(p.gapMuteMeasures, 0); } }),
    [](const ::testing::TestParamInfo<RepairCase> &info) { return info.param.name; });

// Four steps from the accent pass through the other three levels and end on the accent again, so
// repeated steps can reach each level.
TEST(Levels, cycleThroughAllFourAndBack)
{
    ClickLevel level = A;
    std::vector<ClickLevel> seen;
    for (int i = 0; i < 4; ++i) {
        level = NextLevel(level);
        seen.push_back(level);
    }
    EXPECT_EQ(seen, (std::vector<ClickLevel> { N, S, X, A }));
}

} // namespace

namespace {

// PulseLevel() gets the level from the pattern and a pulse number, while the schedule gets there
// by stepping. Both have to agree, and the pattern combines the features that could set them
// apart.
TEST(PulseLevels, agreeWithTheScheduleOverCountInGapAndSubdivision)
{
    ClickPattern pattern;
    pattern.beats = 7;
    pattern.noteValue = 8;
    pattern.grouping = { 2, 2, 3 };
    // The fourth pulse is silent by itself, so silence occurs in heard measures as well as in
    // muted ones.
    pattern.levels = { A, S, N, X, N, S, S };
    pattern.subdivision = Subdivision::Triplet;
    pattern.countInMeasures = 1;
    pattern.gapPlayMeasures = 2;
    pattern.gapMuteMeasures = 1;
    ClickSchedule schedule(pattern, BeatPeriodFromBpm(90, 48000), 48000, 0);
    std::uint64_t pulse = 0;
    // 56 pulses are eight measures of seven: the count-in, two full gap cycles of three measures
    // and the first measure of a third.
    while (pulse < 7 * 8) {
        const ScheduledClick click = schedule.next();
        // The counter runs over pulses, those of the count-in included. The two triplet clicks
        // after each pulse must not advance it, or the two sides would drift apart.
        if (!click.pulse)
            continue;
        ASSERT_EQ(PulseLevel(pattern, pulse), click.level) << "pulse " << pulse;
        ++pulse;
    }
}

} // namespace
