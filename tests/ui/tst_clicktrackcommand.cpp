// SPDX-License-Identifier: MIT
// The click-track export on the command line, as a script runs it: the built program writes
// the file, the test reads its samples and finds every click on the frame and at the level
// that the metronome's own schedule gives, and the program's loop analysis reads the tempo and
// the measures back.
#include "core/clickschedule.h"
#include "core/clickvoices.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "programrun.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Run = ProgramRun;

// Without any display: writing a click track needs none. An export of many measures and the
// analysis reading it back take longer than the helper's usual minute on a loaded machine.
Run runProgram(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return runProgram(arguments, environment, 120000);
}

// The run ended by itself (no crash, no time-out) with `code`.
bool endedWith(const Run &run, int code)
{
    return run.exitStatus == QProcess::NormalExit && run.exitCode == code;
}

// The samples of a mono 32-bit float WAV file and its rate; empty when it is not one.
std::vector<float> readFloatWave(const QString &file, int *rate)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        quint32 size = 0;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        if (id == "fmt ") {
            quint32 value = 0;
            std::memcpy(&value, bytes.constData() + at + 12, 4);
            *rate = int(value);
        } else if (id == "data") {
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), bytes.constData() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The first frame of every click: a rise above a tenth of full scale after 2 ms of quiet.
std::vector<std::int64_t> onsets(const std::vector<float> &samples, int rate)
{
    std::vector<std::int64_t> found;
    std::int64_t lastLoud = -rate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.1f)
            continue;
        const auto frame = std::int64_t(i);
        if (frame - lastLoud > rate / 500)
            found.push_back(frame);
        lastLoud = frame;
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(metrilo::ClickPattern)

class tst_ClickTrackCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyClickIsOnItsScheduledFrameAtItsLevel_data();
    void everyClickIsOnItsScheduledFrameAtItsLevel();
    void loopAnalysisReadsTempoAndMeasuresBack_data();
    void loopAnalysisReadsTempoAndMeasuresBack();
    void existingFileIsReplacedOnlyWithForce();
    void badValuesAreUsageErrors_data();
    void badValuesAreUsageErrors();

private:
    QTemporaryDir m_dir;
};

void tst_ClickTrackCommand::everyClickIsOnItsScheduledFrameAtItsLevel_data()
{
    using namespace metrilo;
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<ClickPattern>("pattern");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("measures");

    ClickPattern plain;
    QTest::newRow("4/4 at 120") << QStringList {} << plain << 120.0 << 8;

    ClickPattern seven;
    seven.beats = 7;
    seven.noteValue = 8;
    seven.grouping = { 2, 2, 3 };
    seven.levels = DefaultLevels(seven.grouping);
    QTest::newRow("7/8 as 2+2+3 at 130, 44.1 kHz") << QStringList { "--signature", "7/8",
        "--pattern", "2+2+3", "--bpm", "130", "--rate", "44100", "--measures", "4" }
                                                   << seven << 130.0 << 4;

    ClickPattern triplets;
    triplets.subdivision = Subdivision::Triplet;
    QTest::newRow("triplets at 97.5")
        << QStringList { "--subdivision", "triplet", "--bpm", "97.5", "--measures", "3" }
        << triplets << 97.5 << 3;

    ClickPattern swing;
    swing.subdivision = Subdivision::Eighth;
    swing.swingPercent = 60;
    swing.countInMeasures = 1;
    QTest::newRow("60 % swing after a count-in") << QStringList { "--subdivision", "eighth",
        "--swing", "60", "--count-in", "1", "--measures", "3" }
                                                 << swing << 120.0 << 3;

    ClickPattern ramp;
    ramp.trainer = { TrainerMode::Ramp, 100, 5, 2, 140, 6 };
    QTest::newRow("ramp 100-140 over 6 measures")
        << QStringList { "--ramp", "100-140", "--measures", "6" } << ramp << 60.0 << 6;
}

