// SPDX-License-Identifier: MIT
#include "platform/linksync.h"
#include "sync/linksession.h"

#include "platform/privatelibrary.h"

#include <QTimer>

#include <cmath>

namespace {

constexpr int kPollMilliseconds = 20;

PrivateLibrary &syncModule()
{
    static PrivateLibrary module(QStringLiteral("metrilo_sync"));
    return module;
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
        const auto factory
            = reinterpret_cast<LinkSessionFactory>(syncModule().resolve(kLinkSessionFactoryName));
        if (!factory) {
            m_error = syncModule().errorString();
            return false;
        }
        m_session.reset(factory(kLinkSessionInterfaceVersion, bpm > 0 ? bpm : 120));
        if (!m_session) {
            m_error = QStringLiteral("The Link module does not match this program");
            return false;
        }
        m_poll = new QTimer(this);
        m_poll->setInterval(kPollMilliseconds);
        connect(m_poll, &QTimer::timeout, this, &LinkSync::poll);
    }
    m_enabled = enabled;
    m_session->setEnabled(enabled);
    if (enabled) {
        m_poll->start();
        poll();
    } else {
        m_poll->stop();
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
    m_tempo = m_session->tempo();
}

std::int64_t LinkSync::nowMicros() const
{
    return m_session ? m_session->nowMicros() : -1;
}

std::int64_t LinkSync::nextBarMicros(std::int64_t fromMicros, double quantum) const
{
    if (!m_enabled || quantum <= 0)
        return -1;
    const double beat = m_session->beatAtTime(fromMicros, quantum);
    const double bar = std::ceil(beat / quantum) * quantum;
    return m_session->timeAtBeat(bar, quantum);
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
    // Link's tempo survives the trip through its wire format to a few millionths.
    if (std::fabs(tempo - m_tempo) > 1e-6) {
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
