// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class LinkSession;
class QTimer;

// The window's side of the shared tempo session: loads the Link module on the first
// setEnabled(true) (never before, so start-up does not pay for it), and reports what changes
// in the session on the UI thread: its tempo and its number of peers, read every 20 ms.
class LinkSync : public QObject
{
    Q_OBJECT

public:
    explicit LinkSync(QObject *parent = nullptr);
    ~LinkSync() override;

    // Joins or leaves the session. Joining proposes nothing: the session keeps its tempo, or
    // takes `bpm` when it has no other member. False (and errorString()) when the module is
    // missing.
    bool setEnabled(bool enabled, double bpm);
    bool isEnabled() const { return m_enabled; }
    QString errorString() const { return m_error; }

    // The session's tempo and peers as last read; 0 while off.
    double tempo() const { return m_tempo; }
    int peers() const { return m_peers; }

    // Proposes a tempo to the session (ignored while off).
    void proposeTempo(double bpm);

    // The time in microseconds on the steady clock of the first beat at or after `fromMicros`
    // that starts a bar of `quantum` beats, and the beat length at the session's tempo; for the
    // click's schedule. -1 while off.
    std::int64_t nextBarMicros(std::int64_t fromMicros, double quantum) const;
    std::int64_t nowMicros() const;

    // The places the module is looked for (tests).
    static QStringList moduleCandidates();
    static void setModuleCandidates(const QStringList &candidates);
    // The module's file once loaded, else empty.
    static QString loadedModule();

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
