// SPDX-License-Identifier: GPL-2.0-or-later
// The shared tempo session on Link: the only file that includes Link's headers, built into a
// module that the program loads when sync is first switched on.
#include "sync/linksession.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>

namespace {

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

    std::int64_t nowMicros() const override { return m_link.clock().micros().count(); }

    double beatAtTime(std::int64_t micros, double quantum) const override
    {
        return m_link.captureAppSessionState().beatAtTime(
            std::chrono::microseconds(micros), quantum);
    }

    std::int64_t timeAtBeat(double beat, double quantum) const override
    {
        return m_link.captureAppSessionState().timeAtBeat(beat, quantum).count();
    }

private:
    // Link's own calls are const-correct for reading, but capturing takes a mutable reference.
    mutable ableton::Link m_link;
};

} // namespace

extern "C" __attribute__((visibility("default"))) LinkSession *metrilo_sync_create(
    int interfaceVersion, double bpm)
{
    if (interfaceVersion != kLinkSessionInterfaceVersion)
        return nullptr;
    return new LinkModuleSession(bpm);
}
