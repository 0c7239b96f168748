// SPDX-License-Identifier: MIT
#pragma once

#include "core/sessiongrid.h"

#include <cstdint>
#include <optional>

namespace metrilo {

// A reading of an audio stream's clock beside the steady clock: the stream frame heard at
// `micros` (microseconds on the steady clock). A sound card's clock runs some parts per million
// off the steady clock, so a reading holds for the frames near it only: the clicks still to be
// queued are placed by a fresh one.
struct StreamClockReading
{
    long double frame = 0;
    std::int64_t micros = 0;
};

// The stream frame heard at steady time `micros` by `reading`, at the nominal `sampleRate`
// (> 0) in between; not rounded.
long double FrameAtMicros(const StreamClockReading &reading, int sampleRate, std::int64_t micros);
// The steady time at which stream frame `frame` is heard, rounded to the microsecond.
std::int64_t MicrosAtFrame(const StreamClockReading &reading, int sampleRate, long double frame);

// A stream's timing reports, smoothed: each report is read off the clock at a moment the
// reading thread does not choose, so it wanders by a fraction of a millisecond around the
// stream's true clock, while the true clock drifts off the steady one only slowly (parts per
// million). An alpha-beta filter follows both the offset and the drift, so a steady drift
// leaves no lag and the wander is mostly taken out.
class StreamClockFilter
{
public:
    explicit StreamClockFilter(int sampleRate);

    // Takes a report; gives the smoothed reading at its time. The first report is taken as
    // it is; one far off the prediction is passed over, unless several in a row say the
    // stream stalled, which starts afresh.
    StreamClockReading update(const StreamClockReading &report);
    void reset() { m_started = false; }

private:
    long double m_nominal; // frames per microsecond
    bool m_started = false;
    long double m_frame = 0;
    std::int64_t m_micros = 0;
    long double m_framesPerMicro = 0;
    int m_outliers = 0; // reports in a row far off the prediction
};

// Whether a pulse that the schedule places on `scheduledFrame` is moved to where the session's
// beat now puts it, `placedFrame`: only when they lie more than half a millisecond apart, so
// a stream whose clock keeps step with the session plays its own exact grid, and a drifting
// one is taken back before it is a millisecond off.
bool MovesSessionPulse(std::uint64_t scheduledFrame, std::uint64_t placedFrame, int sampleRate);

// A pulse of a session's grid placed in a stream: the frame nearest its time, and the pulse.
struct SessionPulse
{
    std::uint64_t frame = 0;
    GridPoint point;
};

// The first pulse of the session's grid (pulses `pulseBeats` long, bars `quantum` beats; see
// NextPulse) whose frame, by `reading`, lies on or after `fromFrame`.
SessionPulse PlaceSessionPulse(const SessionTimeline &timeline, double quantum, double pulseBeats,
    const StreamClockReading &reading, int sampleRate, std::uint64_t fromFrame);

// The pulse after `previous` on the same timeline, placed by a newer `reading`: never before
// `notBefore` (the first frame still to be written), so a reading that moved the stream's
// clock on by a frame or two shifts the pulse to the next frame rather than losing its beat.
SessionPulse NextSessionPulse(const SessionTimeline &timeline, double quantum, double pulseBeats,
    const StreamClockReading &reading, int sampleRate, const SessionPulse &previous,
    std::uint64_t notBefore);

// Where the first pulse of a new session timeline may fall when the tempo changes while the
// stream plays: on or after `earliestFrame` (the first frame the stream can still change), and
// more than half a pulse of the new timeline after the last click already heard or queued for
// good (`lastClickFrame`), which stood for the beat before; so no beat is clicked twice, and
// the silence is at most that click's distance to the next pulse.
std::uint64_t FirstFrameOfNewTimeline(std::uint64_t earliestFrame,
    std::optional<std::uint64_t> lastClickFrame, const SessionTimeline &timeline, double pulseBeats,
    int sampleRate);

} // namespace metrilo
