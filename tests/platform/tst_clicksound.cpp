// SPDX-License-Identifier: MIT
#include "audio/clickoutput.h"
#include "audio/clicktrack.h"
#include "countingfallbacksound.h"
#include "platform/clicksound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// What a test output saw; outlives the output.
struct OutputLog
{
    bool running = true;
    int made = 0;
    int alive = 0;
    int starts = 0;
    quint32 period = 0;
    int measure = -1;
    bool audible = false;
    std::int64_t lag = -1; // what start() reports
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
    std::int64_t start(std::uint32_t periodMilliseconds, int beatsPerMeasure) override
    {
        ++m_log->starts;
        m_log->period = periodMilliseconds;
        m_log->measure = beatsPerMeasure;
        return m_log->lag;
    }
    void setAudible(bool audible) override { m_log->audible = audible; }

private:
    std::shared_ptr<OutputLog> m_log;
};

ClickSound::OutputFactory loggingOutputs(const std::shared_ptr<OutputLog> &log)
{
    return [log] { return std::make_unique<LoggingOutput>(log); };
}

// The start frames of the clicks in `samples` (a rise above `level` after silence).
std::vector<std::uint64_t> onsets(const std::vector<float> &samples, float level = 0.3f)
{
    // A click rings for 6 ms; a new one needs 1 ms of quiet before it.
    std::vector<std::uint64_t> found;
    std::int64_t lastLoud = -1000;
    for (std::uint64_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) <= level)
            continue;
        if (static_cast<std::int64_t>(i) - lastLoud > 48)
            found.push_back(i);
        lastLoud = static_cast<std::int64_t>(i);
    }
    return found;
}

// Renders `frames` frames of `track` from `position` in blocks of `block` frames.
std::vector<float> renderBlocks(
    ClickTrack &track, std::uint64_t position, std::size_t frames, std::size_t block)
{
    std::vector<float> out(frames);
    for (std::size_t done = 0; done < frames; done += block)
        track.render(out.data() + done, position + done, std::min(block, frames - done));
    return out;
}

