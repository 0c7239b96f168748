// SPDX-License-Identifier: MIT
#include "core/pulsegrid.h"

#include <algorithm>

namespace metrilo {

namespace {

// Places each pulse of a run of clicks on an audio frame and a position in the measure. A run is a
// list of segments, each with its own pattern, period, first frame and first tick. A lookup finds
// the segment holding the tick, then calculates the place directly for a steady tempo, in 128-bit
// products, or steps a click schedule when the trainer is on. A change picks a pulse of the last
// segment and starts the next segment exactly there, so frames and measures run on without a gap.
__extension__ using Wide = unsigned __int128;

// Carries whole measures out of the pulse count: with 4 beats, 6 pulses on from measure 2, pulse 3
// give 9, so measure 4, pulse 1.
SchedulePosition advanced(SchedulePosition from, int beats, std::uint64_t pulses)
{
    const auto perMeasure = static_cast<std::uint64_t>(std::max(1, beats));
    const std::uint64_t at = static_cast<std::uint64_t>(std::max(0, from.pulse)) + pulses;
    return { from.measure + at / perMeasure, static_cast<int>(at % perMeasure) };
}

// A steady segment (no trainer) places pulse i on firstFrame + round(i x 4 x P / noteValue),
// a half going up: the schedule's own rule for the steps that begin a pulse.
std::uint64_t steadyFrame(
    const ClickPattern &pattern, BeatPeriod period, std::uint64_t first, std::uint64_t index)
{
    // Calculated from the index instead of by adding up rounded lengths, so rounding errors don't
    // accumulate. With P = 22051/1 and note value 8, pulse 3 lies at 33076.5 and lands on 33077.
    const Wide numerator = Wide(index) * period.numerator * 4;
    const Wide denominator = Wide(period.denominator) * static_cast<unsigned>(pattern.noteValue);
    return first + static_cast<std::uint64_t>((2 * numerator + denominator) / (2 * denominator));
}

} // namespace

// `index` counts from the segment's own first pulse, not from tick 0. With the trainer on, the
// cost grows with the index.
PulsePlace PulseOfSegment(const RunSegment &segment, int sampleRate, std::uint64_t index)
{
    const ClickPattern pattern = NormalizedPattern(segment.pattern);
    PulsePlace place;
    place.index = index;
    place.position = advanced(segment.from, pattern.beats, index);
    if (pattern.trainer.mode == TrainerMode::Off) {
        place.frame = steadyFrame(pattern, segment.period, segment.firstFrame, index);
        return place;
    }
    // The trainer changes the tempo from measure to measure: the schedule itself counts.
    ClickSchedule schedule(pattern, segment.period, sampleRate, segment.firstFrame, segment.from);
    for (std::uint64_t i = 0;; ++i) {
        // Clicks between pulses are skipped, since only pulses are counted.
        ScheduledClick click = schedule.next();
        while (!click.pulse)
            click = schedule.next();
        if (i == index) {
            place.frame = click.frame;
            return place;
        }
    }
}

// Returns the earliest pulse at or after `frame`; with `barLine`, the earliest of those that opens
// a measure.
PulsePlace FirstPulseFrom(
    const RunSegment &segment, int sampleRate, std::uint64_t frame, bool barLine)
{
    const ClickPattern pattern = NormalizedPattern(segment.pattern);
    std::uint64_t index = 0;
    if (pattern.trainer.mode == TrainerMode::Off && frame > segment.firstFrame) {
        // A first guess from the mean pulse length, then the exact rule decides.
        const Wide span = Wide(frame - segment.firstFrame) * segment.period.denominator
            * static_cast<unsigned>(pattern.noteValue);
        const Wide pulse = Wide(segment.period.numerator) * 4;
        // The division rounds down, so the guess can be early: with P = 22050/1, note value 4 and
        // frame 50000 it gives 2 (frame 44100), and the loop below moves on to 3 (66150).
        index = pulse > 0 ? static_cast<std::uint64_t>(span / pulse) : 0;
        while (index > 0
            && steadyFrame(pattern, segment.period, segment.firstFrame, index - 1) >= frame)
            --index;
        while (steadyFrame(pattern, segment.period, segment.firstFrame, index) < frame)
            ++index;
    } else if (pattern.trainer.mode != TrainerMode::Off) {
        ClickSchedule schedule(
            pattern, segment.period, sampleRate, segment.firstFrame, segment.from);
        for (;;) {
            ScheduledClick click = schedule.next();
            while (!click.pulse)
                click = schedule.next();
            if (click.frame >= frame)
                break;
            ++index;
        }
    }
    PulsePlace place = PulseOfSegment(segment, sampleRate, index);
    // Pulse 3 of 4 needs one more pulse to reach pulse 0 of the next measure.
    if (barLine && place.position.pulse != 0)
        place = PulseOfSegment(segment, sampleRate,
            index + static_cast<std::uint64_t>(pattern.beats - place.position.pulse));
    return place;
}

bool ChangeWaitsForBarLine(const ClickPattern &before, const ClickPattern &after)
{
    ClickPattern a = NormalizedPattern(before);
    ClickPattern b = NormalizedPattern(after);
    // With the start tempo made equal, a difference in it alone doesn't wait; the change then
    // takes the next pulse.
    a.trainer.startBpm = b.trainer.startBpm;
    return !(a == b);
}

RunSegment ChangedRun(const RunSegment &current, int sampleRate, std::uint64_t earliestFrame,
    const ClickPattern &pattern, BeatPeriod period)
{
    const bool barLine = ChangeWaitsForBarLine(current.pattern, pattern);
    const PulsePlace place = FirstPulseFrom(current, sampleRate, earliestFrame, barLine);
    RunSegment next;
    next.pattern = NormalizedPattern(pattern);
    next.period = period;
    // The old segment's pulse becomes the new one's pulse 0. Without the bar line the beats are
    // equal, so the position stays valid in the new pattern.
    next.firstFrame = place.frame;
    next.from = place.position;
    return next;
}

PulseGrid::PulseGrid(int sampleRate, const RunSegment &first)
    : m_rate(std::max(1, sampleRate))
    , m_segments { { 0, first } }
{
}

const PulseGrid::Entry &PulseGrid::entryOf(std::uint64_t tick) const
{
    // Finds the first entry starting after the tick and steps back one. This needs ascending first
    // ticks and an entry at tick 0, which the constructor puts there.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), tick,
        [](std::uint64_t t, const Entry &entry) { return t < entry.firstTick; });
    return *std::prev(it);
}

