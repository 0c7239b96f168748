// SPDX-License-Identifier: MIT
#include "audio/clickoutput.h"
#include "core/clicktrack.h"
#include "core/metronomesettings.h"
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
    ClickRun run; // of the last start()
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
    void start(const ClickRun &run) override
    {
        ++m_log->starts;
        m_log->run = run;
        m_log->period = run.periodMilliseconds;
        m_log->measure = run.pattern.beats;
        m_log->audible = run.audible;
    }
    void setAudible(bool audible) override { m_log->audible = audible; }

private:
    std::shared_ptr<OutputLog> m_log;
};

// A run of the window's plain beat: `beats` quarter beats a measure, the first accented.
ClickRun plainRun(std::uint32_t periodMilliseconds, int beats, bool audible)
{
    ClickRun run;
    run.pattern = metrilo::PlainBeatPattern(beats);
    run.periodMilliseconds = periodMilliseconds;
    run.audible = audible;
    return run;
}

ClickSound::OutputFactory loggingOutputs(const std::shared_ptr<OutputLog> &log)
{
    return [log] { return std::make_unique<LoggingOutput>(log); };
}

// The start frames of the clicks in `samples` (a rise above `level` after silence).
std::vector<std::uint64_t> onsets(const std::vector<float> &samples, float level = 0.3f)
{
    // A click rings for up to 40 ms, its loud part for a few; a new one needs 1 ms of quiet
    // before it.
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
    metrilo::ClickTrack &track, std::uint64_t position, std::size_t frames, std::size_t block)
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
    void startBeatsHandsTheWholeRunToTheOutput();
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
    void volumeScalesEveryClick();
    void inaudibleClicksKeepTheGrid();
    void begunClickIsNeverCutOff();
    void jumpForwardKeepsTheGrid();
    void stopStartsNoFurtherClick();
    void rewindWritesQueuedClicksAgainAsNowAudible();
    void startOverWrittenFramesReplacesTheOldRun();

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
    sound.startBeats(plainRun(500, 4, true));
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
    sound.startBeats(plainRun(462, 3, true));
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

void tst_ClickSound::startBeatsHandsTheWholeRunToTheOutput()
{
    auto log = std::make_shared<OutputLog>();
    CountingFallbackSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    ClickRun run = plainRun(100, 0, false);
    run.pattern.beats = 7;
    run.pattern.noteValue = 8;
    run.pattern.grouping = { 2, 2, 3 };
    run.pattern.levels = metrilo::DefaultLevels(run.pattern.grouping);
    run.voice = metrilo::ClickVoice::Rim;
    run.volume = 0.5;
    sound.startBeats(run);
    QCOMPARE(log->starts, 1);
    QVERIFY(log->run.pattern == run.pattern);
    QCOMPARE(log->run.voice, metrilo::ClickVoice::Rim);
    QCOMPARE(log->run.volume, 0.5);
    QVERIFY(!log->audible);
}

void tst_ClickSound::clicksFallBackOnceTheOutputStops()
{
    auto log = std::make_shared<OutputLog>();
    CountingFallbackSound sound;
    sound.setOutputFactory(loggingOutputs(log));
    sound.prepare();
    sound.startBeats(plainRun(500, 0, true));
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
    // Opening does not wait for the server: it connects on the output's own thread.
    QCOMPARE(QFileInfo(ClickSound::loadedModule()).canonicalFilePath(), builtModule());
    QVERIFY(sound.usesAudioOutput());
    sound.startBeats(plainRun(500, 0, true));
    // With a sound server the stream places the clicks; without one the output is dead
    // within the connection's limit and both beats beep.
    QTest::qWait(1000);
    const bool alive = sound.outputAlive();
    sound.click();
    sound.click();
    QCOMPARE(sound.beeps, alive ? 0 : 2);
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
    QTest::addColumn<int>("voice");
    QTest::addColumn<int>("level");
    for (const int rate : { 8000, 44100, 48000, 96000 }) {
        for (int voice = 0; voice < metrilo::kClickVoiceCount; ++voice) {
            const auto name = QString::fromUtf8(
                metrilo::ClickVoiceName(static_cast<metrilo::ClickVoice>(voice)).data());
            for (const auto &[level, levelName] :
                { std::pair { metrilo::ClickLevel::Accent, "accent" },
                    std::pair { metrilo::ClickLevel::Normal, "normal" },
                    std::pair { metrilo::ClickLevel::Soft, "soft" } }) {
                QTest::addRow("%d Hz %s %s", rate, qPrintable(name), levelName)
                    << rate << voice << int(level);
            }
        }
    }
}