float peakFrom(const std::vector<float> &samples, std::uint64_t from, std::uint64_t frames)
{
    float peak = 0;
    for (std::uint64_t i = from; i < from + frames && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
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
    void runningOutputPlacesTheClicksItself();
    void startBeatsReportsWhenTheFirstClickIsHeard_data();
    void startBeatsReportsWhenTheFirstClickIsHeard();
    void clicksFallBackOnceTheOutputStops();
    void prepareAndReleaseTwiceAreHarmless();
    void destructionClosesTheOutput();

    void missingModuleFallsBackToBeepQuietly();
    void moduleIsTakenFromTheFirstPlaceHoldingIt_data();
    void moduleIsTakenFromTheFirstPlaceHoldingIt();
    void defaultPlacesStartBesideTheProgram();
    void builtModuleOpensTheDefaultOutputQuietlyOrBeeps();
    void moduleRefusesAnotherInterfaceVersion();

    void clickWaveIsAShortDecayingBurst_data();
    void clickWaveIsAShortDecayingBurst();
    void accentIsHigherAndLouder();
    void trackIsSilentUntilStarted();
    void clicksStartOnTheirFramesInAnyBlocks_data();
    void clicksStartOnTheirFramesInAnyBlocks();
    void accentMarksTheFirstOfEachMeasure_data();
    void accentMarksTheFirstOfEachMeasure();
    void inaudibleClicksKeepTheGrid();
    void begunClickIsNeverCutOff();
    void jumpForwardKeepsTheGrid();
    void stopStartsNoFurtherClick();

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
    CountingFallbackSound sound;
    sound.setOutputFactory([] { return nullptr; });
    sound.prepare();
    QVERIFY(!sound.usesAudioOutput());
    QCOMPARE(sound.startBeats(500, 4, true), std::chrono::microseconds(0));
    sound.click();
    sound.click(true);
    sound.click();
    QCOMPARE(sound.beeps, 3);
    QCOMPARE(sound.fallbackBeeps(), 3u);
    // The user hears of it once, not at every beat.
    QCOMPARE(sound.notices, QStringList { ClickSound::fallbackNoticeText() });
    QVERIFY(sound.fallbackNoticeGiven());
    sound.release();
    sound.click();
    QCOMPARE(sound.beeps, 4);
    QCOMPARE(sound.notices.size(), 1);
}

void tst_ClickSound::clickBeforePrepareFallsBackToBeep()
{
    auto log = std::make_shared<OutputLog>();
    CountingFallbackSound sound;
    // No device work happens before prepare().
    sound.setOutputFactory(loggingOutputs(log));
    sound.click();
    QCOMPARE(sound.beeps, 1);
    QCOMPARE(log->made, 0);
    // Outside a run there is nothing to tell.
    QVERIFY(sound.notices.isEmpty());
    sound.prepare();
    QCOMPARE(log->made, 1);
    sound.click();
    QCOMPARE(sound.beeps, 1);
}

void tst_ClickSound::runningOutputPlacesTheClicksItself()
{
    auto log = std::make_shared<OutputLog>();
    CountingFallbackSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    QVERIFY(sound.usesAudioOutput());
    sound.startBeats(462, 3, true);
    QCOMPARE(log->starts, 1);
    QCOMPARE(log->period, 462u);
    QCOMPARE(log->measure, 3);
    QVERIFY(log->audible);
    // The UI thread's beats add no sound of their own: the output has placed them.
    for (int i = 0; i < 5; ++i)
        sound.click(i % 3 == 0);
    QCOMPARE(sound.beeps, 0);
    QCOMPARE(sound.fallbackBeeps(), 0u);
    QVERIFY(sound.notices.isEmpty());
    sound.setAudible(false);
    QVERIFY(!log->audible);
    sound.setAudible(true);
    QVERIFY(log->audible);
}

void tst_ClickSound::startBeatsReportsWhenTheFirstClickIsHeard_data()
{
    QTest::addColumn<qint64>("reported");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("unknown") << qint64(-1) << qint64(0);
    QTest::newRow("at once") << qint64(0) << qint64(0);
    QTest::newRow("behind the queue") << qint64(52'313) << qint64(52'313);
}

void tst_ClickSound::startBeatsReportsWhenTheFirstClickIsHeard()
{
    QFETCH(qint64, reported);
    QFETCH(qint64, expected);
    auto log = std::make_shared<OutputLog>();
    log->lag = reported;
    CountingFallbackSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    QCOMPARE(sound.startBeats(100, 0, false).count(), expected);
    QVERIFY(!log->audible);
}

void tst_ClickSound::clicksFallBackOnceTheOutputStops()
{
    auto log = std::make_shared<OutputLog>();
    CountingFallbackSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    sound.startBeats(500, 0, true);
    sound.click();
    log->running = false; // the device went away, or the stream never consumed a frame
    sound.click();
    sound.click();
    QCOMPARE(sound.beeps, 2);
    QCOMPARE(sound.notices.size(), 1);
    // The next run opens a new output.
    sound.release();
    log->running = true;
    sound.prepare();
    sound.click();
    QCOMPARE(log->made, 2);
    QCOMPARE(sound.beeps, 2);
    // A second failure beeps again but tells nothing new.
    log->running = false;
    sound.click();
    QCOMPARE(sound.beeps, 3);
    QCOMPARE(sound.notices.size(), 1);
}

void tst_ClickSound::prepareAndReleaseTwiceAreHarmless()
{
    auto log = std::make_shared<OutputLog>();
    CountingFallbackSound sound;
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
    CountingFallbackSound sound;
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

    CountingFallbackSound sound;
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
    CountingFallbackSound sound;
    sound.prepare();
    QCOMPARE(QFileInfo(ClickSound::loadedModule()).canonicalFilePath(), builtModule());
    sound.startBeats(500, 0, true);
    sound.click();
    sound.click();
    // With a sound server the stream places the clicks; without one both beats beep.
    QCOMPARE(sound.beeps, sound.usesAudioOutput() ? 0 : 2);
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

void tst_ClickSound::clickWaveIsAShortDecayingBurst_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("accent");
    for (const int rate : { 8000, 44100, 48000, 96000 }) {
        QTest::addRow("%d Hz plain", rate) << rate << false;
        QTest::addRow("%d Hz accent", rate) << rate << true;
    }
}

void tst_ClickSound::clickWaveIsAShortDecayingBurst()
{
    QFETCH(int, rate);
    QFETCH(bool, accent);
    const std::vector<float> wave = ClickTrack::clickWave(rate, accent);
    QCOMPARE(wave.size(), std::size_t(rate * ClickTrack::kClickMilliseconds / 1000));
    // A sharp attack, loud and within range, fading out to silence.
    QVERIFY(wave.front() > 0.5f);
    for (const float v : wave)
        QVERIFY(std::abs(v) <= 1.0f);
    QVERIFY(std::abs(wave.back()) < 0.02f);
}

void tst_ClickSound::accentIsHigherAndLouder()
{
    const auto crossings = [](const std::vector<float> &wave) {
        int n = 0;
        for (std::size_t i = 1; i < wave.size(); ++i)
            n += (wave[i - 1] < 0) != (wave[i] < 0);
        return n;
    };
    const std::vector<float> plain = ClickTrack::clickWave(48000, false);
    const std::vector<float> accent = ClickTrack::clickWave(48000, true);
    QVERIFY(peakFrom(accent, 0, accent.size()) > 1.3f * peakFrom(plain, 0, plain.size()));
    QVERIFY(crossings(accent) > crossings(plain) * 5 / 4);
}

void tst_ClickSound::trackIsSilentUntilStarted()
{
    ClickTrack track(48000);
    std::vector<float> out(4800, 1.0f);
    track.render(out.data(), 0, out.size());
    QCOMPARE(peakFrom(out, 0, out.size()), 0.0f);
    QVERIFY(!track.isRunning());
}

void tst_ClickSound::clicksStartOnTheirFramesInAnyBlocks_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<quint32>("period");
    QTest::addColumn<quint64>("first");
    QTest::addColumn<int>("block");
    QTest::newRow("120 BPM, 48 kHz") << 48000 << 500u << quint64(0) << 1024;
    QTest::newRow("130 BPM, 48 kHz, odd blocks") << 48000 << 462u << quint64(1000) << 441;
    QTest::newRow("600 BPM, 48 kHz, one frame") << 48000 << 100u << quint64(3) << 1;
    // 462 ms is 20374.2 frames at 44.1 kHz: each click is rounded on its own, never summed.
    QTest::newRow("130 BPM, 44.1 kHz") << 44100 << 462u << quint64(7) << 512;
    QTest::newRow("192 BPM, 44.1 kHz, blocks across clicks")
        << 44100 << 312u << quint64(0) << 30000;
}

