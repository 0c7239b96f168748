// SPDX-License-Identifier: MIT
// The audio module: the click output on the sound server's own client library (libpulse, which
// PulseAudio and PipeWire's pulse layer both serve), loaded by the program when the metronome
// first starts. The stream is fed from the client library's own thread, which places every
// click by frame count; the program's threads only start the run and close the stream.
#include "audio/clickoutput.h"
#include "audio/clicktrack.h"

#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
#define METRILO_AUDIO_EXPORT __declspec(dllexport)
#else
#define METRILO_AUDIO_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr int kSampleRate = 48000;
constexpr std::size_t kFrameBytes = sizeof(float);
// What the stream keeps queued at the server: room enough to ride out a busy machine, short
// enough that the lamp (delayed by it) still follows the press at once.
constexpr pa_usec_t kTargetLatency = 80'000;
constexpr pa_usec_t kRequestSize = 10'000;
// How long opening may take before the output counts as missing.
constexpr pa_usec_t kOpenTimeout = 1'000'000;
// A stream that has consumed nothing by then is dead.
constexpr auto kDeadAfter = std::chrono::milliseconds(250);

class PulseClickOutput final : public ClickOutput
{
public:
    PulseClickOutput()
        : m_track(kSampleRate)
    {
    }

    ~PulseClickOutput() override
    {
        // Stopping the loop joins its thread, so no callback runs while the stream and the
        // connection are taken down.
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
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

    // False when there is no server or it refuses a stream in time.
    bool open()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Metrilo");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
        m_context = pa_context_new_with_proplist(api, "Metrilo", props);
        pa_proplist_free(props);
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &PulseClickOutput::onContextState, this);
        // Never start a server of our own: without one the click beeps.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return false;

