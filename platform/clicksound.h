// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

class ClickOutput;
struct ClickRun;

// The metronome's click: short, crisp samples played through the default audio output. The
// output is opened by prepare() and kept running until release(); it connects to the sound
// server on a thread of its own, so neither call waits for the server. startBeats() hands it
// the run (pattern, period, voice, volume): from then on the output places every click itself,
// on its own clock and thread, so the UI thread's beats (click()) make no sound of their own
// while it lives. Without an output, or once it is dead (the server refused or lost it, or it
// played nothing for 3 s while its sink ran), each beat falls back to the desktop's beep, and
// the user is told so once. Nothing here blocks on a click.
//
// The audio output comes from the audio module (metrilo_audio), loaded by the first prepare()
// or warmUp(): the program itself links no audio library. A missing module counts as a missing
// output. Constructing one does no device work; only prepare() and warmUp() touch the audio
// system.
class ClickSound
{
public:
    // Opens a running output, or gives null when there is none.
    using OutputFactory = std::function<std::unique_ptr<ClickOutput>()>;

    ClickSound();
    virtual ~ClickSound();

    ClickSound(const ClickSound &) = delete;
    ClickSound &operator=(const ClickSound &) = delete;

    // One beat of the UI thread, while the click is wanted; `accent` marks the first beat of a
    // measure. With a running output the output has placed the click already; otherwise the
    // beat beeps (every beep alike).
    virtual void click(bool accent = false);
    // Opens the audio output for a run (equal state: nothing). It takes the output warmUp()
    // made, waiting for the rest of its making if need be, unless that one has died meanwhile.
    virtual void prepare();
    // Makes the output for the next prepare() ahead of it, loading the module on a thread of
    // its own, so that the caller does not wait and the next start finds the output connected
    // (prepared or warm already: nothing). The output stays silent until startBeats().
    virtual void warmUp();
    // Closes the audio output (equal state: nothing): the sound ends at once.
    virtual void release();
    // Starts the output's clicks for a run prepared; the first click sounds as soon as the
    // output is ready (within the sound server's own latency when it already is).
    virtual void startBeats(const ClickRun &run);
    // Changes the run that plays without a break in the sound (ClickOutput::change): a new
    // tempo, pattern, voice or volume, or a session's new timeline.
    virtual void changeBeats(const ClickRun &run);
    // Whether the output's clicks are heard from the next one on.
    virtual void setAudible(bool audible);

    // True from warmUp() until prepare() takes (or the click sound drops) what it made.
    bool hasWarmOutput() const { return m_warm.valid() || m_warmOutput != nullptr; }
    // True once the output warmUp() made is connected, so that a start now sounds within the
    // server's own latency. Never waits.
    bool warmOutputReady();
    // True after prepare() opened an audio output, until release().
    bool usesAudioOutput() const { return m_output != nullptr; }
    // True while that output is connecting or playing, false once it is dead or gone.
    bool outputAlive() const;
    // Clicks that went to the beep fallback since construction.
    quint64 fallbackBeeps() const { return m_fallbackBeeps; }
    // Whether the user has been told that the click beeps instead (once per click sound).
    bool fallbackNoticeGiven() const { return m_noticeGiven; }
    // The text of that notice.
    static QString fallbackNoticeText();

    // Chooses what prepare() opens (default: moduleOutput()). A null factory means no output.
    void setOutputFactory(OutputFactory factory);

    // A new output on the system's default audio output from the audio module, loading the
    // module on the first call; null without module or device. Quiet: a missing module or
    // sound server writes no warning.
    static std::unique_ptr<ClickOutput> moduleOutput();
    // Where the module is looked for, in order: beside the program, then ../lib/metrilo/ from
    // it, then the system's library path (names without prefix or suffix, as QLibrary
    // takes them).
    static QStringList moduleCandidates();
    // Replaces the places (empty: the default ones); the module found so far is asked no more.
    static void setModuleCandidates(const QStringList &candidates);
    // The file of the module in use, empty while none is loaded.
    static QString loadedModule();

protected:
    // The fallback for a machine without audio output: the desktop's beep.
    virtual void fallbackBeep();
    // Tells the user, without waiting for an answer, that the click beeps instead: a
    // non-modal note that does not take the focus from the window.
    virtual void fallbackNotice(const QString &text);

private:
    // The output warmUp() is making or has made, taken out of the way; null when none.
    std::unique_ptr<ClickOutput> takeWarmOutput();

    // Thread map: every member belongs to the UI thread. warmUp()'s thread runs a copy of the
    // factory and hands its output over through m_warm, touching nothing else here (the
    // module's search is guarded by a lock of its own). The output's own thread (the sound
    // server's client loop) lives inside the module, behind ClickOutput; its members are drawn
    // in audio/audiomodule.cpp.
    OutputFactory m_outputFactory;
    std::future<std::unique_ptr<ClickOutput>> m_warm;
    std::unique_ptr<ClickOutput> m_warmOutput; // taken from m_warm once made
    std::unique_ptr<ClickOutput> m_output;
    bool m_prepared = false;
    quint64 m_fallbackBeeps = 0;
    bool m_noticeGiven = false;
};
