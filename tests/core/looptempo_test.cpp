// SPDX-License-Identifier: MIT
#include "core/looptempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace metrilo;

namespace {

constexpr double kFramesPerSecond = 44100.0 / 256;

// A loop's onset curves: a spike a few frames wide on every pulse, its height from `accents`
// (repeating), and the same in the low band. `seconds` is the loop's length.
LoopSignal pulseLoop(double seconds, double pulseSeconds, const std::vector<float> &accents)
{
    LoopSignal signal;
    signal.framesPerSecond = kFramesPerSecond;
    signal.lengthSeconds = seconds;
    signal.soundEndSeconds = seconds;
    signal.peakLevel = 0.5;
    signal.changeRatio = 0.12;
    signal.onsets.assign(static_cast<std::size_t>(std::lround(seconds * kFramesPerSecond)), 0.1f);
    const auto count = static_cast<int>(std::floor(seconds / pulseSeconds + 1e-9));
    for (int k = 0; k < count; ++k) {
        const double centre = k * pulseSeconds * kFramesPerSecond;
        for (long f = std::lround(centre) - 3; f <= std::lround(centre) + 3; ++f) {
            const double d = (static_cast<double>(f) - centre) / 1.2;
            if (f >= 0 && static_cast<std::size_t>(f) < signal.onsets.size())
                signal.onsets[static_cast<std::size_t>(f)]
                    += accents[static_cast<std::size_t>(k) % accents.size()]
                    * static_cast<float>(std::exp(-d * d));
        }
    }
    signal.lowOnsets = signal.onsets;
    return signal;
}

// A loop's onset curves with a spike of height 1 at each of `times` (seconds).
LoopSignal onsetsAt(double seconds, const std::vector<double> &times)
{
    LoopSignal signal = pulseLoop(seconds, seconds * 2, { 0 });
    for (const double t : times) {
        const double centre = t * kFramesPerSecond;
        for (long f = std::lround(centre) - 3; f <= std::lround(centre) + 3; ++f) {
            const double d = (static_cast<double>(f) - centre) / 1.2;
            if (f >= 0 && static_cast<std::size_t>(f) < signal.onsets.size())
                signal.onsets[static_cast<std::size_t>(f)] += static_cast<float>(std::exp(-d * d));
        }
    }
    signal.lowOnsets = signal.onsets;
    return signal;
}

struct TempoCase
{
    const char *name;
    LoopSignal signal;
    LoopTempoRequest request;
    const char *bpm; // three decimals
    int measures; // 0: not whole measures
};

void PrintTo(const TempoCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string threeDecimals(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

class LoopTempoTable : public ::testing::TestWithParam<TempoCase>
{
};

} // namespace

TEST_P(LoopTempoTable, answersTempoAndWholeMeasures)
{
    const TempoCase &c = GetParam();
    const LoopTempo tempo = EstimateLoopTempo(c.signal, c.request);
    ASSERT_TRUE(tempo.steady());
    EXPECT_EQ(threeDecimals(tempo.best.bpm), c.bpm);
    EXPECT_EQ(tempo.best.measures, c.measures);
    EXPECT_GT(tempo.confidence, 0.0);
    EXPECT_LE(tempo.confidence, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopTempoTable,
    ::testing::Values(
        TempoCase { "fourBarsAt140", pulseLoop(6.857143, 60.0 / 140, { 1, 0.5f, 0.8f, 0.5f }), {},
            "140.000", 4 },
        TempoCase { "oneBarAt96", pulseLoop(2.5, 0.625, { 1, 0.5f, 0.8f, 0.5f }), {}, "96.000", 1 },
        // Eight beats in 3/4: the tempo stands, the measures are not whole.
        TempoCase { "eightBeatsInThreeFour", pulseLoop(4.0, 0.5, { 1, 0.5f, 0.8f, 0.5f }),
            { 3, 70, 180 }, "120.000", 0 },
        // The range prefers the slower octave of a two-bar loop at 120: one bar at 60.
        TempoCase { "rangeChoosesTheOctave", pulseLoop(4.0, 0.5, { 1, 0.5f, 1, 0.5f }),
            { 4, 50, 90 }, "60.000", 1 },
        // 15/16 counts sixteenths: two measures of fifteen at 150 quarter BPM last 3 s.
        TempoCase { "fifteenSixteenthsAt150",
            pulseLoop(3.0, 0.1,
                { 1, 0.4f, 0.4f, 0.7f, 0.4f, 0.4f, 0.7f, 0.4f, 0.4f, 0.7f, 0.4f, 0.4f, 0.7f, 0.4f,
                    0.4f }),
            { 3.75, 70, 180 }, "150.000", 2 }),
    [](const ::testing::TestParamInfo<TempoCase> &info) { return std::string(info.param.name); });

TEST(LoopTempo, alternativesAreTheRelatedReadingsInOrder)
{
    const LoopTempo tempo
        = EstimateLoopTempo(pulseLoop(6.857143, 60.0 / 140, { 1, 0.5f, 0.8f, 0.5f }), {});
    ASSERT_TRUE(tempo.steady());
    ASSERT_EQ(tempo.alternatives.size(), 4u);
    const ReadingRelation order[] = { ReadingRelation::Double, ReadingRelation::Half,
        ReadingRelation::ThreeHalves, ReadingRelation::TwoThirds };
    const char *bpm[] = { "280.000", "70.000", "210.000", "93.333" };
    const int measures[] = { 8, 2, 6, 0 }; // 10.67 beats at 93.333 are no whole measures
    for (int i = 0; i < 4; ++i) {
        const LoopAlternative &a = tempo.alternatives[static_cast<std::size_t>(i)];
        EXPECT_EQ(a.relation, order[i]);
        EXPECT_EQ(threeDecimals(a.reading.bpm), bpm[i]) << RelationName(a.relation);
        EXPECT_EQ(a.reading.measures, measures[i]) << RelationName(a.relation);
        EXPECT_GE(a.reading.score, 0.0);
        EXPECT_LE(a.reading.score, 1.0);
    }
    EXPECT_STREQ(RelationName(ReadingRelation::ThreeHalves), "three halves");
}

// A bass riff at 140 that is no whole number of beats long (15.2 sixteenths): notes on the
// sixteenths 0, 3, 5, 7 and 9, and the last one, on 12, played 12 ms early. A straight line
// through all six reads 141; the grid follows the five that agree, and the whole tempo within
// its error is the answer.
TEST(LoopTempo, aNotePlayedEarlyDoesNotBendTheGrid)
{
    const double sixteenth = 60.0 / 140 / 4;
    std::vector<double> times;
    for (const int k : { 0, 3, 5, 7, 9 })
        times.push_back(0.012 + k * sixteenth);
    times.push_back(0.012 + 12 * sixteenth - 0.012);
    const LoopTempo tempo = EstimateLoopTempo(onsetsAt(1.628, times), {});
    ASSERT_TRUE(tempo.steady());
    EXPECT_EQ(threeDecimals(tempo.best.bpm), "140.000");
    EXPECT_EQ(tempo.best.measures, 0);
}

// Steady beats at 123.4 in a loop that is no whole number of them long: the grid is far surer
// than the 0.3 % to 123, so the tempo is not taken for a whole one.
TEST(LoopTempo, aTempoClearlyBetweenWholeValuesStays)
{
    const double beat = 60.0 / 123.4;
    std::vector<double> times;
    for (int k = 0; k * beat < 5.3; ++k)
        times.push_back(k * beat);
    const LoopTempo tempo = EstimateLoopTempo(onsetsAt(5.3, times), {});
    ASSERT_TRUE(tempo.steady());
    EXPECT_NEAR(tempo.best.bpm, 123.4, 0.01);
    EXPECT_EQ(tempo.best.measures, 0);
}

TEST(LoopTempo, saysWhyThereIsNoBeat)
{
    LoopSignal silence = pulseLoop(4.0, 0.5, { 1 });
    silence.peakLevel = 0.0001;
    EXPECT_EQ(EstimateLoopTempo(silence, {}).noBeat, NoBeatReason::Silence);

    // Onsets at random places: noise; the same with hardly any change: a drone.
    LoopSignal noise = pulseLoop(4.0, 0.5, { 1 });
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    for (float &v : noise.onsets)
        v = level(random);
    noise.lowOnsets = noise.onsets;
    const LoopTempo noiseTempo = EstimateLoopTempo(noise, {});
    EXPECT_EQ(noiseTempo.noBeat, NoBeatReason::Noise);
    EXPECT_EQ(noiseTempo.confidence, 0.0);
    noise.changeRatio = 0.01;
    EXPECT_EQ(EstimateLoopTempo(noise, {}).noBeat, NoBeatReason::Drone);
}

TEST(LoopTempo, paddedLoopIsFittedOverItsMusic)
{
    // Two bars at 120 (4 s) after 0.75 s of silence and before 1.25 s of it.
    LoopSignal music = pulseLoop(4.0, 0.5, { 1, 0.5f, 0.8f, 0.5f });
    LoopSignal padded = music;
    const auto lead = static_cast<std::size_t>(std::lround(0.75 * kFramesPerSecond));
    const auto tail = static_cast<std::size_t>(std::lround(1.25 * kFramesPerSecond));
    padded.onsets.assign(lead, 0.0f);
    padded.onsets.insert(padded.onsets.end(), music.onsets.begin(), music.onsets.end());
    padded.onsets.insert(padded.onsets.end(), tail, 0.0f);
    padded.lowOnsets = padded.onsets;
    padded.lengthSeconds = 6.0;
    padded.soundStartSeconds = 0.75;
    padded.soundEndSeconds = 4.75;
    const LoopTempo tempo = EstimateLoopTempo(padded, {});
    ASSERT_TRUE(tempo.steady());
    EXPECT_NEAR(tempo.best.bpm, 120.0, 0.24);
    EXPECT_DOUBLE_EQ(tempo.startSeconds, 0.75);
    EXPECT_DOUBLE_EQ(tempo.endSeconds, 4.75);
}

// Two bars at 120 (4 s) with digital silence before and after them, as an export pads a loop;
// the decoder marks where the silence ends and starts again.
struct DigitalPadding
{
    const char *name;
    double leadIn; // seconds of digital silence
    double tail;
    double musicEnd; // where the loop's own sound stops being digital silence, from its start
    double start; // the span expected
    double end;
};

void PrintTo(const DigitalPadding &c, std::ostream *out)
{
    *out << c.name;
}

class DigitalPaddingTable : public ::testing::TestWithParam<DigitalPadding>
{
};

TEST_P(DigitalPaddingTable, isReadAsTheLoopItHoldsExactly)
{
    const DigitalPadding &c = GetParam();
    const LoopSignal music = pulseLoop(4.0, 0.5, { 1, 0.5f, 0.8f, 0.5f });
    LoopSignal padded = music;
    const auto lead = static_cast<std::size_t>(std::lround(c.leadIn * kFramesPerSecond));
    const auto tail = static_cast<std::size_t>(std::lround(c.tail * kFramesPerSecond));
    padded.onsets.assign(lead, 0.0f);
    padded.onsets.insert(padded.onsets.end(), music.onsets.begin(), music.onsets.end());
    padded.onsets.insert(padded.onsets.end(), tail, 0.0f);
    padded.lowOnsets = padded.onsets;
    padded.lengthSeconds = c.leadIn + 4.0 + c.tail;
    padded.soundStartSeconds = c.leadIn;
    padded.soundEndSeconds = c.leadIn + c.musicEnd;
    padded.unpaddedStartSeconds = c.leadIn;
    padded.unpaddedEndSeconds = c.leadIn + c.musicEnd;
    const LoopTempo tempo = EstimateLoopTempo(padded, {});
    ASSERT_TRUE(tempo.steady());
    EXPECT_EQ(threeDecimals(tempo.best.bpm), "120.000");
    EXPECT_EQ(tempo.best.measures, 2);
    EXPECT_NEAR(tempo.startSeconds, c.start, 1e-9);
    EXPECT_NEAR(tempo.endSeconds, c.end, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, DigitalPaddingTable,
    ::testing::Values(DigitalPadding { "leadIn", 0.75, 0, 4.0, 0.75, 4.75 },
        DigitalPadding { "tail", 0, 1.25, 4.0, 0, 4.0 },
        DigitalPadding { "both", 0.75, 1.25, 4.0, 0.75, 4.75 },
        // The loop's own last rest is digital silence, shorter than a beat: the whole file
        // still goes round as the loop.
        DigitalPadding { "restAtTheLoopsEnd", 0, 0, 3.9, 0, 4.0 },
        // Its last rest is digital silence and a tail follows: the music stops 0.3 beats before
        // its second measure ends, and the tail completes it.
        DigitalPadding { "restLostInTheTail", 0, 1.25, 3.85, 0, 4.0 },
        DigitalPadding { "restLostInTheTailAfterALeadIn", 0.75, 1.25, 3.85, 0.75, 4.75 }),
    [](const ::testing::TestParamInfo<DigitalPadding> &info) {
        return std::string(info.param.name);
    });

// Two bars at 120 (4 s) in frames that a codec lengthened by 25 ms of delay and 30 ms of
// padding, which the file does not state; the decoder knows where the loop starts and how long
// it may be.
struct CodecSpan
{
    const char *name;
    double shortest; // the loop's length as the decoder bounds it
    double longest;
    double bpm;
    double tolerance;
};

void PrintTo(const CodecSpan &c, std::ostream *out)
{
    *out << c.name;
}

class CodecSpanTable : public ::testing::TestWithParam<CodecSpan>
{
};

TEST_P(CodecSpanTable, countsTheLoopsMeasuresWithinTheCodecsSlack)
{
    const CodecSpan &c = GetParam();
    constexpr double kDelay = 0.025;
    constexpr double kPadding = 0.03;
    const LoopSignal music = pulseLoop(4.0, 0.5, { 1, 0.5f, 0.8f, 0.5f });
    LoopSignal coded = music;
    coded.onsets.assign(static_cast<std::size_t>(std::lround(kDelay * kFramesPerSecond)), 0.0f);
    coded.onsets.insert(coded.onsets.end(), music.onsets.begin(), music.onsets.end());
    coded.onsets.insert(coded.onsets.end(),
        static_cast<std::size_t>(std::lround(kPadding * kFramesPerSecond)), 0.0f);
    coded.lowOnsets = coded.onsets;
    coded.lengthSeconds = kDelay + 4.0 + kPadding;
    coded.soundEndSeconds = coded.lengthSeconds;
    coded.codecStartSeconds = kDelay;
    coded.codecShortestSeconds = c.shortest;
    coded.codecLongestSeconds = c.longest;
    const LoopTempo tempo = EstimateLoopTempo(coded, {});
    ASSERT_TRUE(tempo.steady());
    EXPECT_EQ(tempo.best.measures, 2);
    EXPECT_NEAR(tempo.best.bpm, c.bpm, c.tolerance);
    // The span is the measures' own: it starts after the delay and lasts as they do.
    EXPECT_NEAR(tempo.startSeconds, kDelay, 1e-9);
    EXPECT_NEAR(tempo.endSeconds - tempo.startSeconds, 2 * 4 * 60 / tempo.best.bpm, 1e-9);
    ASSERT_EQ(tempo.alternatives.size(), 4u);
    EXPECT_EQ(tempo.alternatives[0].reading.measures, 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodecSpanTable,
    ::testing::Values(
        // The decoder found where the loop's sound falls to the codec's noise.
        CodecSpan { "endFound", 4.0, 4.0, 120, 1e-9 },
        // Only the bounds of the padding: the onsets' grid gives the tempo within them, as
        // closely as its onset times allow.
        CodecSpan { "endWithinThePadding", 3.99, 4.02, 120, 0.06 },
        // Bounds that leave out the onsets' own tempo: the nearest that they allow.
        CodecSpan { "onsetsBeyondTheBounds", 4.01, 4.02, 480 / 4.01, 1e-9 }),
    [](const ::testing::TestParamInfo<CodecSpan> &info) { return std::string(info.param.name); });

// Music with a lead-in and a tail of its own in a codec's frames: its span is fitted, not the
// frames as the codec's loop.
TEST(LoopTempo, paddedMusicInACodecsFramesIsFittedOverItsSpan)
{
    const LoopSignal music = pulseLoop(4.0, 0.5, { 1, 0.5f, 0.8f, 0.5f });
    LoopSignal coded = music;
    coded.onsets.assign(static_cast<std::size_t>(std::lround(0.75 * kFramesPerSecond)), 0.0f);
    coded.onsets.insert(coded.onsets.end(), music.onsets.begin(), music.onsets.end());
    coded.onsets.insert(
        coded.onsets.end(), static_cast<std::size_t>(std::lround(1.25 * kFramesPerSecond)), 0.0f);
    coded.lowOnsets = coded.onsets;
    coded.lengthSeconds = 6.0;
    coded.soundStartSeconds = 0.75;
    coded.soundEndSeconds = 4.75;
    coded.codecShortestSeconds = 5.97;
    coded.codecLongestSeconds = 6.0;
    const LoopTempo tempo = EstimateLoopTempo(coded, {});
    ASSERT_TRUE(tempo.steady());
    EXPECT_NEAR(tempo.best.bpm, 120.0, 0.24);
    EXPECT_DOUBLE_EQ(tempo.startSeconds, 0.75);
    EXPECT_DOUBLE_EQ(tempo.endSeconds, 4.75);
}

TEST(LoopNumbersOf, wholeMeasuresGiveTheTempoExactFromTheFrames)
{
    // 4 bars at 140 in 302400 frames at 44.1 kHz: 6.857142857... s, exactly 140 BPM.
    const LoopNumbers whole = LoopNumbersOf({ 140.0001, 4, 16, 1 }, 302400, 44100, 4);
    EXPECT_EQ(whole.measures, 4);
    EXPECT_EQ(whole.bpm, static_cast<Extended>(140));
    EXPECT_EQ(whole.seconds, static_cast<Extended>(302400) / 44100);
    // Without whole measures the estimate stands, and no count is given.
    const LoopNumbers estimate = LoopNumbersOf({ 131.25, 0, 7.93, 1 }, 161280, 44100, 4);
    EXPECT_EQ(estimate.measures, 0);
    EXPECT_EQ(estimate.bpm, static_cast<Extended>(131.25));
}

namespace {

struct StatedCase
{
    const char *name;
    double tagBpm;
    bool preferTag;
    const char *bpm; // the answer, three decimals
    int measures;
};

void PrintTo(const StatedCase &c, std::ostream *out)
{
    *out << c.name;
}

class StatedTempoTable : public ::testing::TestWithParam<StatedCase>
{
};

} // namespace

// Two bars of 4/4 at 120 (a pulse every 0.5 s, accents on 1 and 3): the stated tempo chooses
// the octave where the onsets agree with it, and only then; the related readings stay.
TEST_P(StatedTempoTable, statedTempoChoosesTheOctaveTheOnsetsAllow)
{
    const StatedCase &c = GetParam();
    LoopTempoRequest request;
    request.tagBpm = c.tagBpm;
    request.preferTag = c.preferTag;
    const LoopTempo tempo
        = EstimateLoopTempo(pulseLoop(4.0, 0.5, { 1, 0.5f, 0.8f, 0.5f }), request);
    ASSERT_TRUE(tempo.steady());
    EXPECT_EQ(threeDecimals(tempo.best.bpm), c.bpm);
    EXPECT_EQ(tempo.best.measures, c.measures);
    ASSERT_EQ(tempo.alternatives.size(), 4u);
    EXPECT_EQ(threeDecimals(tempo.alternatives[0].reading.bpm), threeDecimals(2 * tempo.best.bpm));
    EXPECT_EQ(threeDecimals(tempo.alternatives[1].reading.bpm), threeDecimals(tempo.best.bpm / 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, StatedTempoTable,
    ::testing::Values(StatedCase { "none", 0, false, "120.000", 2 },
        StatedCase { "same", 120, false, "120.000", 2 },
        StatedCase { "roundedByEar", 122, false, "120.000", 2 },
        StatedCase { "halfInRange", 60, false, "60.000", 1 },
        StatedCase { "halfRoundedByEar", 61, false, "60.000", 1 },
        StatedCase { "doubleOutsideTheRange", 240, false, "240.000", 4 },
        StatedCase { "unrelatedIsIgnored", 100, false, "120.000", 2 },
        StatedCase { "threeHalvesIsIgnored", 180, false, "120.000", 2 },
        StatedCase { "preferredWhereTheOnsetsAllow", 121, true, "121.000", 0 },
        StatedCase { "preferredInItsOctave", 61, true, "61.000", 0 },
        StatedCase { "preferredButUnrelated", 100, true, "120.000", 2 }),
    [](const ::testing::TestParamInfo<StatedCase> &info) { return std::string(info.param.name); });
