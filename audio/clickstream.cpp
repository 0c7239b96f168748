// SPDX-License-Identifier: MIT
#include "audio/clickstream.h"

#include <QAudioFormat>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// A bright tone burst with a sharp attack and an exponential decay: short enough to mark the
// beat exactly, with no tail to blur the next one.
std::vector<float> clickWave(int sampleRate)
{
    const int frames = std::max(1, sampleRate * ClickStream::kClickMilliseconds / 1000);
    const double tau = 0.0012 * sampleRate; // decay time constant in frames
    std::vector<float> wave(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double tone = 0.6 * std::sin(2 * std::numbers::pi * 2200.0 * t)
            + 0.4 * std::sin(2 * std::numbers::pi * 3500.0 * t);
        // The last frames fade to zero so the click ends without a step.
        const double fade = std::min(1.0, static_cast<double>(frames - i) / (frames / 8.0 + 1));
        wave[static_cast<size_t>(i)] = static_cast<float>(0.7 * tone * std::exp(-i / tau) * fade);
    }
    // A first sample at full swing gives the attack its edge.
    wave[0] = 0.7f;
    return wave;
}

template <typename T>
void putSample(char *&out, T value)
{
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

} // namespace

ClickStream::ClickStream(QByteArray click, int frameBytes, char silence)
    : m_click(std::move(click))
    , m_frameBytes(std::max(1, frameBytes))
    , m_silence(silence)
    , m_clickPos(m_click.size())
{
}

bool ClickStream::open(OpenMode mode)
{
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

qint64 ClickStream::bytesAvailable() const
{
    // Endless: there is always more silence.
    return std::numeric_limits<int>::max() + QIODevice::bytesAvailable();
}

qint64 ClickStream::readData(char *data, qint64 maxSize)
{
    const qint64 size = maxSize - maxSize % m_frameBytes;
    if (m_triggers.exchange(0, std::memory_order_relaxed) > 0)
        m_clickPos = 0;
    qint64 written = 0;
    if (m_clickPos < m_click.size()) {
        const qint64 part = std::min<qint64>(size, m_click.size() - m_clickPos);
        std::memcpy(data, m_click.constData() + m_clickPos, static_cast<size_t>(part));
        m_clickPos += part;
        written = part;
    }
    std::memset(data + written, m_silence, static_cast<size_t>(size - written));
    return size;
}

qint64 ClickStream::writeData(const char *, qint64)
{
    return -1;
}

QByteArray ClickStream::clickSamples(const QAudioFormat &format)
{
    if (!format.isValid())
        return {};
    const std::vector<float> wave = clickWave(format.sampleRate());
    const int channels = format.channelCount();
    QByteArray pcm(static_cast<qsizetype>(wave.size()) * format.bytesPerFrame(), Qt::Uninitialized);
    char *out = pcm.data();
    for (float v : wave) {
        for (int c = 0; c < channels; ++c) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8:
                putSample(out, static_cast<quint8>(std::lround(128 + v * 127)));
                break;
            case QAudioFormat::Int16:
                putSample(out, static_cast<qint16>(std::lround(v * 32767)));
                break;
            case QAudioFormat::Int32:
                putSample(out, static_cast<qint32>(std::llround(v * 2147483647.0)));
                break;
            case QAudioFormat::Float:
                putSample(out, v);
                break;
            default:
                return {};
            }
        }
    }
    return pcm;
}
