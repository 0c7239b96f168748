// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <atomic>

class QAudioFormat;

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

    // The click in `format` (mono or more channels, 8/16/32-bit integer or float): a few
    // milliseconds of a sharply decaying tone, whole frames. Empty for an invalid or unknown
    // format.
    static QByteArray clickSamples(const QAudioFormat &format);
    // Length of the click in milliseconds.
    static constexpr int kClickMilliseconds = 6;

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