PulsePlace PulseGrid::pulse(std::uint64_t tick) const
{
    const Entry &entry = entryOf(tick);
    if (entry.segment.pattern.trainer.mode == TrainerMode::Off)
        return PulseOfSegment(entry.segment, m_rate, tick - entry.firstTick);
    // The cursor only moves forward, so rising ticks continue from the last place, while an
    // earlier tick or another segment restarts the schedule.
    if (!m_cursor || m_cursor->firstTick != entry.firstTick || m_cursor->tick > tick
        || !(m_cursor->schedule.pattern() == NormalizedPattern(entry.segment.pattern))) {
        ClickSchedule schedule(entry.segment.pattern, entry.segment.period, m_rate,
            entry.segment.firstFrame, entry.segment.from);
        m_cursor.emplace(Cursor { entry.firstTick, entry.firstTick, std::move(schedule), {} });
        ScheduledClick click = m_cursor->schedule.next();
        m_cursor->place = { click.frame, { click.measure, click.pulseIndex }, 0 };
    }
    while (m_cursor->tick < tick) {
        ScheduledClick click = m_cursor->schedule.next();
        while (!click.pulse)
            click = m_cursor->schedule.next();
        ++m_cursor->tick;
        m_cursor->place = { click.frame, { click.measure, click.pulseIndex },
            m_cursor->tick - entry.firstTick };
    }
    return m_cursor->place;
}

ClickLevel PulseGrid::level(std::uint64_t tick) const
{
    return PulseLevelAt(entryOf(tick).segment.pattern, pulse(tick).position);
}

std::uint64_t PulseGrid::change(
    std::uint64_t earliestFrame, const ClickPattern &pattern, BeatPeriod period)
{
    const Entry &last = m_segments.back();
    const bool barLine = ChangeWaitsForBarLine(last.segment.pattern, pattern);
    const PulsePlace place = FirstPulseFrom(last.segment, m_rate, earliestFrame, barLine);
    // The index is relative to the last segment, so its first tick is added to get the run's tick.
    const std::uint64_t tick = last.firstTick + place.index;
    replaceFrom(tick, ChangedRun(last.segment, m_rate, earliestFrame, pattern, period));
    return tick;
}

void PulseGrid::replaceFrom(std::uint64_t tick, const RunSegment &segment)
{
    tick = std::max(tick, m_segments.back().firstTick);
    // The check in pulse() doesn't compare period or first frame, so a kept cursor could go on
    // serving the replaced segment.
    m_cursor.reset();
    // One entry always stays, because lookups need it; if it starts at this tick, it is
    // overwritten below.
    while (m_segments.size() > 1 && m_segments.back().firstTick >= tick)
        m_segments.pop_back();
    if (m_segments.back().firstTick == tick)
        m_segments.back().segment = segment;
    else
        m_segments.push_back({ tick, segment });
}

} // namespace metrilo