void tst_ClickSound::clickWaveIsAShortDecayingBurst()
{
    QFETCH(int, rate);
    QFETCH(int, voice);
    QFETCH(int, level);
    const std::vector<float> wave = metrilo::ClickWave(
        static_cast<metrilo::ClickVoice>(voice), static_cast<metrilo::ClickLevel>(level), rate);
    // 15 to 40 ms, a sharp attack: the first frame is the loudest, at the level's gain.
    const double milliseconds = 1000.0 * double(wave.size()) / rate;
    QVERIFY2(milliseconds >= 15 && milliseconds <= 40, qPrintable(QString::number(milliseconds)));
    const float peak = peakFrom(wave, 0, wave.size());
    QCOMPARE(std::abs(wave.front()), peak);
    const double gain = metrilo::ClickLevelGain(static_cast<metrilo::ClickLevel>(level));
    QVERIFY(std::abs(peak - 0.98 * gain) < 1e-3);
    QVERIFY(std::abs(wave.back()) < 0.01f);
}

void tst_ClickSound::accentIsHigherAndLouder()
{
    const auto crossings = [](const std::vector<float> &wave) {
        int n = 0;
        for (std::size_t i = 1; i < wave.size(); ++i)
            n += (wave[i - 1] < 0) != (wave[i] < 0);
        return n;
    };
    for (int voice = 0; voice < metrilo::kClickVoiceCount; ++voice) {
        const auto v = static_cast<metrilo::ClickVoice>(voice);
        const std::vector<float> plain = metrilo::ClickWave(v, metrilo::ClickLevel::Normal, 48000);
        const std::vector<float> accent = metrilo::ClickWave(v, metrilo::ClickLevel::Accent, 48000);
        QVERIFY(peakFrom(accent, 0, accent.size()) > 1.5f * peakFrom(plain, 0, plain.size()));
        // Over the same stretch of time the accent swings faster: it is pitched higher.
        const std::size_t span = std::min(plain.size(), accent.size()) / 2;
        QVERIFY2(crossings({ accent.begin(), accent.begin() + long(span) })
                > crossings({ plain.begin(), plain.begin() + long(span) }) * 6 / 5,
            metrilo::ClickVoiceName(v).data());
    }
    // Silent is no sound at all.
    QVERIFY(
        metrilo::ClickWave(metrilo::ClickVoice::Beep, metrilo::ClickLevel::Silent, 48000).empty());
}

void tst_ClickSound::trackIsSilentUntilStarted()
{
    metrilo::ClickTrack track(48000);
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

// Frame of click k of a plain beat: first + round(k x period x rate / 1000).
static std::uint64_t plainClickFrame(std::uint64_t first, std::uint64_t k, quint32 period, int rate)
{
    return first + (k * period * std::uint64_t(rate) + 500) / 1000;
}

void tst_ClickSound::clicksStartOnTheirFramesInAnyBlocks()
{
    QFETCH(int, rate);
    QFETCH(quint32, period);
    QFETCH(quint64, first);
    QFETCH(int, block);
    metrilo::ClickTrack track(rate);
    track.start(
        first, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(period, rate));
    const std::size_t frames = static_cast<std::size_t>(rate) * 3;
    const std::vector<float> out = renderBlocks(track, 0, frames, block);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t k = 0;; ++k) {
        const std::uint64_t frame = plainClickFrame(first, k, period, rate);
        if (frame >= frames)
            break;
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
    metrilo::ClickTrack track(48000);
    track.start(
        0, metrilo::PlainBeatPattern(measure), metrilo::BeatPeriodFromMilliseconds(100, 48000));
    const std::vector<float> out = renderBlocks(track, 0, 48000 * 8 / 10, 960);
    const std::vector<float> &plain = track.wave(metrilo::ClickLevel::Normal);
    const float plainPeak = peakFrom(plain, 0, plain.size());
    QString heard;
    for (const std::uint64_t onset : onsets(out))
        heard += peakFrom(out, onset, plain.size()) > plainPeak * 1.2f ? 'A' : 'x';
    QCOMPARE(heard, pattern);
}

void tst_ClickSound::volumeScalesEveryClick()
{
    metrilo::ClickTrack track(48000, metrilo::ClickVoice::Beep);
    track.setVolume(0.25);
    track.start(0, metrilo::PlainBeatPattern(2), metrilo::BeatPeriodFromMilliseconds(100, 48000));
    const std::vector<float> out = renderBlocks(track, 0, 9600, 480);
    const float accent = peakFrom(track.wave(metrilo::ClickLevel::Accent), 0, 4800);
    const float normal = peakFrom(track.wave(metrilo::ClickLevel::Normal), 0, 4800);
    QVERIFY(std::abs(peakFrom(out, 0, 4800) - 0.25f * accent) < 1e-4f);
    QVERIFY(std::abs(peakFrom(out, 4800, 4800) - 0.25f * normal) < 1e-4f);
}

void tst_ClickSound::inaudibleClicksKeepTheGrid()
{
    metrilo::ClickTrack track(48000);
    track.start(0, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(100, 48000));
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
    metrilo::ClickTrack track(48000);
    track.start(0, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(500, 48000));
    std::vector<float> head(10);
    track.render(head.data(), 0, head.size());
    track.setAudible(false);
    std::vector<float> tail(48000);
    track.render(tail.data(), 10, tail.size());
    const std::vector<float> &wave = track.wave(metrilo::ClickLevel::Normal);
    for (std::size_t i = 10; i < wave.size(); ++i)
        QCOMPARE(tail[i - 10], wave[i]);
    // The next click, at 24000, is silent.
    QCOMPARE(peakFrom(tail, wave.size(), tail.size()), 0.0f);
}

void tst_ClickSound::jumpForwardKeepsTheGrid()
{
    // The server played silence from 12000 to 100000 (an underrun): the stream goes on from
    // 100000 with every click on its own frame, not shifted by the gap.
    metrilo::ClickTrack track(48000);
    track.start(0, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(462, 48000));
    renderBlocks(track, 0, 12000, 1000);
    const std::vector<float> out = renderBlocks(track, 100000, 48000, 1000);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t k = 0; plainClickFrame(0, k, 462, 48000) < 148000; ++k) {
        if (plainClickFrame(0, k, 462, 48000) >= 100000)
            expected.push_back(plainClickFrame(0, k, 462, 48000) - 100000);
    }
    QCOMPARE(expected.size(), std::size_t(2));
    QCOMPARE(onsets(out), expected);
}

