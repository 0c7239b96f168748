// SPDX-License-Identifier: MIT
#pragma once

#include "core/sessiongrid.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class LinkSession;
class QTimer;

// The window's side of the shared tempo session: loads the Link module on the first
// setEnabled(true) (never before, so start-up does not pay for it), and reports what changes
// in the session on the UI thread: its tempo and its number of peers, read every 20 ms.
// Times are microseconds on std::chrono::steady_clock (nowMicros()).
class LinkSync : public QObject
{
    Q_OBJECT

public:
    // Makes a session at a tempo, not yet joined (tests put a stand-in in place of the module).
    using SessionFactory = std::function<std::unique_ptr<LinkSession>(double bpm)>;

    explicit LinkSync(QObject *parent = nullptr);
    ~LinkSync() override;

    // Joins or leaves the session. Joining proposes nothing: the session keeps its tempo, or
    // takes `bpm` when it has no other member. False (and errorString()) when the module is
    // missing; an equal state does nothing.
    bool setEnabled(bool enabled, double bpm);
    bool isEnabled() const { return m_enabled; }
    QString errorString() const { return m_error; }

    // The session's tempo and peers as last read; 0 while off.
    double tempo() const { return m_tempo; }
    int peers() const { return m_peers; }

    // Proposes a tempo to the session (ignored while off, or for a tempo not above zero).
    void proposeTempo(double bpm);

    // The session's beat timeline now for bars of `quantum` beats; none while off.
    std::optional<metrilo::SessionTimeline> timeline(double quantum) const;
    // Asks for a bar to start at `micros` (see LinkSession::requestBeatAt); ignored while off.
    void requestBarAt(std::int64_t micros, double quantum);

    // The monotonic clock's reading now.
    static std::int64_t nowMicros();

    // The places the module is looked for (tests).
    static QStringList moduleCandidates();
    static void setModuleCandidates(const QStringList &candidates);
    // The module's file once loaded, else empty.
    static QString loadedModule();
    // Replaces the module for the sessions made from now on; an empty factory restores it.
    static void setSessionFactory(SessionFactory factory);

Q_SIGNALS:
    void tempoChanged(double bpm);
    void peersChanged(int peers);

private:
    void poll();

    std::unique_ptr<LinkSession> m_session;
    QTimer *m_poll = nullptr;
    bool m_enabled = false;
    double m_tempo = 0;
    int m_peers = 0;
    QString m_error;
};
