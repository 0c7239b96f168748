// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class ClickOutput;

// The metronome's click: a short, crisp sample played through the default audio output. The
// output is opened by prepare() and kept running until release(), so a click is mixed into a
// running stream and never waits for one to start. Without an audio output (or before
// prepare()) a click falls back to the desktop's beep. Nothing here blocks on a click.
//
// The audio output comes from the audio module (metrilo_audio), loaded by the first prepare():
// the program itself links no audio library. A missing module counts as a missing output.
// Constructing one does no device work; only prepare() touches the audio system.
class ClickSound
{
public:
    // Opens a running output, or gives null when there is none.
    using OutputFactory = std::function<std::unique_ptr<ClickOutput>()>;

    ClickSound();
    virtual ~ClickSound();

    ClickSound(const ClickSound &) = delete;
    ClickSound &operator=(const ClickSound &) = delete;

    // Plays one click.
    virtual void click();
    // Opens the audio output for a run (equal state: nothing).
    virtual void prepare();
    // Closes the audio output (equal state: nothing).
    virtual void release();

    // True after prepare() opened an audio output, until release().
    bool usesAudioOutput() const { return m_output != nullptr; }
    // Clicks that went to the beep fallback since construction.
    quint64 fallbackBeeps() const { return m_fallbackBeeps; }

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

private:
    OutputFactory m_outputFactory;
    std::unique_ptr<ClickOutput> m_output;
    bool m_prepared = false;
    quint64 m_fallbackBeeps = 0;
};
