// SPDX-License-Identifier: MIT
// The click-track export on the command line, as a script runs it: the built program writes
// the file, the test reads its samples and finds every click on the frame and at the level
// that the metronome's own schedule gives, and the program's loop analysis reads the tempo and
// the measures back.
#include "core/clickschedule.h"
#include "core/clickvoices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "programrun.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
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

// The same, with a change made in the child before the program starts (a limit, a closed
// stream) and standard output sent to `outputFile` when one is named.
Run runProgram(const QStringList &arguments, const std::function<void()> &inChild,
    const QString &outputFile = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier(inChild);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(QStringLiteral(METRILO_PROGRAM), arguments);
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QByteArray readBytes(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The names in a folder, hidden ones too: what a run left behind.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The writer's temporary for `target`, as it names them.
bool isTemporaryOf(const QString &entry, const QString &target)
{
    return entry.startsWith(QLatin1Char('.') + target + QLatin1Char('.'))
        && entry.endsWith(QStringLiteral(".metrilo-part"));
}

// No library's own words reach the user.
bool saysItInOurWords(const QString &message)
{
    return !message.contains(QStringLiteral("System error"))
        && !message.contains(QStringLiteral("No space left on device"))
        && !message.contains(QStringLiteral("File too large"));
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
    void destinationsAreFollowedOrRefused_data();
    void destinationsAreFollowedOrRefused();
    void failedWriteKeepsTheOldTrack_data();
    void failedWriteKeepsTheOldTrack();
    void stoppedWriteKeepsTheOldTrack_data();
    void stoppedWriteKeepsTheOldTrack();
    void killedWritersTemporaryGoesWithTheNextWrite();
    void failedStandardOutputIsSaid_data();
    void failedStandardOutputIsSaid();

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
    const Run read = runProgram({ "--analyze", "--json", "--signature", signature, file });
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

void tst_ClickTrackCommand::destinationsAreFollowedOrRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("FIFO with --force") << "fifo" << true << 1 << "named pipe (FIFO)";
    QTest::newRow("folder with --force") << "folder" << true << 1 << "it is a folder";
    QTest::newRow("device through a link") << "device" << true << 1 << "it is a device";
    QTest::newRow("dangling link") << "dangling" << false << 1 << "--force";
    QTest::newRow("dangling link with --force") << "dangling" << true << 0 << "";
}

// A FIFO would block the writer for ever, a device or a folder cannot hold a track; a link is
// followed to the file it names, and stays a link.
void tst_ClickTrackCommand::destinationsAreFollowedOrRefused()
{
    QFETCH(QString, kind);
    QFETCH(bool, force);
    QFETCH(int, code);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("out.wav"));
    const QString target = dir.filePath(QStringLiteral("target.wav"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.wav")));
    else if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), name));
    else
        QVERIFY(QFile::link(QStringLiteral("target.wav"), name));
    const QStringList before = entriesOf(dir.path());
    QStringList arguments { "--click-track", name, "--measures", "1" };
    if (force)
        arguments << QStringLiteral("--force");
    const Run run = runProgram(arguments);
    QVERIFY2(endedWith(run, code), qPrintable(outcome(run)));
    if (code == 0) {
        QVERIFY(QFileInfo(name).isSymLink());
        int rate = 0;
        QCOMPARE(readFloatWave(target, &rate).size(), std::size_t(2 * 48000));
        QCOMPARE(entriesOf(dir.path()), QStringList({ "out.wav", "target.wav" }));
        return;
    }
    QVERIFY2(run.err.startsWith(QStringLiteral("metrilo: ") + name + QStringLiteral(": "))
            && run.err.contains(said),
        qPrintable(run.err));
    QCOMPARE(entriesOf(dir.path()), before);
}

