// SPDX-License-Identifier: GPL-2.0-or-later
// The shared tempo session on Link: the only file that includes Link's headers, built into a
// module that the program loads when sync is first switched on.
#include "sync/linksession.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>

#if defined(_WIN32)
#define METRILO_SYNC_EXPORT __declspec(dllexport)
#else
#define METRILO_SYNC_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using std::chrono::microseconds;

std::int64_t steadyMicros()
{
    return std::chrono::duration_cast<microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class LinkModuleSession final : public LinkSession
{
public:
    explicit LinkModuleSession(double bpm)
        : m_link(bpm)
    {
    }

    ~LinkModuleSession() override { m_link.enable(false); }

    void setEnabled(bool enabled) override { m_link.enable(enabled); }
    bool isEnabled() const override { return m_link.isEnabled(); }
    std::size_t peers() const override { return m_link.numPeers(); }

    double tempo() const override { return m_link.captureAppSessionState().tempo(); }

    void proposeTempo(double bpm) override
    {
        if (!std::isfinite(bpm) || bpm <= 0)
            return;
        auto state = m_link.captureAppSessionState();
        state.setTempo(bpm, m_link.clock().micros());
        m_link.commitAppSessionState(state);
    }

    metrilo::SessionTimeline timeline(double quantum) const override
    {
        const auto state = m_link.captureAppSessionState();
        const ClockPair now = readClocks();
        metrilo::SessionTimeline timeline;
        timeline.microsPerBeat = metrilo::MicrosPerBeat(state.tempo());
        timeline.micros = now.steady;
        timeline.beat = state.beatAtTime(microseconds(now.link), quantum);
        return timeline;
    }

    void requestBeatAt(double beat, std::int64_t micros, double quantum) override
    {
        const ClockPair now = readClocks();
        auto state = m_link.captureAppSessionState();
        state.requestBeatAtTime(beat, microseconds(micros - now.steady + now.link), quantum);
        m_link.commitAppSessionState(state);
    }

private:
    // The session's clock (the raw monotonic clock, which no time adjustment slews) and ours
    // read at one instant: ours on either side of the session's, and the middle taken.
    struct ClockPair
    {
        std::int64_t link;
        std::int64_t steady;
    };

    ClockPair readClocks() const
    {
        const std::int64_t before = steadyMicros();
        const std::int64_t link = m_link.clock().micros().count();
        const std::int64_t after = steadyMicros();
        return { link, before + (after - before) / 2 };
    }

    // Reading the session state takes a mutable Link, though it changes nothing.
    mutable ableton::Link m_link;
};

} // namespace

extern "C" METRILO_SYNC_EXPORT LinkSession *metrilo_sync_create(int interfaceVersion, double bpm)
{
    if (interfaceVersion != kLinkSessionInterfaceVersion)
        return nullptr;
    try {
        return new LinkModuleSession(bpm > 0 && std::isfinite(bpm) ? bpm : 120);
    } catch (...) {
        // No network stack to open (Link's sockets): no session.
        return nullptr;
    }
}
