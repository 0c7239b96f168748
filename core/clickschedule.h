// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"

#include <cstdint>

namespace metrilo {

// The length of one quarter note in frames, as an exact fraction numerator / denominator, so
// that no rounding error adds up from click to click.
struct BeatPeriod
{
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;

    bool operator==(const BeatPeriod &) const = default;
};

// The window's beat: `periodMilliseconds` (>= 1, the lamp's whole-millisecond interval) at
// `sampleRate` frames per second (> 0).
BeatPeriod BeatPeriodFromMilliseconds(std::uint32_t periodMilliseconds, int sampleRate);
// An exact tempo: `bpm` quarter notes per minute, kept to a thousandth of a BPM, in (0, 100000].
BeatPeriod BeatPeriodFromBpm(double bpm, int sampleRate);

// Where in a run a schedule begins: a measure (count-in included, from 0) and a pulse of it.
struct SchedulePosition
{
    std::uint64_t measure = 0;
    int pulse = 0; // [0, beats)

    bool operator==(const SchedulePosition &) const = default;
};

// One click of a schedule.
struct ScheduledClick
{
    std::uint64_t frame = 0; // first frame of the click in the stream
    ClickLevel level = ClickLevel::Normal;
    bool pulse = true; // a pulse of the measure (a beat of the lamp), not a click between them
    bool countIn = false; // part of the count-in
    std::uint64_t measure = 0; // counted from 0, count-in measures included
    int pulseIndex = 0; // [0, beats)
    int subIndex = 0; // [0, clicks per pulse): 0 for the pulse itself

    bool operator==(const ScheduledClick &) const = default;
};

// A pattern played from a frame on, click after click: the frame of each click, its level and
// its place in the measure. A steady run places click k (counting every click of the
// subdivision grid) on
//     firstFrame + round(k x P)
// with P the exact length of one grid step in frames (a half going up), so the plain beat at a
// whole-millisecond period P_ms is firstFrame + round(k x P_ms x rate / 1000). Swing moves the
// second click of each pair of grid steps to `swingPercent` of the pair. A change of tempo
// (the trainer's) starts on the first frame of a measure; from there the next measures count
// anew, so every click keeps its exact place within its stretch of steady tempo.
//
// Count-in measures play the pulses only, beat one accented and the others normal, at the
// run's first tempo. Gap measures keep their clicks, all `Silent`, so the grid and the lamp run
// on. Pure and deterministic: two schedules of equal arguments give equal clicks.
class ClickSchedule
{
public:
    // `pattern` is normalised first (NormalizedPattern). `period` is the tempo while the trainer
    // is off; with the trainer on its tempos are used instead. `sampleRate` > 0. The first click
    // is the pulse at `from` (a run picked up in the middle, after a change of tempo or
    // pattern), placed on `firstFrame`; a pulse beyond the measure counts as its last.
    ClickSchedule(const ClickPattern &pattern, BeatPeriod period, int sampleRate,
        std::uint64_t firstFrame, SchedulePosition from = {});

    // The next click, in time order (frames never decrease; clicks between pulses that fall
    // on a muted level still come, as `Silent`).
    ScheduledClick next();

    // The next click without taking it.
    const ScheduledClick &peek() const { return m_next; }

    // The tempo of measure `measure` (count-in included) as a beat period.
    BeatPeriod periodOfMeasure(std::uint64_t measure) const;

    const ClickPattern &pattern() const { return m_pattern; }

private:
    ScheduledClick compute();
    std::uint64_t frameOfStep(std::uint64_t step) const;

    ClickPattern m_pattern;
    BeatPeriod m_basePeriod;
    int m_rate;
    int m_clicksPerPulse;

    // Where the generator stands: the grid step about to be computed.
    std::uint64_t m_measure = 0;
    int m_pulse = 0;
    int m_sub = 0;
    // The stretch of steady tempo the step lies in: its first frame, its period and the steps
    // counted since its start.
    std::uint64_t m_stretchFrame = 0;
    BeatPeriod m_stretchPeriod;
    std::uint64_t m_stretchStep = 0;

    ScheduledClick m_next;
};

// The level of pulse `pulseNumber` of a run of `pattern` (counted from 0 over all measures,
// count-in included), as the schedule gives it: for the lamp, which flashes on pulses only.
ClickLevel PulseLevel(const ClickPattern &pattern, std::uint64_t pulseNumber);
// The level of the pulse at `position`, as the schedule gives it.
ClickLevel PulseLevelAt(const ClickPattern &pattern, SchedulePosition position);

} // namespace metrilo
