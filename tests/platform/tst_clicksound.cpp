// SPDX-License-Identifier: MIT
#include "audio/clickoutput.h"
#include "audio/clickstream.h"
#include "platform/clicksound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLibraryInfo>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Counts the fallback instead of sounding it.
class CountingClickSound : public ClickSound
{
public:
    int beeps = 0;

protected:
    void fallbackBeep() override { ++beeps; }
};

// What a test output saw; outlives the output.
struct OutputLog
{
    bool running = true;
    int triggers = 0;
    int made = 0;
    int alive = 0;
};

class LoggingOutput : public ClickOutput
{
public:
    explicit LoggingOutput(std::shared_ptr<OutputLog> log)
        : m_log(std::move(log))
    {
        ++m_log->made;
        ++m_log->alive;
    }
    ~LoggingOutput() override { --m_log->alive; }

    bool isRunning() const override { return m_log->running; }
    void trigger() override { ++m_log->triggers; }

private:
    std::shared_ptr<OutputLog> m_log;
};

ClickSound::OutputFactory loggingOutputs(const std::shared_ptr<OutputLog> &log)
{
    return [log] { return std::make_unique<LoggingOutput>(log); };
}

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

// The module as built beside the program.
QString builtModule()
{
    return QFileInfo(QStringLiteral(METRILO_AUDIO_MODULE)).canonicalFilePath();
}

// A library that is no audio module (it lacks the factory).
QString otherLibrary()
{
    return QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/Qt6Core");
}

} // namespace

class tst_ClickSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void clickWithoutAudioOutputFallsBackToBeep();
    void clickBeforePrepareFallsBackToBeep();
    void clicksGoToTheRunningOutput();
    void clicksFallBackOnceTheOutputStops();
    void prepareAndReleaseTwiceAreHarmless();
    void destructionClosesTheOutput();

    void missingModuleFallsBackToBeepQuietly();
    void moduleIsTakenFromTheFirstPlaceHoldingIt_data();
    void moduleIsTakenFromTheFirstPlaceHoldingIt();
    void defaultPlacesStartBesideTheProgram();
    void builtModuleOpensTheDefaultOutputQuietlyOrBeeps();
    void moduleRefusesAnotherInterfaceVersion();

    void clickSamplesAreAShortDecayingBurst_data();
    void clickSamplesAreAShortDecayingBurst();
    void streamIsSilentUntilTriggered();
    void clickSpansReadsAndEndsInSilence();
    void triggerDuringClickRestartsIt();
    void unsignedStreamIsSilentAtMidScale();

private:
    QTemporaryDir m_dir;
};