void tst_ClickTrackCommand::failedWriteKeepsTheOldTrack_data()
{
    QTest::addColumn<QString>("limit"); // "rlimit": a file size limit; "tmpfs": a small disk
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("measures"); // of the new track, at 60 BPM
    QTest::addColumn<QString>("cause");
    // 1 MB allowed, 3 measures (2.3 MB) written.
    QTest::newRow("file size limit") << "rlimit"
                                     << "track.wav"
                                     << "3"
                                     << "the file would be larger than the system allows";
    // A FLAC track's size is known only once written: the disk fills half-way.
    QTest::newRow("full disk") << "tmpfs"
                               << "track.flac"
                               << "400"
                               << "the disk is full";
    // A wave track's size is known before: refused before its first byte.
    QTest::newRow("no room for a wave track") << "tmpfs"
                                              << "track.wav"
                                              << "100"
                                              << "the track needs 76.8 MB, but the disk has only";
}

// A write that the system refuses half-way (a full disk, a size limit), or that the free space
// could never hold, leaves the old track as it was and says why in our own words.
void tst_ClickTrackCommand::failedWriteKeepsTheOldTrack()
{
    QFETCH(QString, limit);
    QFETCH(QString, name);
    QFETCH(QString, measures);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QString folder = dir.path();
    const bool mounted = limit == QLatin1String("tmpfs");
    if (mounted) {
        folder = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("disk")));
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=512k") != 0)
            QSKIP("no tmpfs can be mounted here (needs root)");
    }
    const QString file = folder + QLatin1Char('/') + name;
    const Run first = runProgram({ "--click-track", file, "--measures", "1", "--bpm", "200" });
    const QByteArray old = readBytes(file);
    const Run run = runProgram(
        { "--click-track", file, "--measures", measures, "--bpm", "60", "--force" }, [mounted] {
            if (!mounted) {
                const rlimit size { 1000000, 1000000 };
                ::setrlimit(RLIMIT_FSIZE, &size);
            }
        });
    const QStringList left = entriesOf(folder);
    const QByteArray now = readBytes(file);
    if (mounted)
        ::umount(QFile::encodeName(folder).constData());
    QVERIFY2(endedWith(first, 0), qPrintable(outcome(first)));
    QVERIFY(!old.isEmpty());
    QVERIFY2(endedWith(run, 1), qPrintable(outcome(run)));
    QVERIFY2(run.err.startsWith(QStringLiteral("metrilo: ") + file + QStringLiteral(": "))
            && run.err.contains(cause)
            && run.err.endsWith(QStringLiteral("; the old file is unchanged\n"))
            && saysItInOurWords(run.err),
        qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(left, QStringList { name });
    QVERIFY(now == old);
}

void tst_ClickTrackCommand::stoppedWriteKeepsTheOldTrack_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("percent"); // stopped once this much is written; -1: after `delay`
    QTest::addColumn<int>("delay");
    QTest::newRow("Ctrl+C at 10 %") << int(SIGINT) << 10 << 0;
    QTest::newRow("Ctrl+C at 60 %") << int(SIGINT) << 60 << 0;
    QTest::newRow("TERM at 30 %") << int(SIGTERM) << 30 << 0;
    QTest::newRow("kill -9 at 10 %") << int(SIGKILL) << 10 << 0;
    QTest::newRow("kill -9 at 80 %") << int(SIGKILL) << 80 << 0;
    // Points the progress lines do not mark: at once, and in the opening of the file.
    QTest::newRow("kill -9 at once") << int(SIGKILL) << -1 << 0;
    QTest::newRow("kill -9 after 40 ms") << int(SIGKILL) << -1 << 40;
    QTest::newRow("kill -9 after 150 ms") << int(SIGKILL) << -1 << 150;
    QTest::newRow("Ctrl+C after 90 ms") << int(SIGINT) << -1 << 90;
}

