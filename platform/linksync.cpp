// SPDX-License-Identifier: MIT
#include "platform/linksync.h"

#include "platform/privatelibrary.h"
#include "sync/linksession.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

// Keeps a local copy of a shared session's tempo and peer count and signals when a poll finds a
// difference. The first successful setEnabled(true) creates the session, from the injected factory
// or the loaded module; later calls just switch it on and off, and the timer runs only in between.
// Tempo proposals, timeline reads and bar requests test m_enabled first, which also ensures that
// m_session exists. The module handle and the factory are static, so all instances share them.
constexpr int kPollMilliseconds = 20;

PrivateLibrary &syncModule()
{
    static PrivateLibrary module(QStringLiteral("metrilo_sync"));
    return module;
}

LinkSync::SessionFactory &sessionFactory()
{
    static LinkSync::SessionFactory factory;
    return factory;
}

} // namespace

LinkSync::LinkSync(QObject *parent)
    : QObject(parent)
{
}

LinkSync::~LinkSync() = default;

bool LinkSync::setEnabled(bool enabled, double bpm)
{
    if (enabled == m_enabled)
        return true;
    if (enabled && !m_session) {
        // NaN, infinity, zero and negative tempos fall back to 120, while 97.5 passes through.
        const double startBpm = std::isfinite(bpm) && bpm > 0 ? bpm : 120;
        if (sessionFactory()) {
            m_session = sessionFactory()(startBpm);
        } else {
            const auto factory = reinterpret_cast<LinkSessionFactory>(
                syncModule().resolve(kLinkSessionFactoryName));
            if (!factory) {
                m_error = syncModule().errorString();
                return false;
            }
            m_session.reset(factory(kLinkSessionInterfaceVersion, startBpm));
            if (!m_session) {
                m_error = QStringLiteral("The Link module does not match this program or "
                                         "cannot open the network");
                return false;
            }
        }
        // Only an injected factory can still leave the session null here; the module's branch has
        // returned by then.
        if (!m_session) {
            m_error = QStringLiteral("No Link session");
            return false;
        }
        // Made only once a session exists, so a failed attempt leaves m_session and m_poll null
        // and the next setEnabled(true) goes through creation again.
        m_poll = new QTimer(this);
        m_poll->setInterval(kPollMilliseconds);
        connect(m_poll, &QTimer::timeout, this, &LinkSync::poll);
    }
    m_error.clear();
    m_enabled = enabled;
    m_session->setEnabled(enabled);
    if (enabled) {
        m_poll->start();
        // Reads at once instead of waiting for the first 20 ms tick. As m_tempo is 0 while off, a
        // session running at 120 emits tempoChanged(120) before setEnabled() returns.
        poll();
    } else {
        m_poll->stop();
        // Cleared without a tempoChanged signal; the peer count below does signal its drop to 0.
        m_tempo = 0;
        if (m_peers != 0) {
            m_peers = 0;
            Q_EMIT peersChanged(0);
        }
    }
    return true;
}

void LinkSync::proposeTempo(double bpm)
{
    if (!m_enabled || !std::isfinite(bpm) || bpm <= 0)
        return;
    m_session->proposeTempo(bpm);
    // Read back as the session carries it, so the next poll sees no change of our own.
    m_tempo = m_session->tempo();
}

std::optional<metrilo::SessionTimeline> LinkSync::timeline(double quantum) const
{
    // The negated comparison refuses a NaN quantum too, which `quantum <= 0` would let through.
    if (!m_enabled || !(quantum > 0))
        return std::nullopt;
    return m_session->timeline(quantum);
}

void LinkSync::requestBarAt(std::int64_t micros, double quantum)
{
    // Beat 0 is a multiple of every quantum, so asking for it at this time asks for a bar line.
    if (m_enabled && quantum > 0)
        m_session->requestBeatAt(0, micros, quantum);
}

std::int64_t LinkSync::nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LinkSync::poll()
{
    if (!m_enabled)
        return;
    const auto peers = static_cast<int>(m_session->peers());
    if (peers != m_peers) {
        m_peers = peers;
        Q_EMIT peersChanged(peers);
    }
    const double tempo = m_session->tempo();
    if (tempo != m_tempo) {
        m_tempo = tempo;
        Q_EMIT tempoChanged(tempo);
    }
}

QStringList LinkSync::moduleCandidates()
{
    return syncModule().candidates();
}

void LinkSync::setModuleCandidates(const QStringList &candidates)
{
    syncModule().setCandidates(candidates);
}

QString LinkSync::loadedModule()
{
    return syncModule().fileName();
}

void LinkSync::setSessionFactory(SessionFactory factory)
{
    sessionFactory() = std::move(factory);
}
