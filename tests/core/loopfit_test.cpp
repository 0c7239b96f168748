// SPDX-License-Identifier: MIT
#include "core/loopfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace metrilo;

namespace {

constexpr double kFramesPerSecond = 100;

// An onset curve as a drum loop gives it: a spike on every pulse, with the pulse's accent from
// `accents` (repeating), and optionally a weaker spike halfway between two pulses.
std::vector<float> pulseCurve(double seconds, double pulseSeconds,
    const std::vector<float> &accents, float between = 0, double swing = 0)
{
    std::vector<float> curve(static_cast<std::size_t>(std::lround(seconds * kFramesPerSecond)));
    // A few frames wide, as the spectral flux of a hit over overlapping windows is.
    auto spike = [&](double at, float height) {
        const double centre = at * kFramesPerSecond;
        for (auto frame = static_cast<long>(centre) - 3; frame <= static_cast<long>(centre) + 4;
             ++frame) {
            const double d = (static_cast<double>(frame) - centre) / 1.5;
            if (frame >= 0 && static_cast<std::size_t>(frame) < curve.size())
                curve[static_cast<std::size_t>(frame)]
                    += height * static_cast<float>(std::exp(-d * d));
        }
    };
    const auto count = static_cast<int>(std::lround(seconds / pulseSeconds));
    for (int k = 0; k < count; ++k) {
        spike(k * pulseSeconds, accents[static_cast<std::size_t>(k) % accents.size()]);
        if (between > 0)
            spike((k + 0.5 + swing) * pulseSeconds, between);
    }
    return curve;
}

PeriodicityEvidence loopEvidence(const std::vector<float> &curve)
{
    return OnsetPeriodicity(curve, kFramesPerSecond, 4.0, true);
}

PeriodicityEvidence flatEvidence(double value)
{
    PeriodicityEvidence evidence { 0.01, std::vector<double>(300, value) };
    evidence.values[0] = 1;
    return evidence;
}

std::string bpmText(double bpm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", bpm);
    return text;
}

struct FitCase
{
    const char *name;
    double seconds;
    double beatsPerMeasure;
    double minBpm;
    double maxBpm;
    PeriodicityEvidence evidence;
    int expectedMeasures; // 0: no steady beat
    const char *expectedBpm; // three decimals; ignored without a steady beat
};

void PrintTo(const FitCase &c, std::ostream *os)
{
    *os << c.name;
}

class FitLoopTable : public ::testing::TestWithParam<FitCase>
{
};

} // namespace

