// SPDX-License-Identifier: MIT
#include "platform/clicksound.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// Counts the fallback instead of sounding it.
class CountingClickSound : public ClickSound
{
public:
    int beeps = 0;

protected:
    void fallbackBeep() override { ++beeps; }
};

QAudioFormat makeFormat(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// The sample at `frame`, channel `channel`, scaled to [-1, 1].
double sampleAt(const QByteArray &pcm, const QAudioFormat &format, int frame, int channel)
{
    const char *p
        = pcm.constData() + frame * format.bytesPerFrame() + channel * format.bytesPerSample();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        return (static_cast<quint8>(*p) - 128) / 127.0;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, p, sizeof v);
        return v / 32767.0;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return v / 2147483647.0;
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

} // namespace

class tst_ClickSound : public QObject
{
    Q_OBJECT

private slots:
    void clickWithoutAudioOutputFallsBackToBeep();
    void clickBeforePrepareFallsBackToBeep();
    void defaultOutputOfThisMachineClicksOrBeeps();
    void prepareAndReleaseTwiceAreHarmless();
    void clickSamplesAreAShortDecayingBurst_data();
    void clickSamplesAreAShortDecayingBurst();
    void streamIsSilentUntilTriggered();
    void clickSpansReadsAndEndsInSilence();
    void triggerDuringClickRestartsIt();
    void unsignedStreamIsSilentAtMidScale();
};

void tst_ClickSound::clickWithoutAudioOutputFallsBackToBeep()
{
    CountingClickSound sound;
    sound.setDeviceProvider([] { return QAudioDevice(); });
    sound.prepare();
    QVERIFY(!sound.usesAudioOutput());
    sound.click();
    sound.click();
    sound.click();
    QCOMPARE(sound.beeps, 3);
    QCOMPARE(sound.fallbackBeeps(), 3u);
    sound.release();
    sound.click();
    QCOMPARE(sound.beeps, 4);
}

void tst_ClickSound::clickBeforePrepareFallsBackToBeep()
{
    bool asked = false;
    CountingClickSound sound;
    // No device work happens before prepare().
    sound.setDeviceProvider([&] {
        asked = true;
        return QAudioDevice();
    });
    sound.click();
    QCOMPARE(sound.beeps, 1);
    QVERIFY(!asked);
    sound.prepare();
    QVERIFY(asked);
}

void tst_ClickSound::defaultOutputOfThisMachineClicksOrBeeps()
{
    CountingClickSound sound;
    sound.prepare();
    const bool haveOutput = !QMediaDevices::audioOutputs().isEmpty();
    sound.click();
    sound.click();
    if (haveOutput && sound.usesAudioOutput()) {
        QCOMPARE(sound.beeps, 0);
    } else {
        QCOMPARE(sound.beeps, 2);
    }
    sound.release();
    QVERIFY(!sound.usesAudioOutput());
}

void tst_ClickSound::prepareAndReleaseTwiceAreHarmless()
{
    CountingClickSound sound;
    sound.release();
    sound.setDeviceProvider([] { return QAudioDevice(); });
    sound.prepare();
    sound.prepare();
    sound.click();
    sound.release();
    sound.release();
    QCOMPARE(sound.beeps, 1);
}

void tst_ClickSound::clickSamplesAreAShortDecayingBurst_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::newRow("48 kHz mono 16-bit") << makeFormat(48000, 1, QAudioFormat::Int16);
    QTest::newRow("44.1 kHz stereo float") << makeFormat(44100, 2, QAudioFormat::Float);
    QTest::newRow("8 kHz mono unsigned 8-bit") << makeFormat(8000, 1, QAudioFormat::UInt8);
    QTest::newRow("96 kHz stereo 32-bit") << makeFormat(96000, 2, QAudioFormat::Int32);
}

void tst_ClickSound::clickSamplesAreAShortDecayingBurst()
{
    QFETCH(QAudioFormat, format);
    const QByteArray pcm = ClickSound::clickSamples(format);
    const int frames = format.sampleRate() * ClickSound::kClickMilliseconds / 1000;
    QCOMPARE(pcm.size(), qsizetype(frames) * format.bytesPerFrame());

    // A sharp attack, loud and within range, the same on every channel, fading out to silence.
    QVERIFY(sampleAt(pcm, format, 0, 0) > 0.5);
    double peak = 0;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < format.channelCount(); ++c) {
            const double v = sampleAt(pcm, format, f, c);
            QVERIFY(std::abs(v) <= 1.0);
            QCOMPARE(v, sampleAt(pcm, format, f, 0));
            peak = std::max(peak, std::abs(v));
        }
    }
    QVERIFY(peak > 0.5);
    QVERIFY(std::abs(sampleAt(pcm, format, frames - 1, 0)) < 0.02);
}

void tst_ClickSound::streamIsSilentUntilTriggered()
{
    ClickStream stream(QByteArray(8, 'x'), 2);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    QVERIFY(stream.bytesAvailable() > 1000000);
    // Reads come in whole frames.
    QCOMPARE(stream.read(7), QByteArray(6, '\0'));
    stream.trigger();
    QCOMPARE(stream.read(12), QByteArray(8, 'x') + QByteArray(4, '\0'));
}

void tst_ClickSound::clickSpansReadsAndEndsInSilence()
{
    const QByteArray click("abcdefghij");
    ClickStream stream(click, 2);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    stream.trigger();
    QCOMPARE(stream.read(4), QByteArray("abcd"));
    QCOMPARE(stream.read(4), QByteArray("efgh"));
    QCOMPARE(stream.read(4), QByteArray("ij") + QByteArray(2, '\0'));
    QCOMPARE(stream.read(4), QByteArray(4, '\0'));
}

void tst_ClickSound::triggerDuringClickRestartsIt()
{
    ClickStream stream(QByteArray("abcdefgh"), 1);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    stream.trigger();
    QCOMPARE(stream.read(3), QByteArray("abc"));
    stream.trigger();
    stream.trigger(); // two clicks before the next read are one click
    QCOMPARE(stream.read(10), QByteArray("abcdefgh") + QByteArray(2, '\0'));
}

void tst_ClickSound::unsignedStreamIsSilentAtMidScale()
{
    ClickStream stream(QByteArray(2, 'x'), 1, char(0x80));
    QVERIFY(stream.open(QIODevice::ReadOnly));
    QCOMPARE(stream.read(3), QByteArray(3, char(0x80)));
}

QTEST_MAIN(tst_ClickSound)
#include "tst_clicksound.moc"
