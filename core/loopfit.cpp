// SPDX-License-Identifier: MIT
#include "core/loopfit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace metrilo {

namespace {

// The mild preferences of what loops usually are: added to a candidate's agreement, which lies
// in -1..1, so they only decide between candidates that the evidence finds about equal.
constexpr double kPowerOfTwoBonus = 0.05;
constexpr double kWholeBpmBonus = 0.03;
constexpr double kHalfBpmBonus = 0.015;
constexpr double kRoundBpmTolerance = 0.005;
// The pulse's comb: its period and the next multiples, so that one stray peak of the
// evidence does not make a pulse.
constexpr int kCombTeeth = 4;
// How much evidence of a pulse twice as fast counts against a candidate.
constexpr double kFasterPulsePenalty = 0.5;
// A score margin at which the winner is taken as certain.
constexpr double kCertainMargin = 0.25;
// More candidates than this (a recording of hours with a wide range) are not looked at.
constexpr double kMaxCandidates = 100000;

bool isPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

int PulsesPerMeasure(double beatsPerMeasure)
{
    for (const double perQuarter : { 1.0, 2.0, 4.0 }) {
        const double pulses = std::round(beatsPerMeasure * perQuarter);
        if (std::fabs(beatsPerMeasure * perQuarter - pulses) < 1e-9)
            return std::max(1, static_cast<int>(pulses));
    }
    return std::max(1, static_cast<int>(std::lround(beatsPerMeasure * 4)));
}

namespace {

double preference(int measures, double bpm)
{
    double bonus = isPowerOfTwo(measures) ? kPowerOfTwoBonus : 0;
    if (std::fabs(bpm - std::round(bpm)) <= kRoundBpmTolerance)
        bonus += kWholeBpmBonus;
    else if (std::fabs(bpm * 2 - std::round(bpm * 2)) <= 2 * kRoundBpmTolerance)
        bonus += kHalfBpmBonus;
    return bonus;
}

double comb(const PeriodicityEvidence &evidence, double period)
{
    double sum = 0;
    for (int k = 1; k <= kCombTeeth; ++k)
        sum += PeriodicityAt(evidence, k * period);
    return sum / kCombTeeth;
}

} // namespace

PeriodicityEvidence OnsetPeriodicity(
    std::span<const float> onsets, double framesPerSecond, double maxLagSeconds, bool circular)
{
    PeriodicityEvidence evidence;
    evidence.lagStep = framesPerSecond > 0 ? 1.0 / framesPerSecond : 1.0;
    const std::size_t n = onsets.size();
    if (n == 0 || !(framesPerSecond > 0))
        return evidence;
    const double wanted = std::ceil(std::max(0.0, maxLagSeconds) * framesPerSecond) + 2;
    // Around a loop a lag may pass its length: the loop goes round again.
    const std::size_t lags
        = std::min(circular ? 4 * n : n, static_cast<std::size_t>(std::min(wanted, 1e9)));

    double mean = 0;
    for (float v : onsets)
        mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> centred(onsets.begin(), onsets.end());
    for (double &v : centred)
        v -= mean;

    evidence.values.assign(lags, 0.0);
    for (std::size_t lag = 0; lag < lags; ++lag) {
        double sum = 0;
        const std::size_t overlap = circular ? n : n - lag;
        const std::size_t shift = lag % n;
        const std::size_t straight = std::min(overlap, n - shift); // before the wrap
        for (std::size_t i = 0; i < straight; ++i)
            sum += centred[i] * centred[i + shift];
        for (std::size_t i = straight; i < overlap; ++i)
            sum += centred[i] * centred[i + shift - n];
        // Per compared pair, so that long lags with fewer pairs are not weaker by themselves.
        evidence.values[lag] = sum / static_cast<double>(overlap);
    }
    const double energy = evidence.values[0];
    if (!(energy > 1e-12)) {
        std::fill(evidence.values.begin(), evidence.values.end(), 0.0);
        return evidence;
    }
    for (double &v : evidence.values)
        v /= energy;
    return evidence;
}

double PeriodicityAt(const PeriodicityEvidence &evidence, double lagSeconds)
{
    if (!(evidence.lagStep > 0) || evidence.values.empty() || !(lagSeconds >= 0))
        return 0;
    const double position = lagSeconds / evidence.lagStep;
    const auto last = static_cast<double>(evidence.values.size() - 1);
    if (position > last)
        return 0;
    const auto low = static_cast<std::size_t>(position);
    if (low + 1 >= evidence.values.size())
        return evidence.values[low];
    const double part = position - static_cast<double>(low);
    return evidence.values[low] * (1 - part) + evidence.values[low + 1] * part;
}

// The method. A loop is cut at whole measures, so once its measure count m is known the tempo
// follows exactly from its length: BPM = m x beats per measure x 60 / seconds. The audio only
// has to choose m. Each m whose tempo lies in the range gives a pulse period (the length over
// m x pulses per measure) and is scored by the onset curve's autocorrelation at that period
// and its next three multiples (a comb), less half the (positive) autocorrelation at half the
// period: a loop whose onsets repeat as strongly at half the period is really counted in the
// faster pulse, which the candidate with twice the measures stands for. Power-of-two measure
// counts and whole or half BPM values get a small bonus. The confidence grows with the winner's
// score and its margin over the runner-up. The tempo estimate calls this fit with a narrow range
// around the tempo that the onsets give, to choose the whole measure count there.
LoopFit FitLoop(const LoopFitRequest &request, const PeriodicityEvidence &evidence)
{
    LoopFit fit;
    if (!(request.seconds > 0) || !(request.beatsPerMeasure > 0) || !(request.minBpm > 0)
        || !(request.maxBpm >= request.minBpm))
        return fit;
    // Each further measure in the loop's length adds this much to its tempo.
    const double bpmPerMeasure = request.beatsPerMeasure * 60 / request.seconds;
    const double first = std::max(1.0, std::ceil(request.minBpm / bpmPerMeasure - 1e-9));
    const double last = std::floor(request.maxBpm / bpmPerMeasure + 1e-9);
    if (last < first || last - first >= kMaxCandidates || last > 2e9)
        return fit;

    const int pulses = PulsesPerMeasure(request.beatsPerMeasure);
    double bestAgreement = 0;
    for (auto m = static_cast<int>(first); m <= static_cast<int>(last); ++m) {
        const double pulse = request.seconds / (static_cast<double>(m) * pulses);
        const double agreement = comb(evidence, pulse)
            - kFasterPulsePenalty * std::max(0.0, PeriodicityAt(evidence, pulse / 2));
        const double bpm = static_cast<double>(m) * request.beatsPerMeasure * 60 / request.seconds;
        const LoopCandidate candidate { m, bpm, agreement + preference(m, bpm) };
        if (fit.best.measures == 0 || candidate.score > fit.best.score) {
            fit.runnerUp = fit.best;
            fit.best = candidate;
            bestAgreement = agreement;
        } else if (fit.runnerUp.measures == 0 || candidate.score > fit.runnerUp.score) {
            fit.runnerUp = candidate;
        }
    }

    fit.steady = bestAgreement >= kSteadyBeatThreshold;
    if (!fit.steady)
        return fit;
    const double margin
        = fit.runnerUp.measures == 0 ? kCertainMargin : fit.best.score - fit.runnerUp.score;
    fit.confidence
        = std::clamp(bestAgreement, 0.0, 1.0) * std::clamp(margin / kCertainMargin, 0.0, 1.0);
    if (request.excerpt)
        fit.confidence *= 0.5;
    return fit;
}

} // namespace metrilo