void tst_ClickSound::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(builtModule()), qPrintable(builtModule()));
    // The stand-in for a library without the factory must itself load, or its rows test nothing.
    QLibrary other(otherLibrary());
    QVERIFY2(other.load(), qPrintable(other.errorString()));
    QFile junk(m_dir.filePath(QStringLiteral("libjunk.so")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a shared object\n");
}

void tst_ClickSound::init()
{
    // A machine without a sound server is an expected setting, not worth a warning. The audio
    // system reports it once, at whichever test first opens the module's output.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("PulseAudio")));
}

void tst_ClickSound::cleanup()
{
    ClickSound::setModuleCandidates({});
}

void tst_ClickSound::clickWithoutAudioOutputFallsBackToBeep()
{
    CountingClickSound sound;
    sound.setOutputFactory([] { return nullptr; });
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
    auto log = std::make_shared<OutputLog>();
    CountingClickSound sound;
    // No device work happens before prepare().
    sound.setOutputFactory(loggingOutputs(log));
    sound.click();
    QCOMPARE(sound.beeps, 1);
    QCOMPARE(log->made, 0);
    sound.prepare();
    QCOMPARE(log->made, 1);
    sound.click();
    QCOMPARE(log->triggers, 1);
    QCOMPARE(sound.beeps, 1);
}

void tst_ClickSound::clicksGoToTheRunningOutput()
{
    auto log = std::make_shared<OutputLog>();
    CountingClickSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    QVERIFY(sound.usesAudioOutput());
    for (int i = 0; i < 5; ++i)
        sound.click();
    QCOMPARE(log->triggers, 5);
    QCOMPARE(sound.beeps, 0);
    QCOMPARE(sound.fallbackBeeps(), 0u);
}

void tst_ClickSound::clicksFallBackOnceTheOutputStops()
{
    auto log = std::make_shared<OutputLog>();
    CountingClickSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    sound.click();
    log->running = false; // the device went away
    sound.click();
    sound.click();
    QCOMPARE(log->triggers, 1);
    QCOMPARE(sound.beeps, 2);
    // The next run opens a new output.
    sound.release();
    log->running = true;
    sound.prepare();
    sound.click();
    QCOMPARE(log->made, 2);
    QCOMPARE(log->triggers, 2);
    QCOMPARE(sound.beeps, 2);
}

void tst_ClickSound::prepareAndReleaseTwiceAreHarmless()
{
    auto log = std::make_shared<OutputLog>();
    CountingClickSound sound;
    sound.release();
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    sound.prepare();
    QCOMPARE(log->made, 1);
    QCOMPARE(log->alive, 1);
    sound.click();
    sound.release();
    QCOMPARE(log->alive, 0);
    QVERIFY(!sound.usesAudioOutput());
    sound.release();
    sound.click();
    QCOMPARE(log->triggers, 1);
    QCOMPARE(sound.beeps, 1);
}

void tst_ClickSound::destructionClosesTheOutput()
{
    auto log = std::make_shared<OutputLog>();
    {
        ClickSound sound;
        sound.setOutputFactory(loggingOutputs(log));
        sound.prepare();
        QCOMPARE(log->alive, 1);
    }
    QCOMPARE(log->alive, 0);
}

void tst_ClickSound::missingModuleFallsBackToBeepQuietly()
{
    ClickSound::setModuleCandidates({ m_dir.filePath(QStringLiteral("nowhere/metrilo_audio")) });
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    CountingClickSound sound;
    sound.prepare();
    QVERIFY(!sound.usesAudioOutput());
    QVERIFY(ClickSound::loadedModule().isEmpty());
    sound.click();
    QCOMPARE(sound.beeps, 1);
    // A second run looks no further and still beeps.
    sound.release();
    sound.prepare();
    sound.click();
    QCOMPARE(sound.beeps, 2);
}

void tst_ClickSound::moduleIsTakenFromTheFirstPlaceHoldingIt_data()
{
    // Places by kind: "missing" (no file), "junk" (a file that is no library), "other" (a
    // library without the factory), "module" (the built module by file), "named" (the built
    // module by name, as the default places give it).
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<bool>("found");
    QTest::newRow("missing") << QStringList { "missing" } << false;
    QTest::newRow("not a library") << QStringList { "junk" } << false;
    QTest::newRow("library without the factory") << QStringList { "other" } << false;
    QTest::newRow("module") << QStringList { "module" } << true;
    QTest::newRow("module by name") << QStringList { "named" } << true;
    QTest::newRow("missing, then module") << QStringList { "missing", "named" } << true;
    QTest::newRow("junk, other, then module") << QStringList { "junk", "other", "module" } << true;
}

void tst_ClickSound::moduleIsTakenFromTheFirstPlaceHoldingIt()
{
    QFETCH(QStringList, places);
    QFETCH(bool, found);
    const QString moduleDir = QFileInfo(builtModule()).absolutePath();
    QStringList candidates;
    for (const QString &place : places) {
        if (place == "missing")
            candidates << m_dir.filePath(QStringLiteral("nowhere/metrilo_audio"));
        else if (place == "junk")
            candidates << m_dir.filePath(QStringLiteral("junk"));
        else if (place == "other")
            candidates << otherLibrary();
        else if (place == "module")
            candidates << builtModule();
        else
            candidates << moduleDir + QStringLiteral("/metrilo_audio");
    }
    ClickSound::setModuleCandidates(candidates);
    QCOMPARE(ClickSound::moduleCandidates(), candidates);

    CountingClickSound sound;
    sound.prepare();
    const QString loaded = ClickSound::loadedModule();
    QCOMPARE(QFileInfo(loaded).canonicalFilePath(), found ? builtModule() : QString());
    if (!found) {
        QVERIFY(!sound.usesAudioOutput());
        sound.click();
        QCOMPARE(sound.beeps, 1);
    }
}

void tst_ClickSound::defaultPlacesStartBesideTheProgram()
{
    // The install rules put the module beside the program on Windows and into the private
    // ../lib/metrilo/ from the program elsewhere.
    const QString program = QCoreApplication::applicationDirPath();
    const QStringList places = ClickSound::moduleCandidates();
    QCOMPARE(places.size(), 3);
    QCOMPARE(places.at(0), program + QStringLiteral("/metrilo_audio"));
    QCOMPARE(
        places.at(1), QDir::cleanPath(program + QStringLiteral("/../lib/metrilo/metrilo_audio")));
    QCOMPARE(places.at(2), QStringLiteral("metrilo_audio"));
}

void tst_ClickSound::builtModuleOpensTheDefaultOutputQuietlyOrBeeps()
{
    ClickSound::setModuleCandidates({ builtModule() });
    CountingClickSound sound;
    sound.prepare();
    QCOMPARE(QFileInfo(ClickSound::loadedModule()).canonicalFilePath(), builtModule());
    const bool haveOutput = !QMediaDevices::audioOutputs().isEmpty();
    sound.click();
    sound.click();
    if (haveOutput && sound.usesAudioOutput()) {
        QCOMPARE(sound.beeps, 0);
    } else {
        QVERIFY(!sound.usesAudioOutput());
        QCOMPARE(sound.beeps, 2);
    }
    sound.release();
    QVERIFY(!sound.usesAudioOutput());
}

void tst_ClickSound::moduleRefusesAnotherInterfaceVersion()
{
    QLibrary module(builtModule());
    QVERIFY2(module.load(), qPrintable(module.errorString()));
    const auto create
        = reinterpret_cast<ClickOutputFactory>(module.resolve(kClickOutputFactoryName));
    QVERIFY(create);
    QCOMPARE(create(kClickOutputInterfaceVersion + 1), nullptr);
    QCOMPARE(create(0), nullptr);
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
    const QByteArray pcm = ClickStream::clickSamples(format);
    const int frames = format.sampleRate() * ClickStream::kClickMilliseconds / 1000;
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