void tst_ClickSound::clicksStartOnTheirFramesInAnyBlocks()
{
    QFETCH(int, rate);
    QFETCH(quint32, period);
    QFETCH(quint64, first);
    QFETCH(int, block);
    ClickTrack track(rate);
    track.start(first, period, 0);
    const std::size_t frames = static_cast<std::size_t>(rate) * 3;
    const std::vector<float> out = renderBlocks(track, 0, frames, block);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t k = 0;; ++k) {
        const std::uint64_t frame = first + std::llround(k * period * (rate / 1000.0));
        if (frame >= frames)
            break;
        QCOMPARE(track.clickFrame(k), frame);
        expected.push_back(frame);
    }
    QCOMPARE(onsets(out), expected);
}

void tst_ClickSound::accentMarksTheFirstOfEachMeasure_data()
{
    QTest::addColumn<int>("measure");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("none") << 0 << "xxxxxxxx";
    QTest::newRow("1/4") << 1 << "AAAAAAAA";
    QTest::newRow("3/4") << 3 << "AxxAxxAx";
    QTest::newRow("4/4") << 4 << "AxxxAxxx";
}

void tst_ClickSound::accentMarksTheFirstOfEachMeasure()
{
    QFETCH(int, measure);
    QFETCH(QString, pattern);
    ClickTrack track(48000);
    track.start(0, 100, measure);
    const std::vector<float> out = renderBlocks(track, 0, 48000 * 8 / 10, 960);
    const std::vector<float> plain = ClickTrack::clickWave(48000, false);
    const float plainPeak = peakFrom(plain, 0, plain.size());
    QString heard;
    for (const std::uint64_t onset : onsets(out))
        heard += peakFrom(out, onset, plain.size()) > plainPeak * 1.2f ? 'A' : 'x';
    QCOMPARE(heard, pattern);
}

void tst_ClickSound::inaudibleClicksKeepTheGrid()
{
    ClickTrack track(48000);
    track.start(0, 100, 0);
    track.setAudible(false);
    std::vector<float> out = renderBlocks(track, 0, 9600, 480); // clicks 0 and 1: silent
    QCOMPARE(peakFrom(out, 0, out.size()), 0.0f);
    track.setAudible(true);
    out = renderBlocks(track, 9600, 14400, 480);
    const std::vector<std::uint64_t> expected { 0, 4800, 9600 }; // clicks 2, 3 and 4
    QCOMPARE(onsets(out), expected);
}

void tst_ClickSound::begunClickIsNeverCutOff()
{
    ClickTrack track(48000);
    track.start(0, 500, 0);
    std::vector<float> head(10);
    track.render(head.data(), 0, head.size());
    track.setAudible(false);
    std::vector<float> tail(48000);
    track.render(tail.data(), 10, tail.size());
    const std::vector<float> wave = ClickTrack::clickWave(48000, false);
    for (std::size_t i = 10; i < wave.size(); ++i)
        QCOMPARE(tail[i - 10], wave[i]);
    // The next click, at 24000, is silent.
    QCOMPARE(peakFrom(tail, wave.size(), tail.size()), 0.0f);
}

void tst_ClickSound::jumpForwardKeepsTheGrid()
{
    // The server played silence from 12000 to 100000 (an underrun): the stream goes on from
    // 100000 with every click on its own frame, not shifted by the gap.
    ClickTrack track(48000);
    track.start(0, 462, 0);
    renderBlocks(track, 0, 12000, 1000);
    const std::vector<float> out = renderBlocks(track, 100000, 48000, 1000);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t k = 0; track.clickFrame(k) < 148000; ++k) {
        if (track.clickFrame(k) >= 100000)
            expected.push_back(track.clickFrame(k) - 100000);
    }
    QCOMPARE(expected.size(), std::size_t(2));
    QCOMPARE(onsets(out), expected);
}

void tst_ClickSound::stopStartsNoFurtherClick()
{
    ClickTrack track(48000);
    track.start(0, 100, 0);
    std::vector<float> head(4900);
    track.render(head.data(), 0, head.size()); // click 1 has begun at 4800
    track.stop();
    std::vector<float> tail(48000);
    track.render(tail.data(), head.size(), tail.size());
    const std::vector<float> wave = ClickTrack::clickWave(48000, false);
    QCOMPARE(tail[0], wave[100]);
    QCOMPARE(peakFrom(tail, wave.size(), tail.size()), 0.0f);
}

QTEST_MAIN(tst_ClickSound)
#include "tst_clicksound.moc"
