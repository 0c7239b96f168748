// SPDX-License-Identifier: MIT
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>

#include <atomic>
#include <functional>
#include <memory>

class QAudioDevice;
class QAudioSink;

// An endless stream of silence into which clicks are mixed on demand. The audio output pulls
// from it; trigger() may be called from any thread and starts the click at the next read.
class ClickStream : public QIODevice
{
public:
    // `click` holds whole frames of PCM in the stream's format; `frameBytes` is one frame's size
    // and `silence` the byte that fills the quiet (0 for signed and float samples, 0x80 for
    // unsigned 8-bit ones).
    ClickStream(QByteArray click, int frameBytes, char silence = 0);

    void trigger() { m_triggers.fetch_add(1, std::memory_order_relaxed); }

    // Always opens unbuffered: a read-ahead buffer would hold silence in front of the next click.
    bool open(OpenMode mode) override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const QByteArray m_click;
    const int m_frameBytes;
    const char m_silence;
    qsizetype m_clickPos; // bytes of the click already delivered; m_click.size() when idle
    std::atomic<int> m_triggers { 0 };
};

// The metronome's click: a short, crisp sample played through the default audio output. The
// output is opened by prepare() and kept running until release(), so a click is mixed into a
// running stream and never waits for one to start. Without an audio output (or before
// prepare()) a click falls back to the desktop's beep. Nothing here blocks on a click.
//
// Constructing one does no device work; only prepare() touches the audio system.
class ClickSound
{
public:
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
    bool usesAudioOutput() const { return m_sink != nullptr; }
    // Clicks that went to the beep fallback since construction.
    quint64 fallbackBeeps() const { return m_fallbackBeeps; }

    // Chooses the output prepare() opens (default: the system's default audio output). A null
    // device means no audio output.
    void setDeviceProvider(std::function<QAudioDevice()> provider);

    // The click in `format` (mono or more channels, 8/16/32-bit integer or float): a few
    // milliseconds of a sharply decaying tone, whole frames.
    static QByteArray clickSamples(const QAudioFormat &format);
    // Length of the click in milliseconds.
    static constexpr int kClickMilliseconds = 6;

protected:
    // The fallback for a machine without audio output: the desktop's beep.
    virtual void fallbackBeep();

private:
    std::function<QAudioDevice()> m_deviceProvider;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<ClickStream> m_stream;
    bool m_prepared = false;
    quint64 m_fallbackBeeps = 0;
};
