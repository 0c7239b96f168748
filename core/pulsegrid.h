// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"
#include "core/clickschedule.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace metrilo {

// A stretch of a run at one tempo and pattern: its first pulse is the one at `from`, on frame
// `firstFrame`, and the schedule of `pattern` at `period` runs on from there.
struct RunSegment
{
    ClickPattern pattern;
    BeatPeriod period;
    std::uint64_t firstFrame = 0;
    SchedulePosition from;

    bool operator==(const RunSegment &) const = default;
};

// A pulse of a segment: its frame, its place in the run, and its number in the segment (0 for
// the segment's first pulse).
struct PulsePlace
{
    std::uint64_t frame = 0;
    SchedulePosition position;
    std::uint64_t index = 0;

    bool operator==(const PulsePlace &) const = default;
};

// Pulse `index` of `segment` at `sampleRate` frames per second (> 0), as ClickSchedule places
// it (count-in pulses included).
PulsePlace PulseOfSegment(const RunSegment &segment, int sampleRate, std::uint64_t index);

// The first pulse of `segment` on or after `frame`; with `barLine`, the first that begins a
// measure.
PulsePlace FirstPulseFrom(
    const RunSegment &segment, int sampleRate, std::uint64_t frame, bool barLine);

// Whether a change from `before` to `after` waits for a bar line: any change of the measure
// or of what it plays does; a change of tempo alone (the trainer's start tempo included) takes
// the next pulse.
bool ChangeWaitsForBarLine(const ClickPattern &before, const ClickPattern &after);

// A run changed while it plays: the first pulse of `current` on or after `earliestFrame` (the
// first frame the sound can still change), or the first bar line from there when the pattern
// changes, keeps its frame and its place in the measure, and the new tempo and pattern run on
// from it. So no pulse is doubled, and the silence around the change is at most one pulse at
// the old tempo.
RunSegment ChangedRun(const RunSegment &current, int sampleRate, std::uint64_t earliestFrame,
    const ClickPattern &pattern, BeatPeriod period);

// The pulses of a run numbered from 0 over all its changes, as the lamp counts its beats:
// pulse k of the run is its k-th pulse, whatever segment it lies in. Not thread-safe.
class PulseGrid
{
public:
    PulseGrid(int sampleRate, const RunSegment &first);

    // Pulse `tick` of the run.
    PulsePlace pulse(std::uint64_t tick) const;
    // The level the pulse `tick` plays at.
    ClickLevel level(std::uint64_t tick) const;

    // Changes the run as ChangedRun does; gives the tick of the first pulse of the new segment.
    std::uint64_t change(
        std::uint64_t earliestFrame, const ClickPattern &pattern, BeatPeriod period);
    // From `tick` on (not before the latest segment's first tick), the run is `segment`: its
    // first pulse is pulse `tick`.
    void replaceFrom(std::uint64_t tick, const RunSegment &segment);

    // The segment in force from the latest change on, and the tick of its first pulse.
    const RunSegment &current() const { return m_segments.back().segment; }
    std::uint64_t currentFirstTick() const { return m_segments.back().firstTick; }
    int sampleRate() const { return m_rate; }

private:
    struct Entry
    {
        std::uint64_t firstTick;
        RunSegment segment;
    };
    const Entry &entryOf(std::uint64_t tick) const;

    int m_rate;
    std::vector<Entry> m_segments;
    // A trainer's segment is counted click by click: where the last answer left its schedule,
    // so that asking tick after tick costs one step each.
    struct Cursor
    {
        std::uint64_t firstTick;
        std::uint64_t tick;
        ClickSchedule schedule;
        PulsePlace place;
    };
    mutable std::optional<Cursor> m_cursor;
};

} // namespace metrilo