void tst_ClickSound::stopStartsNoFurtherClick()
{
    metrilo::ClickTrack track(48000);
    track.start(0, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(100, 48000));
    std::vector<float> head(4900);
    track.render(head.data(), 0, head.size()); // click 1 has begun at 4800
    track.stop();
    std::vector<float> tail(48000);
    track.render(tail.data(), head.size(), tail.size());
    const std::vector<float> &wave = track.wave(metrilo::ClickLevel::Normal);
    QCOMPARE(tail[0], wave[100]);
    QCOMPARE(peakFrom(tail, wave.size(), tail.size()), 0.0f);
}

void tst_ClickSound::rewindWritesQueuedClicksAgainAsNowAudible()
{
    // Clicks every 4800 frames, written up to 24000 (the queue); the option is switched while
    // they wait there.
    metrilo::ClickTrack track(48000);
    track.setRewindFrames(48000);
    track.start(0, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(100, 48000));
    renderBlocks(track, 0, 24000, 960);
    const std::vector<float> &wave = track.wave(metrilo::ClickLevel::Normal);

    // Off from 10000: the click begun at 9600 rings out, those at 14400 and 19200 are gone.
    track.setAudible(false);
    track.rewind(10000);
    std::vector<float> out = renderBlocks(track, 10000, 14000, 960);
    for (std::size_t i = 400; i < wave.size(); ++i)
        QCOMPARE(out[i - 400], wave[i]);
    QCOMPARE(peakFrom(out, wave.size(), out.size()), 0.0f);

    // On again from 14400: that click and the one at 19200 are back, and the run goes on.
    track.setAudible(true);
    track.rewind(14400);
    out = renderBlocks(track, 14400, 14400, 960);
    const std::vector<std::uint64_t> expected { 0, 4800, 9600 }; // 14400, 19200 and 24000
    QCOMPARE(onsets(out), expected);
}

void tst_ClickSound::startOverWrittenFramesReplacesTheOldRun()
{
    // A run written up to 24000 (clicks every 4800 frames) is replaced from 12000 on by one
    // with clicks every 3360 frames: its clicks at 14400 and 19200 must not sound under it.
    metrilo::ClickTrack track(48000);
    track.setRewindFrames(48000);
    track.start(0, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(100, 48000));
    renderBlocks(track, 0, 24000, 960);
    track.start(
        12000, metrilo::PlainBeatPattern(0), metrilo::BeatPeriodFromMilliseconds(70, 48000));
    const std::vector<float> out = renderBlocks(track, 12000, 24000, 960);
    const std::vector<std::uint64_t> expected { 0, 3360, 6720, 10080, 13440, 16800, 20160, 23520 };
    QCOMPARE(onsets(out), expected);
}

QTEST_MAIN(tst_ClickSound)
#include "tst_clicksound.moc"