void tst_ClickTrackCommand::everyClickIsOnItsScheduledFrameAtItsLevel()
{
    QFETCH(QStringList, options);
    QFETCH(metrilo::ClickPattern, pattern);
    QFETCH(double, bpm);
    QFETCH(int, measures);
    const QString file = m_dir.filePath(
        QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char('/'), QLatin1Char('-'))
        + QStringLiteral(".wav"));
    const Run run = runProgram(QStringList { "--click-track", file, "--force" } + options);
    QVERIFY2(endedWith(run, 0), qPrintable(outcome(run)));
    int rate = 0;
    const std::vector<float> samples = readFloatWave(file, &rate);
    QVERIFY(!samples.empty());

    metrilo::ClickSchedule schedule(pattern, metrilo::BeatPeriodFromBpm(bpm, rate), rate, 0);
    const std::vector<std::int64_t> found = onsets(samples, rate);
    std::size_t heard = 0;
    std::int64_t end = 0;
    for (;;) {
        const metrilo::ScheduledClick click = schedule.next();
        if (click.measure == std::uint64_t(pattern.countInMeasures + measures)) {
            end = std::int64_t(click.frame);
            break;
        }
        if (click.level == metrilo::ClickLevel::Silent)
            continue;
        QVERIFY2(heard < found.size() && found[heard] == std::int64_t(click.frame),
            qPrintable(QStringLiteral("measure %1 pulse %2 click %3 due at %4")
                           .arg(click.measure)
                           .arg(click.pulseIndex)
                           .arg(click.subIndex)
                           .arg(click.frame)));
        // Written at the level's gain: the first frame is the click's peak.
        const double gain = 0.98 * metrilo::ClickLevelGain(click.level);
        QVERIFY(std::abs(samples[click.frame] - gain) < 1e-4);
        ++heard;
    }
    QCOMPARE(heard, found.size());
    // Whole measures, nothing after the last.
    QCOMPARE(std::int64_t(samples.size()), end);
}

void tst_ClickTrackCommand::loopAnalysisReadsTempoAndMeasuresBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("measures");
    QTest::newRow("WAV, 4/4 at 120, 8 measures")
        << "steady.wav" << QStringList { "--bpm", "120", "--measures", "8" } << "4/4" << 120.0 << 8;
    QTest::newRow("FLAC, 3/4 at 96, 4 measures")
        << "waltz.flac" << QStringList { "--signature", "3/4", "--bpm", "96", "--measures", "4" }
        << "3/4" << 96.0 << 4;
}

void tst_ClickTrackCommand::loopAnalysisReadsTempoAndMeasuresBack()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(QString, signature);
    QFETCH(double, bpm);
    QFETCH(int, measures);
    const QString file = m_dir.filePath(name);
    const Run written = runProgram(QStringList { "--click-track", file, "--force" } + options);
    QVERIFY2(endedWith(written, 0), qPrintable(outcome(written)));
    const Run read
        = runProgram({ "--analyze", "--no-cache", "--json", "--signature", signature, file });
    QVERIFY2(endedWith(read, 0), qPrintable(outcome(read) + read.out));
    const QJsonObject result = QJsonDocument::fromJson(read.out.toUtf8()).object();
    QVERIFY2(std::abs(result.value(QStringLiteral("bpm")).toDouble() - bpm) < 0.001,
        qPrintable(read.out));
    QCOMPARE(result.value(QStringLiteral("measures")).toInt(), measures);
}

void tst_ClickTrackCommand::existingFileIsReplacedOnlyWithForce()
{
    const QString file = m_dir.filePath(QStringLiteral("kept.wav"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not yet a click track");
    }
    const Run refused = runProgram({ "--click-track", file, "--measures", "1" });
    QVERIFY2(endedWith(refused, 1), qPrintable(outcome(refused)));
    QVERIFY2(refused.err.contains(QStringLiteral("--force")), qPrintable(refused.err));
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("not yet a click track"));
    kept.close();
    const Run forced = runProgram({ "--click-track", file, "--measures", "1", "--force" });
    QVERIFY2(endedWith(forced, 0), qPrintable(outcome(forced)));
    int rate = 0;
    QCOMPARE(readFloatWave(file, &rate).size(), std::size_t(4 * 24000));
    QCOMPARE(rate, 48000);
}

void tst_ClickTrackCommand::badValuesAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named");
    QTest::newRow("pattern of another sum")
        << QStringList { "--signature", "7/8", "--pattern", "2+2" } << "--pattern";
    QTest::newRow("swing above 75") << QStringList { "--swing", "80" } << "--swing";
    QTest::newRow("rate of 96 kHz") << QStringList { "--rate", "96000" } << "--rate";
    QTest::newRow("count-in of three") << QStringList { "--count-in", "3" } << "--count-in";
    QTest::newRow("ramp without a dash") << QStringList { "--ramp", "120" } << "--ramp";
    QTest::newRow("subdivision unknown")
        << QStringList { "--subdivision", "quintuplet" } << "--subdivision";
    QTest::newRow("tempo zero") << QStringList { "--bpm", "0" } << "--bpm";
}

void tst_ClickTrackCommand::badValuesAreUsageErrors()
{
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    const QString file = m_dir.filePath(QStringLiteral("bad.wav"));
    const Run run = runProgram(QStringList { "--click-track", file } + options);
    QVERIFY2(endedWith(run, 2), qPrintable(outcome(run)));
    // One line naming the option, then the hint.
    const QStringList lines = run.err.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("metrilo: ")) && lines[0].contains(named),
        qPrintable(run.err));
    QCOMPARE(lines[1], QStringLiteral("Try 'metrilo --help'."));
    QVERIFY(!QFile::exists(file));
}

QTEST_MAIN(tst_ClickTrackCommand)
#include "tst_clicktrackcommand.moc"
