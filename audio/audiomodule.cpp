// SPDX-License-Identifier: MIT
// The audio module: the click output on the sound server's own client library (libpulse, which
// PulseAudio and PipeWire's pulse layer both serve), loaded by the program when the metronome
// first starts. Everything that talks to the server (connecting included) runs on the client
// library's own thread, which also places every click by frame count; the program's threads
// only hand over a run and close the stream, and never wait for the server.
#include "audio/clickoutput.h"
#include "core/clickschedule.h"
#include "core/clicktrack.h"
#include "core/pulsegrid.h"
#include "core/sessionplacement.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#define METRILO_AUDIO_EXPORT __declspec(dllexport)
#else
#define METRILO_AUDIO_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 48000;
constexpr std::size_t kFrameBytes = sizeof(float);
// What the stream keeps queued at the server: deep enough that a busy machine without
// real-time priority never lets it run dry (a loaded machine keeps the loop's thread waiting
// 150 ms and more). All of it is queue: the server asks the sink for no more latency than one
// request (early requests), so what is heard trails what the server has taken by little, and a
// rewrite over the queued frames is heard soon. The first click does not wait behind the
// queue: a run starts on a stream that has played nothing yet, with the click on its first
// frame, and a rewrite goes over queued frames, not behind them.
constexpr pa_usec_t kTargetLatencyMicroseconds = 300'000;
constexpr pa_usec_t kRequestMicroseconds = 20'000;
// Silence before the first click of a fresh stream: the server fades a stream in as it
// uncorks it, which would soften the first click and blur its onset.
constexpr pa_usec_t kLeadInMicroseconds = 20'000;
// A rewrite of queued frames (a new run on a stream already playing, a click switched on or
// off) begins this far ahead of what the server has taken from the queue.
constexpr pa_usec_t kRestartMarginMicroseconds = 20'000;
// Longer than this, a read of the stream's clock beside the steady clock was interrupted.
constexpr auto kClockReadLimit = std::chrono::microseconds(200);
// Where a run whose first click waits for the stream's clock starts meanwhile: never.
constexpr std::uint64_t kNoClickYet = std::uint64_t(1) << 62;
// How often the loop's thread looks whether the stream still plays.
constexpr pa_usec_t kWatchMicroseconds = 250'000;
// A stream whose sink runs but which plays nothing this long is dead; so is a server that has
// not answered the connection within kConnectLimit.
constexpr auto kSilentLimit = std::chrono::seconds(3);
constexpr auto kConnectLimit = std::chrono::seconds(5);

class PulseClickOutput final : public ClickOutput
{
public:
    PulseClickOutput()
        : m_track(kSampleRate)
    {
        // A rewrite reaches back over the whole queue, and what the server asked for beyond.
        m_track.setRewindFrames(2 * kTargetLatencyMicroseconds * kSampleRate / 1'000'000);
    }

    ~PulseClickOutput() override
    {
        // Stopping the loop joins its thread, so no callback runs while the stream and the
        // connection are taken down.
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
        if (m_watch)
            m_api->time_free(m_watch);
        if (m_connectEvent)
            m_api->defer_free(m_connectEvent);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }

