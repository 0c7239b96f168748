// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <optional>
#include <string>
#include <string_view>

namespace metrilo {

// A pitch shift split the way a sampler's coarse and fine knobs take it.
struct SemitonesAndCents
{
    int semitones = 0; // the nearest whole semitone
    int cents = 0; // what is left, -50..+50
};

// The pitch shift of playing a recording at `toBpm` instead of `fromBpm` by changing its speed
// (resampling): 12 x log2(toBpm / fromBpm) semitones. 100 to 120 BPM is +3.156 semitones.
// No value unless both tempos are finite and above zero.
std::optional<Extended> VarispeedSemitones(double fromBpm, double toBpm);

// The same for a speed ratio (new speed / old speed), finite and above zero.
std::optional<Extended> SemitonesForSpeed(Extended speedRatio);

// The tempo that a shift of `semitones` gives a recording at `bpm`: bpm x 2^(semitones / 12);
// 96 BPM and +2 give 107.756 BPM. No value unless bpm is finite and above zero, the shift
// finite and the result finite.
std::optional<Extended> TempoAfterShift(double bpm, Extended semitones);

// The shift rounded half away from zero to whole cents, then split into the nearest whole
// semitone and the cents left over, -50..+50; at exactly 50 cents the semitone nearer zero is
// taken. +3.156 is +3 st +16 ct, +2.8 is +3 st -20 ct, +3.5 is +3 st +50 ct, -3.5 is -3 st -50 ct.
SemitonesAndCents SplitSemitones(Extended semitones);

// "+3,156 semitones (+3 st +16 ct)" with the separator given: the shift with three decimals and
// its split. A positive part carries "+", a negative one "-", zero none.
std::string VarispeedText(Extended semitones, std::string_view decimalSeparator);

// "+3 st +16 ct": the split alone, signs as in VarispeedText.
std::string SemitonesAndCentsText(const SemitonesAndCents &split);

} // namespace metrilo
