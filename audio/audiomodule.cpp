// SPDX-License-Identifier: MIT
// The audio module: the click output on Qt Multimedia, loaded by the program when the metronome
// first starts.
#include "audio/clickoutput.h"
#include "audio/clickstream.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <memory>
#include <type_traits>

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

QAudioDevice quietDefaultOutput()
{
    previousHandler = qInstallMessageHandler(dropSoundServerWarnings);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    qInstallMessageHandler(previousHandler);
    return device;
}

// The default output kept running for a whole metronome run, silent between clicks, so a click
// is mixed into a running stream and never waits for one to start.
class SinkClickOutput final : public ClickOutput
{
public:
    ~SinkClickOutput() override
    {
        if (m_sink)
            m_sink->stop();
    }

    // False when the device takes no stream.
    bool start(const QAudioDevice &device)
    {
        QAudioFormat format = preferredClickFormat();
        if (!device.isFormatSupported(format))
            format = device.preferredFormat();
        QByteArray pcm = ClickStream::clickSamples(format);
        if (pcm.isEmpty())
            return false;

        const char silence = format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0);
        m_stream = std::make_unique<ClickStream>(std::move(pcm), format.bytesPerFrame(), silence);
        m_stream->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_sink->setBufferSize(format.bytesForDuration(kBufferMilliseconds * 1000));
        m_sink->start(m_stream.get());
        return isRunning();
    }

    bool isRunning() const override { return m_sink && m_sink->state() != QAudio::StoppedState; }

    void trigger() override { m_stream->trigger(); }

private:
    // The sink reads the stream until it stops: declared after it, it is destroyed first.
    std::unique_ptr<ClickStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
};

} // namespace

extern "C" Q_DECL_EXPORT ClickOutput *metrilo_audio_create(int interfaceVersion)
{
    if (interfaceVersion != kClickOutputInterfaceVersion)
        return nullptr;
    try {
        const QAudioDevice device = quietDefaultOutput();
        if (device.isNull())
            return nullptr;
        auto output = std::make_unique<SinkClickOutput>();
        if (!output->start(device))
            return nullptr;
        return output.release();
    } catch (...) {
        // Nothing may cross into the program: without an output the click beeps instead.
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&metrilo_audio_create), ClickOutputFactory>);