    // Starts the loop's thread and leaves the connecting to it; false only when no thread
    // could be started.
    bool launch()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        m_api = pa_threaded_mainloop_get_api(m_loop);
        m_createdAt = Clock::now();
        pa_threaded_mainloop_lock(m_loop);
        m_connectEvent = m_api->defer_new(m_api, &PulseClickOutput::onConnect, this);
        pa_threaded_mainloop_unlock(m_loop);
        return m_connectEvent && pa_threaded_mainloop_start(m_loop) >= 0;
    }

    bool isRunning() const override { return !m_failed.load(std::memory_order_acquire); }
    bool isReady() const override
    {
        return m_streamReady.load(std::memory_order_acquire) && isRunning();
    }

    void start(const ClickRun &run) override
    {
        pa_threaded_mainloop_lock(m_loop);
        m_run = run;
        m_hasRun = true;
        if (m_ready)
            beginRun();
        pa_threaded_mainloop_unlock(m_loop);
    }

    void change(const ClickRun &run) override
    {
        pa_threaded_mainloop_lock(m_loop);
        const bool playing = m_hasRun && m_ready && m_uncorked
            && !m_failed.load(std::memory_order_relaxed) && run.session == m_run.session;
        if (!playing) {
            // Nothing heard yet: the run simply starts as it now is.
            m_run = run;
            m_hasRun = true;
            if (m_ready)
                beginRun();
        } else {
            changeRun(run);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    void setAudible(bool audible) override
    {
        pa_threaded_mainloop_lock(m_loop);
        if (audible != m_run.audible) {
            m_run.audible = audible;
            m_track.setAudible(audible);
            // The queue holds a good part of a second: the clicks in it are written again, so
            // the change is heard from the next click the server has not taken yet.
            if (m_uncorked && !m_failed.load(std::memory_order_relaxed)) {
                if (const std::optional<std::uint64_t> from = firstChangeableFrame()) {
                    m_track.rewind(*from);
                    rewrite(*from);
                }
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    // --- On the loop's thread (or with its lock held) ------------------------------------

    void connect()
    {
        m_api->defer_free(m_connectEvent);
        m_connectEvent = nullptr;
        timeval due {};
        pa_timeval_add(pa_gettimeofday(&due), kWatchMicroseconds);
        m_watch = m_api->time_new(m_api, &due, &PulseClickOutput::onWatch, this);

        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Metrilo");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
        m_context = pa_context_new_with_proplist(m_api, "Metrilo", props);
        pa_proplist_free(props);
        if (!m_context) {
            fail();
            return;
        }
        pa_context_set_state_callback(m_context, &PulseClickOutput::onContextState, this);
        // Never start a server of our own: without one the click beeps.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            fail();
    }

    void connectStream()
    {
        const pa_sample_spec sampleSpec { PA_SAMPLE_FLOAT32NE, kSampleRate, 1 };
        m_stream = pa_stream_new(m_context, "Metronome", &sampleSpec, nullptr);
        if (!m_stream) {
            fail();
            return;
        }
        pa_stream_set_state_callback(m_stream, &PulseClickOutput::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &PulseClickOutput::onWrite, this);
        pa_stream_set_underflow_callback(m_stream, &PulseClickOutput::onUnderflow, this);
        pa_buffer_attr attr {};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength
            = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyMicroseconds, &sampleSpec));
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestMicroseconds, &sampleSpec));
        // No pre-buffering: the stream plays from the moment it is uncorked, and an underrun
        // never pauses it, so the server's clock runs on and every frame keeps its time.
        attr.prebuf = 0;
        attr.fragsize = static_cast<uint32_t>(-1);
        // Corked until a run has filled the queue with its first click at the head. Early
        // requests keep the whole target length in the stream's own queue and the sink's
        // latency at one request; adjusting the latency instead would give half of it to the
        // sink, where the queue no longer guards against a late client and a rewrite is heard
        // only after it.
        const auto flags
            = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS
                | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            fail();
    }

    void beginRun()
    {
        if (m_failed.load(std::memory_order_relaxed))
            return;
        m_track.setVoice(m_run.voice);
        m_track.setVolume(m_run.volume);
        m_track.setAudible(m_run.audible);
        const metrilo::BeatPeriod period = m_run.bpm > 0
            ? metrilo::BeatPeriodFromBpm(m_run.bpm, kSampleRate)
            : metrilo::BeatPeriodFromMilliseconds(m_run.periodMilliseconds, kSampleRate);
        m_timedStart = false;
        m_sessionAnchor.reset();
        if (m_run.session) {
            // Silent until the stream's clock tells where the session's bar line falls.
            m_track.start(kNoClickYet, m_run.pattern, period);
            if (!m_uncorked)
                uncorkWithQueue();
            else
                placeSession();
            return;
        }
        if (m_run.firstClickMicros > 0) {
            m_period = period;
            if (m_uncorked && placeTimedRun())
                return;
            // Where the first click goes is known once the stream plays and its clock can be
            // read: silence until then.
            m_timedStart = true;
            m_track.start(kNoClickYet, m_run.pattern, period);
            if (m_uncorked)
                return;
            uncorkWithQueue();
            return;
        }
        if (!m_uncorked) {
            // The stream has played nothing: the first click comes right at its head, after the
            // short fade-in that the server gives a stream it uncorks.
            startSegment({ m_run.pattern, period,
                m_writtenFrames + kLeadInMicroseconds * kSampleRate / 1'000'000, {} });
            uncorkWithQueue();
            return;
        }
        // A stream that plays already: the run starts just ahead of what the server has taken,
        // over the queued frames, rather than behind the whole queue.
        const std::uint64_t firstFrame = firstChangeableFrame().value_or(m_writtenFrames);
        startSegment({ m_run.pattern, period, firstFrame, {} });
        rewrite(firstFrame);
    }

    void startSegment(const metrilo::RunSegment &segment)
    {
        m_segment = segment;
        m_track.start(segment.firstFrame, segment.pattern, segment.period, segment.from);
    }

    // A change of the run that plays, over the queued frames from the first one still
    // changeable.
    void changeRun(const ClickRun &run)
    {
        const std::uint64_t earliest = firstChangeableFrame().value_or(m_writtenFrames);
        m_track.setVoice(run.voice);
        m_track.setVolume(run.volume);
        const ClickRun before = m_run;
        m_run = run;
        m_run.audible = before.audible;
        if (run.session) {
            changeSession(before, earliest);
            rewrite(earliest);
            return;
        }
        const metrilo::BeatPeriod period = run.bpm > 0
            ? metrilo::BeatPeriodFromBpm(run.bpm, kSampleRate)
            : metrilo::BeatPeriodFromMilliseconds(run.periodMilliseconds, kSampleRate);
        if (m_timedStart) {
            m_period = period;
            return;
        }
        // The pulse the program asked for, unless the stream has taken it for good already.
        const bool barLine = metrilo::ChangeWaitsForBarLine(m_segment.pattern, run.pattern);
        const int beats = std::max(1, metrilo::NormalizedPattern(m_segment.pattern).beats);
        const auto asked = static_cast<std::int64_t>(run.changeFrom.measure) * beats
            + run.changeFrom.pulse
            - (static_cast<std::int64_t>(m_segment.from.measure) * beats + m_segment.from.pulse);
        metrilo::PulsePlace place;
        if (asked >= 0)
            place = metrilo::PulseOfSegment(
                m_segment, kSampleRate, static_cast<std::uint64_t>(asked));
        if (asked < 0 || place.frame < earliest || (barLine && place.position.pulse != 0))
            place = metrilo::FirstPulseFrom(m_segment, kSampleRate, earliest, barLine);
        startSegment(
            { metrilo::NormalizedPattern(run.pattern), period, place.frame, place.position });
        rewrite(std::min(earliest, place.frame));
    }

    // --- Session runs ---------------------------------------------------------------------

    // The stream's clock as a frame heard at a steady time; empty while it has no timing.
    std::optional<metrilo::StreamClockReading> streamReading()
    {
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (!timing || !timing->playing)
            return std::nullopt;
        const std::optional<StreamClock> clock = streamClock();
        if (!clock)
            return std::nullopt;
        return m_clockFilter.update({ clock->heardMicros * kSampleRate / 1e6L,
            std::chrono::duration_cast<std::chrono::microseconds>(clock->now.time_since_epoch())
                .count() });
    }

    double sessionPulseBeats() const
    {
        return 4.0 / std::max(1, metrilo::NormalizedPattern(m_run.pattern).noteValue);
    }

    // The run's measure and pulse of a session pulse: measures count from the run's first bar.
    metrilo::SchedulePosition sessionPosition(const metrilo::GridPoint &point) const
    {
        const double bar = std::floor((point.beat + 1e-6) / m_run.quantum);
        return { static_cast<std::uint64_t>(std::max(0.0, bar - m_sessionFirstBar)),
            point.pulseInBar };
    }

    // The schedule goes on from `pulse`, at the session's tempo.
    void anchorSession(const metrilo::SessionPulse &pulse)
    {
        m_sessionAnchor = pulse;
        m_sessionAnchorAt = sessionPosition(pulse.point);
        const metrilo::BeatPeriod period { static_cast<std::uint64_t>(std::max<std::int64_t>(
                                               1, m_run.timeline.microsPerBeat))
                * kSampleRate,
            1'000'000 };
        m_track.start(pulse.frame, m_run.pattern, period, m_sessionAnchorAt);
    }

    // Places the next pulse still to be written by the stream's clock read now, so that a sound
    // card whose clock runs off the steady one stays on the session's beat: read again at every
    // write, a few times per 100 ms of sound.
    void placeSession()
    {
        const std::optional<metrilo::StreamClockReading> reading = streamReading();
        if (!reading)
            return;
        const double pulseBeats = sessionPulseBeats();
        if (!m_sessionAnchor) {
            const std::optional<std::uint64_t> changeable = firstChangeableFrame();
            if (!changeable)
                return;
            const metrilo::StreamClockReading &first = *reading;
            std::uint64_t from = *changeable;
            if (m_run.firstClickMicros > 0) {
                const long double due = std::round(
                    metrilo::FrameAtMicros(first, kSampleRate, m_run.firstClickMicros));
                if (due > static_cast<long double>(from))
                    from = static_cast<std::uint64_t>(due);
            }
            // The bar line asked for, or (when the stream can no longer reach it) the session's
            // next pulse.
            const metrilo::SessionPulse bar = metrilo::PlaceSessionPulse(
                m_run.timeline, m_run.quantum, pulseBeats, first, kSampleRate, from);
            m_sessionFirstBar = std::floor((bar.point.beat + 1e-6) / m_run.quantum);
            anchorSession(bar);
            rewrite(bar.frame);
            return;
        }
        const metrilo::ScheduledClick *next = m_track.nextClick();
        if (!next || !next->pulse)
            return;
        // The pulse the schedule stands on, counted from the anchor.
        const int beats = std::max(1, metrilo::NormalizedPattern(m_run.pattern).beats);
        const std::int64_t pulses = (static_cast<std::int64_t>(next->measure)
                                        - static_cast<std::int64_t>(m_sessionAnchorAt.measure))
                * beats
            + next->pulseIndex - m_sessionAnchorAt.pulse;
        metrilo::SessionPulse previous = *m_sessionAnchor;
        previous.point.beat += static_cast<double>(pulses - 1) * pulseBeats;
        const metrilo::SessionPulse pulse = metrilo::NextSessionPulse(m_run.timeline, m_run.quantum,
            pulseBeats, *reading, kSampleRate, previous, m_writtenFrames);
        if (metrilo::MovesSessionPulse(next->frame, pulse.frame, kSampleRate))
            anchorSession(pulse);
    }

    // A new timeline: the same tempo goes on with the pulses placed by it; a new tempo takes
    // over from its first pulse that the stream can still change and that clicks no beat twice.
    void changeSession(const ClickRun &before, std::uint64_t earliest)
    {
        if (!m_sessionAnchor)
            return; // the first bar is still to be placed, by the new timeline
        if (before.timeline.microsPerBeat == m_run.timeline.microsPerBeat)
            return;
        const std::optional<metrilo::StreamClockReading> reading = streamReading();
        if (!reading)
            return;
        const double pulseBeats = sessionPulseBeats();
        const std::uint64_t from = metrilo::FirstFrameOfNewTimeline(
            earliest, m_track.lastClickBefore(earliest), m_run.timeline, pulseBeats, kSampleRate);
        m_track.dropFrom(earliest);
        anchorSession(metrilo::PlaceSessionPulse(
            m_run.timeline, m_run.quantum, pulseBeats, *reading, kSampleRate, from));
    }

    // The first frame of the stream that a write can still change: what the server has taken
    // from the queue by now (the frame heard now, on the library's interpolated clock, and the
    // sink's latency after it), and a margin for the write to get there. The last timing report
    // alone may be most of a second old. Empty while the stream has no timing yet.
    std::optional<std::uint64_t> firstChangeableFrame() const
    {
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (!timing || timing->read_index_corrupt || timing->read_index < 0)
            return std::nullopt;
        std::uint64_t takenFrames = static_cast<std::uint64_t>(timing->read_index) / kFrameBytes;
        if (const std::optional<StreamClock> clock = streamClock()) {
            const long double taken
                = (clock->heardMicros + static_cast<long double>(timing->sink_usec)) * kSampleRate
                / 1e6L;
            if (taken > 0)
                takenFrames = std::max(takenFrames, static_cast<std::uint64_t>(taken));
        }
        return takenFrames + kRestartMarginMicroseconds * kSampleRate / 1'000'000;
    }

    // The stream's clock read beside the steady clock: the time of the frame heard now, in
    // microseconds from the stream's first frame, at the steady clock's `now`.
    struct StreamClock
    {
        long double heardMicros;
        Clock::time_point now;
    };

    // Reads the stream's clock. On one machine the server's last report carries the time it was
    // taken, on our own wall clock, so the frame heard now follows from it without the library's
    // smoothing, which dates a report by when this thread got round to reading it: late, on a
    // loaded machine. A server elsewhere leaves the library's clock. Both clocks are read at
    // one moment: a read that the thread was taken off the processor in the middle of is made
    // again. Empty while the stream has no timing yet.
    std::optional<StreamClock> streamClock() const
    {
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (!timing || timing->read_index_corrupt || timing->read_index < 0)
            return std::nullopt;
        const bool reported = timing->synchronized_clocks && timing->playing;
        StreamClock clock { 0, {} };
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Clock::time_point before = Clock::now();
            if (reported) {
                timeval wall {};
                pa_gettimeofday(&wall);
                const long double ageMicros
                    = static_cast<long double>(wall.tv_sec - timing->timestamp.tv_sec) * 1e6L
                    + static_cast<long double>(wall.tv_usec - timing->timestamp.tv_usec);
                clock.heardMicros = static_cast<long double>(timing->read_index / kFrameBytes)
                        * 1e6L / kSampleRate
                    - static_cast<long double>(timing->sink_usec) + ageMicros;
            } else {
                pa_usec_t heardMicros = 0;
                if (pa_stream_get_time(m_stream, &heardMicros) < 0)
                    return std::nullopt;
                clock.heardMicros = static_cast<long double>(heardMicros);
            }
            const Clock::time_point after = Clock::now();
            clock.now = before + (after - before) / 2;
            if (after - before < kClockReadLimit)
                break;
        }
        return clock;
    }

    // Writes the track again from `from` up to what was written, over the queued frames.
    void rewrite(std::uint64_t from)
    {
        if (from >= m_writtenFrames)
            return;
        const std::uint64_t frames = m_writtenFrames - from;
        m_buffer.resize(frames);
        m_track.render(m_buffer.data(), from, frames);
        pa_stream_write(m_stream, m_buffer.data(), frames * kFrameBytes, nullptr,
            static_cast<int64_t>(from * kFrameBytes), PA_SEEK_ABSOLUTE);
    }

    void uncorkWithQueue()
    {
        // A whole queue before the stream plays, whatever the server has asked for yet:
        // uncorked with less, it would play silence over the first click.
        std::size_t bytes = pa_stream_writable_size(m_stream);
        if (const pa_buffer_attr *attr = pa_stream_get_buffer_attr(m_stream))
            bytes = std::max<std::size_t>(
                bytes == static_cast<std::size_t>(-1) ? 0 : bytes, attr->tlength);
        write(bytes);
        if (pa_operation *uncork = pa_stream_cork(m_stream, 0, nullptr, nullptr))
            pa_operation_unref(uncork);
        m_uncorked = true;
        m_lastProgress = Clock::now();
    }

    // Places a run with a time for its first click on the frame heard at that time: the
    // stream's clock (the frame heard now, interpolated by the library) read against the
    // steady clock. False while the stream has no timing yet.
    bool placeTimedRun()
    {
        // Only a report of the server's taken while the stream plays sets its clock going: one
        // from before the uncork (still on its way, or answered first) would put it ahead.
        const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
        if (!timing || !timing->playing)
            return false;
        const std::optional<StreamClock> clock = streamClock();
        const std::optional<std::uint64_t> changeable = firstChangeableFrame();
        if (!clock || !changeable)
            return false;
        const std::int64_t nowMicros
            = std::chrono::duration_cast<std::chrono::microseconds>(clock->now.time_since_epoch())
                  .count();
        const long double target
            = (clock->heardMicros + static_cast<long double>(m_run.firstClickMicros - nowMicros))
            * kSampleRate / 1e6L;
        const auto earliest = static_cast<long double>(*changeable);
        long double first = std::round(target);
        if (first < earliest) {
            // Too late for that click: the run starts whole measures later, on the same grid.
            const long double quarters = static_cast<long double>(m_run.pattern.beats) * 4
                / std::max(1, m_run.pattern.noteValue);
            const long double measureFrames = static_cast<long double>(m_period.numerator)
                / static_cast<long double>(m_period.denominator) * quarters;
            if (!(measureFrames > 0))
                return false;
            first += std::ceil((earliest - first) / measureFrames) * measureFrames;
            first = std::round(first);
        }
        const auto firstFrame = static_cast<std::uint64_t>(first);
        startSegment({ m_run.pattern, m_period, firstFrame, {} });
        m_timedStart = false;
        rewrite(firstFrame);
        return true;
    }

    // Fills what the server asks for, once a run has begun.
    void write(std::size_t bytes)
    {
        if (m_timedStart && m_uncorked)
            placeTimedRun();
        if (m_run.session && m_hasRun && m_uncorked)
            placeSession();
        if (!m_hasRun || !m_ready || bytes == static_cast<std::size_t>(-1))
            return;
        if (m_underflow) {
            // The server played silence past what was written: go on from where it plays now,
            // so the clicks after the gap land on their frames again.
            m_underflow = false;
            const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
            if (timing && !timing->read_index_corrupt && timing->read_index > 0) {
                const auto playedFrames
                    = static_cast<std::uint64_t>(timing->read_index) / kFrameBytes;
                m_writtenFrames = std::max(m_writtenFrames, playedFrames);
            }
        }
        const std::size_t frames = bytes / kFrameBytes;
        if (frames == 0)
            return;
        m_buffer.resize(frames);
        m_track.render(m_buffer.data(), m_writtenFrames, frames);
        // Written at its own place in the stream, whatever the server dropped before it.
        const auto offsetBytes = static_cast<int64_t>(m_writtenFrames * kFrameBytes);
        if (pa_stream_write(m_stream, m_buffer.data(), frames * kFrameBytes, nullptr, offsetBytes,
                PA_SEEK_ABSOLUTE)
            < 0)
            return;
        m_writtenFrames += frames;
    }

    // Whether the stream still plays: its read index moves, or its sink is suspended (waking
    // up takes a Bluetooth headset seconds), or it is corked.
    void watch()
    {
        const Clock::time_point now = Clock::now();
        if (!m_ready) {
            if (now - m_createdAt > kConnectLimit)
                fail();
        } else if (m_uncorked) {
            const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
            const std::int64_t readIndexBytes
                = timing && !timing->read_index_corrupt ? timing->read_index : -1;
            if (readIndexBytes != m_lastReadIndexBytes) {
                m_lastReadIndexBytes = readIndexBytes;
                m_lastProgress = now;
            } else if (pa_stream_is_suspended(m_stream) == 1
                || pa_stream_is_corked(m_stream) == 1) {
                m_lastProgress = now;
            } else if (now - m_lastProgress > kSilentLimit) {
                fail();
            }
        }
        if (!m_failed.load(std::memory_order_relaxed)) {
            timeval due {};
            pa_timeval_add(pa_gettimeofday(&due), kWatchMicroseconds);
            m_api->time_restart(m_watch, &due);
        }
    }

    void fail() { m_failed.store(true, std::memory_order_release); }

    static void onConnect(pa_mainloop_api *, pa_defer_event *, void *self)
    {
        static_cast<PulseClickOutput *>(self)->connect();
    }

    static void onContextState(pa_context *context, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            output->connectStream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            output->fail();
            break;
        default:
            break;
        }
    }

    static void onStreamState(pa_stream *stream, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            output->m_ready = true;
            output->m_streamReady.store(true, std::memory_order_release);
            if (output->m_hasRun)
                output->beginRun();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            output->fail();
            break;
        default:
            break;
        }
    }

    static void onWrite(pa_stream *, size_t bytes, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        if (output->m_uncorked)
            output->write(bytes);
    }

    static void onUnderflow(pa_stream *, void *self)
    {
        static_cast<PulseClickOutput *>(self)->m_underflow = true;
    }

    static void onWatch(pa_mainloop_api *, pa_time_event *, const timeval *, void *self)
    {
        static_cast<PulseClickOutput *>(self)->watch();
    }

    // Thread map.
    // Set by launch() before the loop's thread starts, then only read:
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    Clock::time_point m_createdAt;

    // Owned by the loop's thread; the program's thread touches them only in start(),
    // setAudible() and the destructor, holding the loop's lock (or after the thread ended):
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_defer_event *m_connectEvent = nullptr;
    pa_time_event *m_watch = nullptr;
    metrilo::ClickTrack m_track;
    ClickRun m_run;
    bool m_hasRun = false; // start() has handed over a run
    bool m_ready = false; // the stream is ready for writing
    bool m_uncorked = false; // the stream plays
    std::vector<float> m_buffer;
    std::uint64_t m_writtenFrames = 0; // frames written: the stream position of the next frame
    bool m_underflow = false;
    // A run with a time for its first click waits for the stream's clock: its beat period.
    bool m_timedStart = false;
    metrilo::BeatPeriod m_period;
    // The stretch of the run at its latest tempo and pattern, as it was started.
    metrilo::RunSegment m_segment;
    // A session run: the pulse the schedule was last set going from, its place in the run,
    // and the run's first bar (in bars of the session).
    std::optional<metrilo::SessionPulse> m_sessionAnchor;
    metrilo::StreamClockFilter m_clockFilter { kSampleRate };
    metrilo::SchedulePosition m_sessionAnchorAt;
    double m_sessionFirstBar = 0;
    std::int64_t m_lastReadIndexBytes = -1; // at the last look of watch(); -1: none yet
    Clock::time_point m_lastProgress; // when the read index last moved, or the sink slept

    // Atomic, written by the loop's thread, read by the program's:
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_streamReady { false };
};

} // namespace

extern "C" METRILO_AUDIO_EXPORT ClickOutput *metrilo_audio_create(int interfaceVersion)
{
    if (interfaceVersion != kClickOutputInterfaceVersion)
        return nullptr;
    try {
        auto output = std::make_unique<PulseClickOutput>();
        if (!output->launch())
            return nullptr;
        return output.release();
    } catch (...) {
        // Nothing may cross into the program: without an output the click beeps instead.
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&metrilo_audio_create), ClickOutputFactory>);