TEST_P(FitLoopTable, choosesMeasureCountAndExactTempo)
{
    const FitCase &c = GetParam();
    const LoopFit fit = FitLoop({ c.seconds, c.beatsPerMeasure, c.minBpm, c.maxBpm }, c.evidence);
    if (c.expectedMeasures == 0) {
        EXPECT_FALSE(fit.steady);
        EXPECT_EQ(fit.confidence, 0.0);
        return;
    }
    ASSERT_TRUE(fit.steady);
    EXPECT_EQ(fit.best.measures, c.expectedMeasures);
    EXPECT_EQ(bpmText(fit.best.bpm), c.expectedBpm);
    EXPECT_GT(fit.confidence, 0.0);
    EXPECT_LE(fit.confidence, 1.0);
    EXPECT_NE(fit.runnerUp.measures, fit.best.measures);
    EXPECT_LE(fit.runnerUp.score, fit.best.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitLoopTable,
    ::testing::Values(
        // 4 bars of 4/4 at 140 in 6.857143 s; 2 bars (70 BPM) would fit the length too.
        FitCase { "fourBarsAt140", 6.857143, 4, 70, 180,
            loopEvidence(pulseCurve(6.857143, 60.0 / 140, { 1, 0.6f, 0.8f, 0.6f })), 4, "140.000" },
        FitCase { "oneBarAt120", 2.0, 4, 70, 180,
            loopEvidence(pulseCurve(2.0, 0.5, { 1, 0.6f, 0.8f, 0.6f }, 0.3f)), 1, "120.000" },
        // Quarter kicks with soft eighth hats at 80: not 8 bars at 160.
        FitCase { "softHatsStayAt80", 12.0, 4, 70, 180,
            loopEvidence(pulseCurve(12.0, 0.75, { 1, 0.8f, 1, 0.8f }, 0.15f)), 4, "80.000" },
        // Even kicks on every quarter at 160: the faster count wins over 4 bars at 80.
        FitCase { "evenQuartersAt160", 12.0, 4, 70, 180,
            loopEvidence(pulseCurve(12.0, 0.375, { 1 })), 8, "160.000" },
        // Swung eighths leave the quarter pulse in place.
        FitCase { "swungAt96", 10.0, 4, 70, 180,
            loopEvidence(pulseCurve(10.0, 0.625, { 1, 0.7f, 0.9f, 0.7f }, 0.4f, 0.16)), 4,
            "96.000" },
        FitCase { "threeBarsOfThreeFourAt93_27", 3 * 3 * 60 / 93.27, 3, 70, 180,
            loopEvidence(pulseCurve(3 * 3 * 60 / 93.27, 60 / 93.27, { 1, 0.5f, 0.5f }, 0.2f)), 3,
            "93.270" },
        // 7/8 counted in eighths grouped 2+2+3: 4 bars at 120 quarter BPM last 7 s.
        FitCase { "sevenEightAt120", 7.0, 3.5, 70, 180,
            loopEvidence(pulseCurve(7.0, 0.25, { 1, 0.4f, 0.8f, 0.4f, 0.8f, 0.4f, 0.4f })), 4,
            "120.000" },
        FitCase { "fiveEightFiveBarsAt110", 5 * 2.5 * 60 / 110.0, 2.5, 70, 180,
            loopEvidence(
                pulseCurve(5 * 2.5 * 60 / 110.0, 30 / 110.0, { 1, 0.5f, 0.8f, 0.5f, 0.5f })),
            5, "110.000" },
        // The range moves the answer: the same 140 BPM loop read between 50 and 100.
        FitCase { "rangeBelowTakesHalfCount", 6.857143, 4, 50, 100,
            loopEvidence(pulseCurve(6.857143, 60.0 / 140, { 1, 0.6f, 0.8f, 0.6f })), 2, "70.000" },
        // Evidence that cannot tell the counts apart: the power of two wins, then a whole BPM.
        FitCase {
            "equalEvidencePrefersPowerOfTwo", 8.0, 4, 70, 180, flatEvidence(0.9), 4, "120.000" },
        FitCase {
            "equalEvidencePrefersWholeBpm", 10.5, 4, 110, 165, flatEvidence(0.9), 7, "160.000" },
        FitCase { "silenceHasNoSteadyBeat", 8.0, 4, 70, 180,
            loopEvidence(std::vector<float>(800, 0.0f)), 0, "" },
        FitCase { "tooShortForTheRange", 1.0, 4, 70, 180,
            loopEvidence(pulseCurve(1.0, 0.25, { 1 })), 0, "" },
        FitCase { "noLengthNoFit", 0.0, 4, 70, 180, flatEvidence(0.9), 0, "" }),
    [](const ::testing::TestParamInfo<FitCase> &info) { return std::string(info.param.name); });

TEST(FitLoop, excerptHalvesTheConfidence)
{
    const PeriodicityEvidence evidence
        = loopEvidence(pulseCurve(6.857143, 60.0 / 140, { 1, 0.6f, 0.8f, 0.6f }));
    LoopFitRequest request { 6.857143, 4, 70, 180, false };
    const LoopFit whole = FitLoop(request, evidence);
    request.excerpt = true;
    const LoopFit part = FitLoop(request, evidence);
    ASSERT_TRUE(whole.steady);
    EXPECT_EQ(part.best.measures, whole.best.measures);
    EXPECT_DOUBLE_EQ(part.confidence, whole.confidence / 2);
}

TEST(OnsetPeriodicity, circularLagWrapsAroundTheLoopEnd)
{
    // A spike at the last frame meets the one at frame 0 one frame later, around the end.
    std::vector<float> curve(10, 0.0f);
    curve[0] = 1;
    curve[9] = 1;
    const PeriodicityEvidence circular = OnsetPeriodicity(curve, 10, 1.0, true);
    const PeriodicityEvidence linear = OnsetPeriodicity(curve, 10, 1.0, false);
    ASSERT_EQ(circular.values.size(), 12u); // one second and two lags more
    EXPECT_DOUBLE_EQ(circular.values[0], 1.0);
    EXPECT_DOUBLE_EQ(circular.values[10], 1.0); // once round the loop
    EXPECT_EQ(linear.values.size(), 10u);
    EXPECT_GT(circular.values[1], 0.0);
    EXPECT_LT(linear.values[1], 0.0);
    EXPECT_DOUBLE_EQ(circular.lagStep, 0.1);
}

TEST(OnsetPeriodicity, interpolatesBetweenLagsAndIsZeroOutside)
{
    const PeriodicityEvidence evidence { 0.5, { 1.0, 0.0, 0.5 } };
    EXPECT_DOUBLE_EQ(PeriodicityAt(evidence, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(PeriodicityAt(evidence, 0.75), 0.25);
    EXPECT_DOUBLE_EQ(PeriodicityAt(evidence, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(PeriodicityAt(evidence, 1.01), 0.0);
    EXPECT_DOUBLE_EQ(PeriodicityAt(evidence, -0.1), 0.0);
}