        pa_threaded_mainloop_lock(m_loop);
        const bool ok = openStream(api);
        pa_threaded_mainloop_unlock(m_loop);
        m_openedAt = std::chrono::steady_clock::now();
        return ok;
    }

    bool isRunning() const override
    {
        if (m_failed.load(std::memory_order_acquire))
            return false;
        if (m_consumed.load(std::memory_order_acquire))
            return true;
        return std::chrono::steady_clock::now() - m_openedAt < kDeadAfter;
    }

    std::int64_t start(std::uint32_t periodMilliseconds, int beatsPerMeasure) override
    {
        pa_threaded_mainloop_lock(m_loop);
        // The first click goes right behind what is queued: the next frame written.
        m_track.start(m_written, periodMilliseconds, beatsPerMeasure);
        std::int64_t lag = -1;
        pa_usec_t latency = 0;
        int negative = 0;
        if (!m_failed.load(std::memory_order_relaxed)
            && pa_stream_get_latency(m_stream, &latency, &negative) == 0)
            lag = negative ? 0 : static_cast<std::int64_t>(latency);
        pa_threaded_mainloop_unlock(m_loop);
        return lag;
    }

    void setAudible(bool audible) override
    {
        pa_threaded_mainloop_lock(m_loop);
        m_track.setAudible(audible);
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    // Called with the loop locked.
    bool openStream(pa_mainloop_api *api)
    {
        timeval deadline {};
        pa_timeval_add(pa_gettimeofday(&deadline), kOpenTimeout);
        pa_time_event *timer = api->time_new(api, &deadline, &PulseClickOutput::onTimeout, this);
        bool ok = waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; })
            && connectStream()
            && waitFor([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; });
        if (ok) {
            if (const pa_buffer_attr *attr = pa_stream_get_buffer_attr(m_stream))
                m_queueBytes = attr->tlength;
            if (pa_operation *uncork = pa_stream_cork(m_stream, 0, nullptr, nullptr))
                pa_operation_unref(uncork);
            // The latency that start() reports needs a first timing report of the server.
            pa_operation *update
                = pa_stream_update_timing_info(m_stream, &PulseClickOutput::onTiming, this);
            if (update) {
                waitFor([this] { return m_timed; });
                pa_operation_unref(update);
            }
        }
        api->time_free(timer);
        return ok && !m_failed.load(std::memory_order_relaxed);
    }

    // Waits (loop locked) until `ready` holds; false on failure or time-out.
    template <typename Ready>
    bool waitFor(Ready ready)
    {
        while (!ready()) {
            if (m_failed.load(std::memory_order_relaxed) || m_timedOut)
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
        return true;
    }

    bool connectStream()
    {
        const pa_sample_spec sampleSpec { PA_SAMPLE_FLOAT32NE, kSampleRate, 1 };
        m_stream = pa_stream_new(m_context, "Metronome", &sampleSpec, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, &PulseClickOutput::onStreamState, this);
        pa_stream_set_write_callback(m_stream, &PulseClickOutput::onWrite, this);
        pa_stream_set_underflow_callback(m_stream, &PulseClickOutput::onUnderflow, this);
        pa_buffer_attr attr {};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatency, &sampleSpec));
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestSize, &sampleSpec));
        // No pre-buffering: the stream plays from the start and an underrun never pauses it,
        // so the server's clock runs on and every frame keeps its time.
        attr.prebuf = 0;
        attr.fragsize = static_cast<uint32_t>(-1);
        // Without pre-buffering the stream starts only when told to (uncorked once ready).
        const auto flags
            = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        return pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) == 0;
    }

    // On the loop's thread: fills what the server asks for.
    void write(std::size_t bytes)
    {
        if (!m_raised) {
            // A click that waits behind the scheduler is lost in an underrun, so the thread
            // asks for real-time scheduling, as the lamp's timer does; without the privilege
            // it stays an ordinary thread.
            m_raised = true;
            sched_param param {};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            if (param.sched_priority >= 0)
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        }
        if (m_underflow) {
            // The server played silence past what was written: go on from where it plays now,
            // so the clicks after the gap land on their frames again.
            m_underflow = false;
            const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
            if (timing && !timing->read_index_corrupt && timing->read_index > 0) {
                const auto played = static_cast<std::uint64_t>(timing->read_index) / kFrameBytes;
                m_written = std::max(m_written, played);
            }
        }
        const std::size_t frames = bytes / kFrameBytes;
        if (frames == 0)
            return;
        m_buffer.resize(frames);
        m_track.render(m_buffer.data(), m_written, frames);
        // Written at its own place in the stream, whatever the server dropped before it.
        const auto offset = static_cast<int64_t>(m_written * kFrameBytes);
        if (pa_stream_write(
                m_stream, m_buffer.data(), frames * kFrameBytes, nullptr, offset, PA_SEEK_ABSOLUTE)
            < 0)
            return;
        m_written += frames;
        m_writtenBytes += frames * kFrameBytes;
        // The server asks only for what it has room for: more than one queue's worth written
        // means it has taken frames.
        if (m_queueBytes > 0 && m_writtenBytes > m_queueBytes)
            m_consumed.store(true, std::memory_order_release);
    }

    void fail()
    {
        m_failed.store(true, std::memory_order_release);
        pa_threaded_mainloop_signal(m_loop, 0);
    }

    static void onContextState(pa_context *context, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            output->fail();
            break;
        default:
            pa_threaded_mainloop_signal(output->m_loop, 0);
        }
    }

    static void onStreamState(pa_stream *stream, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            output->fail();
            break;
        default:
            pa_threaded_mainloop_signal(output->m_loop, 0);
        }
    }

    static void onWrite(pa_stream *, size_t bytes, void *self)
    {
        static_cast<PulseClickOutput *>(self)->write(bytes);
    }

    static void onUnderflow(pa_stream *, void *self)
    {
        static_cast<PulseClickOutput *>(self)->m_underflow = true;
    }

    static void onTiming(pa_stream *, int, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        output->m_timed = true;
        pa_threaded_mainloop_signal(output->m_loop, 0);
    }

    static void onTimeout(pa_mainloop_api *, pa_time_event *, const timeval *, void *self)
    {
        auto *output = static_cast<PulseClickOutput *>(self);
        output->m_timedOut = true;
        pa_threaded_mainloop_signal(output->m_loop, 0);
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;

    // Guarded by the loop's lock.
    ClickTrack m_track;
    std::vector<float> m_buffer;
    std::uint64_t m_written = 0; // frames written: the stream position of the next frame
    std::uint64_t m_writtenBytes = 0;
    std::uint64_t m_queueBytes = 0;
    bool m_underflow = false;
    bool m_raised = false; // the loop's thread has asked for real-time scheduling
    bool m_timedOut = false;
    bool m_timed = false;

    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_consumed { false };
    std::chrono::steady_clock::time_point m_openedAt;
};

} // namespace

extern "C" METRILO_AUDIO_EXPORT ClickOutput *metrilo_audio_create(int interfaceVersion)
{
    if (interfaceVersion != kClickOutputInterfaceVersion)
        return nullptr;
    try {
        auto output = std::make_unique<PulseClickOutput>();
        if (!output->open())
            return nullptr;
        return output.release();
    } catch (...) {
        // Nothing may cross into the program: without an output the click beeps instead.
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&metrilo_audio_create), ClickOutputFactory>);
