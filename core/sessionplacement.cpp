// SPDX-License-Identifier: MIT
#include "core/sessionplacement.h"

#include <algorithm>
#include <cmath>

namespace metrilo {

long double FrameAtMicros(const StreamClockReading &reading, int sampleRate, std::int64_t micros)
{
    return reading.frame
        + static_cast<long double>(micros - reading.micros) * sampleRate / 1'000'000.0L;
}

std::int64_t MicrosAtFrame(const StreamClockReading &reading, int sampleRate, long double frame)
{
    return reading.micros
        + std::llround((frame - reading.frame) * 1'000'000.0L / std::max(1, sampleRate));
}

namespace {

// The filter's gains: the offset follows a report by a twentieth, the drift by what a
// critically damped alpha-beta filter pairs with it.
constexpr long double kAlpha = 0.05L;
constexpr long double kBeta = kAlpha * kAlpha / (2 - kAlpha);
// A report further off than this from the prediction is not the clock's wander: a stale report,
// passed over, or (when several come in a row) a stream that stalled, which restarts the filter.
constexpr long double kRestartMicros = 20'000;
constexpr int kOutliersToRestart = 4;
// How far a scheduled pulse may lie from the session's beat before it is moved.
constexpr long double kMoveMicros = 500;

} // namespace

StreamClockFilter::StreamClockFilter(int sampleRate)
    : m_nominal(std::max(1, sampleRate) / 1'000'000.0L)
{
}

StreamClockReading StreamClockFilter::update(const StreamClockReading &report)
{
    if (m_started && report.micros <= m_micros) {
        // A second report at the same moment adds nothing: the smoothed clock at its time.
        return { m_frame + m_framesPerMicro * static_cast<long double>(report.micros - m_micros),
            report.micros };
    }
    if (m_started) {
        const auto elapsed = static_cast<long double>(report.micros - m_micros);
        const long double predicted = m_frame + m_framesPerMicro * elapsed;
        const long double error = report.frame - predicted;
        if (std::fabs(error) < kRestartMicros * m_nominal) {
            m_outliers = 0;
            m_frame = predicted + kAlpha * error;
            m_framesPerMicro += kBeta * error / elapsed;
            m_micros = report.micros;
            return { m_frame, m_micros };
        }
        // One report far off is a stale one; several in a row are a stream that jumped.
        if (++m_outliers < kOutliersToRestart)
            return { predicted, report.micros };
    }
    m_outliers = 0;
    m_started = true;
    m_frame = report.frame;
    m_micros = report.micros;
    m_framesPerMicro = m_nominal;
    return report;
}

bool MovesSessionPulse(std::uint64_t scheduledFrame, std::uint64_t placedFrame, int sampleRate)
{
    const long double apart = std::fabs(
        static_cast<long double>(scheduledFrame) - static_cast<long double>(placedFrame));
    return apart > kMoveMicros * std::max(1, sampleRate) / 1'000'000.0L;
}

SessionPulse PlaceSessionPulse(const SessionTimeline &timeline, double quantum, double pulseBeats,
    const StreamClockReading &reading, int sampleRate, std::uint64_t fromFrame)
{
    // Searched from a frame earlier: the time of `fromFrame`, rounded to the microsecond, may
    // lie up to half a frame after a pulse whose frame it is, far more than the grid's tolerance
    // of a millionth of a beat, and that pulse (the bar line asked for) would be passed over.
    std::int64_t from = MicrosAtFrame(reading, sampleRate, static_cast<long double>(fromFrame) - 1);
    for (;;) {
        SessionPulse pulse;
        pulse.point = NextPulse(timeline, from, quantum, pulseBeats);
        const long double frame
            = std::round(FrameAtMicros(reading, sampleRate, pulse.point.micros));
        // A pulse whose frame lies before `fromFrame`: the next one.
        if (frame >= static_cast<long double>(fromFrame)) {
            pulse.frame = static_cast<std::uint64_t>(std::max(0.0L, frame));
            return pulse;
        }
        // Half a pulse on: a time just after a pulse still counts as on it.
        from = TimeAtBeat(timeline, pulse.point.beat + pulseBeats / 2);
    }
}

SessionPulse NextSessionPulse(const SessionTimeline &timeline, double quantum, double pulseBeats,
    const StreamClockReading &reading, int sampleRate, const SessionPulse &previous,
    std::uint64_t notBefore)
{
    // The time just before the next beat finds it on the grid, whatever the rounding.
    const double beat = previous.point.beat + pulseBeats;
    SessionPulse pulse;
    pulse.point
        = NextPulse(timeline, TimeAtBeat(timeline, beat - pulseBeats / 2), quantum, pulseBeats);
    const long double frame = std::round(FrameAtMicros(reading, sampleRate, pulse.point.micros));
    pulse.frame = std::max(notBefore, static_cast<std::uint64_t>(std::max(0.0L, frame)));
    return pulse;
}

std::uint64_t FirstFrameOfNewTimeline(std::uint64_t earliestFrame,
    std::optional<std::uint64_t> lastClickFrame, const SessionTimeline &timeline, double pulseBeats,
    int sampleRate)
{
    if (!lastClickFrame)
        return earliestFrame;
    const long double pulseFrames
        = pulseBeats * static_cast<long double>(timeline.microsPerBeat) * sampleRate / 1'000'000.0L;
    const auto clear = *lastClickFrame + static_cast<std::uint64_t>(std::ceil(pulseFrames / 2));
    return std::max(earliestFrame, clear);
}

} // namespace metrilo
