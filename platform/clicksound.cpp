// SPDX-License-Identifier: MIT
#include "platform/clicksound.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr int kSampleRate = 48000;
// Enough to ride out a busy UI thread for a moment, short enough that a click is heard on time.
constexpr int kBufferMilliseconds = 20;

QAudioFormat preferredClickFormat()
{
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// A bright tone burst with a sharp attack and an exponential decay: short enough to mark the
// beat exactly, with no tail to blur the next one.
std::vector<float> clickWave(int sampleRate)
{
    const int frames = std::max(1, sampleRate * ClickSound::kClickMilliseconds / 1000);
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

// The first look at the audio system reports a missing sound server as a warning. A machine
// without sound is an expected setting here (the click falls back to the beep), so that
// report is held back while the device is looked up; other messages pass on unchanged.
QtMessageHandler previousHandler = nullptr;

void dropSoundServerWarnings(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

QAudioDevice quietly(const std::function<QAudioDevice()> &lookup)
{
    previousHandler = qInstallMessageHandler(dropSoundServerWarnings);
    const QAudioDevice device = lookup();
    qInstallMessageHandler(previousHandler);
    return device;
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

ClickSound::ClickSound()
    : m_deviceProvider([] { return QMediaDevices::defaultAudioOutput(); })
{
}

ClickSound::~ClickSound()
{
    release();
}

void ClickSound::setDeviceProvider(std::function<QAudioDevice()> provider)
{
    m_deviceProvider = std::move(provider);
}

void ClickSound::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;

    const QAudioDevice device = m_deviceProvider ? quietly(m_deviceProvider) : QAudioDevice();
    if (device.isNull())
        return;
    QAudioFormat format = preferredClickFormat();
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();

    QByteArray pcm = clickSamples(format);
    if (pcm.isEmpty())
        return;

    const char silence = format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0);
    m_stream = std::make_unique<ClickStream>(std::move(pcm), format.bytesPerFrame(), silence);
    m_stream->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_sink->setBufferSize(format.bytesForDuration(kBufferMilliseconds * 1000));
    m_sink->start(m_stream.get());
    if (m_sink->state() == QAudio::StoppedState) {
        m_sink.reset();
        m_stream.reset();
    }
}

void ClickSound::release()
{
    if (!m_prepared)
        return;
    m_prepared = false;
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_stream.reset();
}

void ClickSound::click()
{
    // An underrun (a busy moment of the UI thread) leaves the stream running; only a stream
    // that stopped for good sends the click to the fallback.
    if (m_sink && m_sink->state() != QAudio::StoppedState) {
        m_stream->trigger();
        return;
    }
    ++m_fallbackBeeps;
    fallbackBeep();
}

void ClickSound::fallbackBeep()
{
    // The beep needs a GUI application; a console run has no one to hear it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

QByteArray ClickSound::clickSamples(const QAudioFormat &format)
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
