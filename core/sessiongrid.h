// SPDX-License-Identifier: MIT
#pragma once

#include "core/extended.h"

#include <cstdint>
#include <optional>

namespace metrilo {

// The beat timeline of a shared tempo session at one tempo: beat `beat` falls at `micros`
// (microseconds on the monotonic clock) and one beat lasts `microsPerBeat`. The session carries
// its tempo as whole microseconds per beat, so every member computes the same grid from it.
struct SessionTimeline
{
    std::int64_t microsPerBeat = 500'000; // > 0
    std::int64_t micros = 0;
    double beat = 0;
};

// A tempo as the session carries it: round(60,000,000 / bpm) microseconds per beat (a half
// going up); 0 when `bpm` is not finite and above zero, or gives less than one microsecond.
std::int64_t MicrosPerBeat(double bpm);

// The tempo every member reads back from a beat length: 60,000,000 / microsPerBeat BPM, so 140
// BPM reads as 140.00014 (428,571 us). 0 for a length of 0 or below.
double SessionTempo(std::int64_t microsPerBeat);

// The beat at a time, for the timeline's tempo (linear, before and after its reference point).
double BeatAtTime(const SessionTimeline &timeline, std::int64_t micros);

// The time of a beat, rounded to the nearest microsecond.
std::int64_t TimeAtBeat(const SessionTimeline &timeline, double beat);

// A point of the session's grid: a beat and its time, and its place in the bar.
struct GridPoint
{
    double beat = 0;
    std::int64_t micros = 0;
    int pulseInBar = 0; // 0 on a bar line, counting pulses of `pulseBeats`
};

// The first pulse at or after `micros` on a grid of pulses `pulseBeats` long (> 0) whose bars
// are `quantum` beats long (> 0, a whole number of pulses): bar lines lie on the beats that are
// multiples of `quantum` (beat 0 is one). A time within a millionth of a beat after a pulse
// counts as on it, so a time read back from a pulse finds that pulse.
GridPoint NextPulse(
    const SessionTimeline &timeline, std::int64_t micros, double quantum, double pulseBeats);

// The first bar line at or after `micros`, for bars of `quantum` beats (> 0).
GridPoint NextBar(const SessionTimeline &timeline, std::int64_t micros, double quantum);

// How far `micros` lies from the nearest bar line, in milliseconds, in (-bar/2, bar/2]:
// positive after the bar line, negative before it.
double OffsetFromBarMilliseconds(
    const SessionTimeline &timeline, std::int64_t micros, double quantum);

// The bar of a measure in session beats (quarter notes): beats x 4 / noteValue, so 4/4 is 4,
// 6/8 is 3 and 7/8 is 3.5. 0 unless both are above zero.
double QuantumOfMeasure(int beats, int noteValue);

// What fits a loop of `loopBpm` into a session at `sessionBpm`, either way.
struct SessionFit
{
    // Time stretch, as the main window's stretch percentage reads it: the new tempo as a
    // percentage of the loop's (sessionBpm x 100 / loopBpm), and the new length as a percentage
    // of the loop's (loopBpm x 100 / sessionBpm).
    Extended tempoPercent = 100;
    Extended lengthPercent = 100;
    // Varispeed: the pitch shift of resampling the loop to the session's tempo,
    // 12 x log2(sessionBpm / loopBpm) semitones.
    Extended semitones = 0;
};

// No value unless both tempos are finite and above zero.
std::optional<SessionFit> FitToSession(double loopBpm, double sessionBpm);

} // namespace metrilo