// Stopped anywhere in a --force write, the old track is still there byte for byte, unless the
// new one was already complete; Ctrl+C and TERM leave no temporary, kill -9 at most one that
// the writer's naming marks.
void tst_ClickTrackCommand::stoppedWriteKeepsTheOldTrack()
{
    QFETCH(int, signal);
    QFETCH(int, percent);
    QFETCH(int, delay);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("track.wav"));
    const Run first = runProgram({ "--click-track", file, "--measures", "2" });
    QVERIFY2(endedWith(first, 0), qPrintable(outcome(first)));
    const QByteArray old = readBytes(file);

    // 400 measures of 4/4 at 120: 800 s, 154 MB, with a progress line every tenth.
    constexpr int kMeasures = 400;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(METRILO_PROGRAM),
        { "--click-track", file, "--measures", QString::number(kMeasures), "--force" });
    QVERIFY(process.waitForStarted(10000));
    QByteArray err;
    if (percent >= 0) {
        const QByteArray mark = QByteArray::number(percent) + " % written";
        while (!err.contains(mark) && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            err += process.readAllStandardError();
        }
    } else if (delay > 0) {
        QTest::qSleep(delay);
    }
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(60000));
    err += process.readAllStandardError();

    const QByteArray now = readBytes(file);
    int rate = 0;
    const bool complete = readFloatWave(file, &rate).size() == std::size_t(kMeasures) * 96000;
    QVERIFY2(now == old || complete, "the old track is lost and the new one unfinished");
    const QStringList left = entriesOf(dir.path());
    if (signal == SIGKILL) {
        QVERIFY2(left.size() <= 2 && left.contains(QStringLiteral("track.wav")),
            qPrintable(left.join(QLatin1Char(' '))));
        if (left.size() == 2)
            QVERIFY2(
                isTemporaryOf(left.first(), QStringLiteral("track.wav")), qPrintable(left.first()));
        return;
    }
    QCOMPARE(left, QStringList { "track.wav" });
    // Once the writing has begun (a signal before that ends the program at once).
    if (!complete && percent >= 0) {
        // Ended by the signal itself, as a shell expects, after saying so.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY2(err.contains(": the writing was interrupted; the old file is unchanged"), err);
    }
}

// What a killed writer left is cleared by the next write to the same track, and only that.
void tst_ClickTrackCommand::killedWritersTemporaryGoesWithTheNextWrite()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("track.wav"));
    // A temporary of the writer's naming whose writer is gone, and a user's file alike in name.
    const QString stale = dir.filePath(QStringLiteral(".track.wav.99999-0.metrilo-part"));
    const QString users = dir.filePath(QStringLiteral(".track.wav.backup"));
    for (const QString &name : { stale, users }) {
        QFile made(name);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("half a header");
    }
    const Run run = runProgram({ "--click-track", file, "--measures", "1" });
    QVERIFY2(endedWith(run, 0), qPrintable(outcome(run)));
    QCOMPARE(entriesOf(dir.path()), QStringList({ ".track.wav.backup", "track.wav" }));
}

void tst_ClickTrackCommand::failedStandardOutputIsSaid_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("cause");
    QTest::newRow("full") << "/dev/full"
                          << "standard output: the disk is full";
    QTest::newRow("closed") << ""
                            << "standard output: it is closed";
}

// The track is written; the line that says so cannot be: exit 1, and a word why.
void tst_ClickTrackCommand::failedStandardOutputIsSaid()
{
    QFETCH(QString, output);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("track.wav"));
    const Run run = runProgram(
        { "--click-track", file, "--measures", "1" },
        [closed = output.isEmpty()] {
            if (closed)
                ::close(STDOUT_FILENO);
        },
        output);
    QVERIFY2(endedWith(run, 1), qPrintable(outcome(run)));
    QVERIFY2(run.err.startsWith(QStringLiteral("metrilo: ") + cause), qPrintable(run.err));
    int rate = 0;
    QCOMPARE(readFloatWave(file, &rate).size(), std::size_t(2 * 48000));
}

QTEST_MAIN(tst_ClickTrackCommand)
#include "tst_clicktrackcommand.moc"
