// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"
#include "core/clickvoices.h"
#include "core/extended.h"
#include "core/metronomesettings.h"
#include "core/pulsegrid.h"
#include "core/sessiongrid.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/clickoutput.h"

class ClickSound;
class LinkSync;
class QTimer;
class THiResTimer;

// One metronome run, from its start to its stop: the pattern, the grid it plays on (its own
// frame clock, or a shared session's timeline), the sound (ClickSound) and the deadlines of the
// lamp's beat timer. The window starts and stops it, tells it what changes while it plays and
// reads back what plays; the timer and the lamp stay the window's. Plain and synced runs start
// the same way.
//
// Changes while it plays never restart the sound: a session's new tempo (from a peer or from
// here) takes over from its next pulse; a plain run's new tempo, when it follows the display,
// from its next pulse; a new pattern from the next bar line.
//
// Threads: everything here belongs to the UI thread but the lamp's grid, which the beat
// timer's worker reads through its deadline source; it is guarded by its own lock.
class MetronomeEngine : public QObject
{
    Q_OBJECT

public:
    // How far ahead of the press a synced run's first bar lies at the least: time for the
    // audio output to open and read its clock.
    static constexpr std::int64_t kLinkLeadMicros = 200'000;

    // What a run plays.
    struct Request
    {
        metrilo::Extended tempoBpm = 0; // the display's tempo, for a run of its own
        metrilo::ClickPattern pattern;
        metrilo::ClickVoice voice = metrilo::ClickVoice::WoodBlock;
        int volumePercent = metrilo::kMaxVolumePercent; // [0, metrilo::kMaxVolumePercent]
        bool audible = true;
        // On the session's grid when set and synced (pattern with a measure and no trainer).
        LinkSync *session = nullptr;
    };

    enum class Started {
        No, // a synced run found no timeline: nothing changed
        BeatNow, // the first beat belongs to the press itself
        BeatOnTheBar, // the first beat comes with the timer, on the session's bar line
    };

    explicit MetronomeEngine(THiResTimer *beatTimer, QObject *parent = nullptr);
    ~MetronomeEngine() override;

    // The click; made at its first use unless one is given.
    void setClickSound(std::unique_ptr<ClickSound> sound);
    ClickSound *clickSound();

    // Starts a run (stop() first). Throws "Ungültige Gleitkommaoperation" for a tempo whose
    // period does not fit, before anything changes. The beat timer is set up but not enabled:
    // startBeats() does that, after the press's own beat.
    Started start(const Request &request);
    // Enables the beat timer; when it refuses, the sound ends and the exception passes on.
    void startBeats();
    // Ends the run: the beat timer stops, the sound ends, and a new output warms up meanwhile
    // when the click is wanted.
    void stop();
    // Closes the sound for good (the window goes).
    void releaseSound();

    bool isRunning() const { return m_running; }
    bool isSynced() const { return m_running && m_synced; }

    // Whether a run of its own takes a new tempo while it plays (default false: the period is
    // fixed at the start).
    void setFollowTempo(bool follow) { m_followTempo = follow; }
    bool followsTempo() const { return m_followTempo; }
    // A new tempo on the display: a run of its own that follows it plays it from the next pulse.
    void setTempo(metrilo::Extended bpm);
    // A new pattern: from the next bar line (a synced run keeps the session's tempo).
    void setPattern(const metrilo::ClickPattern &pattern);
    // Whether the clicks are heard: at once while it plays; a stopped engine warms its output.
    void setAudible(bool audible);
    // A new voice or volume: heard from the next click not yet on its way.
    void setVoice(metrilo::ClickVoice voice, int volumePercent);
    // The session's tempo changed: a synced run takes its new timeline from the next pulse.
    void followSession();

    // The pattern of the run in progress, or of the last one.
    const metrilo::ClickPattern &runPattern() const { return m_run.pattern; }
    // What plays now, in BPM (quarter notes per minute): the trainer's tempo of the measure of
    // the latest beat, or the run's own; 0 while stopped.
    double playingBpm() const;
    // Whether what plays is the tempo `displayBpm` (true while stopped, and for a synced run,
    // whose tempo the display follows): a run of its own at the display's beat period, or a
    // trainer at its one-decimal figure.
    bool playsTempo(metrilo::Extended displayBpm) const;
    // The level of the lamp's beat `tick` (0: the run's first beat).
    metrilo::ClickLevel levelOfBeat(std::uint64_t tick) const;
    // The last run handed to the sound (tests read it).
    const ClickRun &clickRun() const { return m_run; }

Q_SIGNALS:
    // What plays changed (a new tempo, the trainer's next step, start and stop).
    void playingChanged();

private:
    Started startSynced(const Request &request);
    Started startPlain(const Request &request);
    void setLampGrid(const metrilo::RunSegment &first, std::int64_t originMicros);
    void pollSession();
    void changeSessionTimeline(const metrilo::SessionTimeline &timeline);
    std::int64_t sinceOrigin() const;

    THiResTimer *m_beatTimer;
    std::unique_ptr<ClickSound> m_sound;
    QTimer *m_sessionPoll = nullptr;
    bool m_running = false;
    bool m_synced = false;
    bool m_followTempo = false;
    bool m_audible = true;
    LinkSync *m_session = nullptr;
    ClickRun m_run;
    double m_playingBpm = 0;
    double m_firstBar = 0; // a synced run's first bar, in bars of the session

    // The lamp's grid, in microseconds from its origin on the steady clock: read by the beat
    // timer's worker through the deadline source.
    struct Lamp
    {
        std::mutex mutex;
        std::optional<metrilo::PulseGrid> grid;
        std::int64_t originMicros = 0;
    };
    std::shared_ptr<Lamp> m_lamp;
};
