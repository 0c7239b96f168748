// SPDX-License-Identifier: MIT
#include "core/sessiongrid.h"

#include "core/varispeed.h"

#include <cmath>

namespace metrilo {

namespace {

// Converts between clock times and beats along a straight line through the timeline's reference
// point, and finds pulses and bar lines on that grid. NextPulse turns a time into a beat, rounds
// it up to a pulse and turns that back into a time. No state is kept, but BeatAtTime divides by
// microsPerBeat, so a 0 from MicrosPerBeat must not reach a timeline.
constexpr double kMicrosPerMinute = 60'000'000.0;
// A millionth of a beat (half a microsecond at 120 BPM): what a time read back from a beat
// may lie past it through rounding.
constexpr double kOnGrid = 1e-6;

} // namespace

std::int64_t MicrosPerBeat(double bpm)
{
    if (!std::isfinite(bpm) || bpm <= 0)
        return 0;
    const double micros = kMicrosPerMinute / bpm;
    // The bound lies just below the largest 64-bit integer, about 9.22e18, so llround cannot
    // overflow.
    if (!std::isfinite(micros) || micros > 9.0e18)
        return 0;
    return std::llround(micros);
}

double SessionTempo(std::int64_t microsPerBeat)
{
    return microsPerBeat > 0 ? kMicrosPerMinute / static_cast<double>(microsPerBeat) : 0;
}

double BeatAtTime(const SessionTimeline &timeline, std::int64_t micros)
{
    // Subtracting as integers first keeps the difference exact even for large clock values.
    return timeline.beat
        + static_cast<double>(micros - timeline.micros)
        / static_cast<double>(timeline.microsPerBeat);
}

std::int64_t TimeAtBeat(const SessionTimeline &timeline, double beat)
{
    return timeline.micros
        + std::llround((beat - timeline.beat) * static_cast<double>(timeline.microsPerBeat));
}

GridPoint NextPulse(
    const SessionTimeline &timeline, std::int64_t micros, double quantum, double pulseBeats)
{
    const double beat = BeatAtTime(timeline, micros);
    GridPoint point;
    // With pulses of 1 beat, 8.0000005 stays on 8; without the tolerance it would go to 9.
    point.beat = std::ceil((beat - kOnGrid) / pulseBeats) * pulseBeats;
    point.micros = TimeAtBeat(timeline, point.beat);
    // Beat 10 in bars of 4 lies 2 beats in, which is pulse 4 when pulses last half a beat.
    const double intoBar = point.beat - std::floor((point.beat + kOnGrid) / quantum) * quantum;
    const auto pulses = static_cast<int>(std::llround(quantum / pulseBeats));
    point.pulseInBar = static_cast<int>(std::llround(intoBar / pulseBeats));
    if (pulses > 0)
        point.pulseInBar %= pulses;
    return point;
}

GridPoint NextBar(const SessionTimeline &timeline, std::int64_t micros, double quantum)
{
    return NextPulse(timeline, micros, quantum, quantum);
}

double OffsetFromBarMilliseconds(
    const SessionTimeline &timeline, std::int64_t micros, double quantum)
{
    const double beat = BeatAtTime(timeline, micros);
    double offBeats = beat - std::round(beat / quantum) * quantum;
    // A time exactly half-way belongs after the earlier bar line.
    if (offBeats <= -quantum / 2)
        offBeats += quantum;
    return offBeats * static_cast<double>(timeline.microsPerBeat) / 1000.0;
}

double QuantumOfMeasure(int beats, int noteValue)
{
    if (beats <= 0 || noteValue <= 0)
        return 0;
    return beats * 4.0 / noteValue;
}

std::optional<SessionFit> FitToSession(double loopBpm, double sessionBpm)
{
    const std::optional<Extended> semitones = VarispeedSemitones(loopBpm, sessionBpm);
    if (!semitones)
        return std::nullopt;
    SessionFit fit;
    // A 120 BPM loop in a 90 BPM session gets 75% tempo and about 133.3% length.
    fit.tempoPercent = static_cast<Extended>(sessionBpm) * 100 / static_cast<Extended>(loopBpm);
    fit.lengthPercent = static_cast<Extended>(loopBpm) * 100 / static_cast<Extended>(sessionBpm);
    fit.semitones = *semitones;
    return fit;
}

} // namespace metrilo
