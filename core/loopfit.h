// SPDX-License-Identifier: MIT
#pragma once

#include "core/temporange.h"

#include <span>
#include <vector>

namespace metrilo {

// How regularly a loop's onsets repeat: the autocorrelation of its onset-strength curve,
// normalised so that lag 0 is 1 (all 0 for a curve without any change, such as silence).
struct PeriodicityEvidence
{
    double lagStep = 0; // seconds between two neighbouring values, > 0
    std::vector<double> values; // values[k] belongs to the lag k * lagStep seconds
};

// The periodicity of an onset curve sampled `framesPerSecond` times a second, for lags up to
// `maxLagSeconds` (never beyond the curve). `circular`: the curve is one turn of a loop, so a
// lag wraps around its end; otherwise only overlapping parts are compared.
PeriodicityEvidence OnsetPeriodicity(
    std::span<const float> onsets, double framesPerSecond, double maxLagSeconds, bool circular);

// The evidence at a lag in seconds, interpolated linearly; 0 outside the evidence.
double PeriodicityAt(const PeriodicityEvidence &evidence, double lagSeconds);

struct LoopFitRequest
{
    double seconds = 0; // the loop's length, > 0
    double beatsPerMeasure = 4; // quarter beats in a measure: 4/4 = 4, 7/8 = 3.5
    // the preferred tempo range, inclusive, 0 < minBpm <= maxBpm
    double minBpm = kDefaultAnalysisMinBpm;
    double maxBpm = kDefaultAnalysisMaxBpm;
    bool excerpt = false; // the evidence covers only the loop's start: the answer is less sure
};

struct LoopCandidate
{
    int measures = 0; // 0: no candidate
    double bpm = 0; // exact: measures * beatsPerMeasure * 60 / seconds
    double score = 0; // agreement with the evidence plus the preferences, higher is better
};

struct LoopFit
{
    bool steady = false; // a steady beat was found: best holds the answer
    LoopCandidate best;
    LoopCandidate runnerUp; // measures 0 when there was only one candidate
    double confidence = 0; // 0..1
};

// The pulse that a measure is counted in, as a count per measure: quarters when the measure
// holds whole quarters, eighths when it holds whole eighths (7/8 is seven eighths, not three and
// a half quarters), sixteenths otherwise (15/16 is fifteen of them). At least 1.
int PulsesPerMeasure(double beatsPerMeasure);

// Below this pulse agreement no beat counts as steady (white noise stays well under it).
constexpr double kSteadyBeatThreshold = 0.25;

// The whole measure count of a loop cut at measure boundaries, chosen from the evidence among
// the counts whose tempo lies in the preferred range; see the method at the definition.
// Without any candidate in the range, or without a steady beat, `steady` is false.
LoopFit FitLoop(const LoopFitRequest &request, const PeriodicityEvidence &evidence);

} // namespace metrilo
