// SPDX-License-Identifier: MIT
// A sample library through the command line, run as users run it: lists streamed from find and
// from pipes that never end, files without a beat, the result cache, runs killed at random
// points, and shares run as separate processes.
#include "library/reportrecord.h"
#include "loopfixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct BatchRun
{
    int exitCode = -1; // -1: killed, crashed or did not finish
    QString out;
    QString err;
};

QProcessEnvironment environmentWithCache(const std::string &cacheHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(cacheHome));
    return environment;
}

BatchRun finish(QProcess &process)
{
    BatchRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish");
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Runs `script` in sh with the program as $0 and `arguments` as $1...
BatchRun runInShell(
    const std::string &cacheHome, const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environmentWithCache(cacheHome));
    process.start(QStringLiteral("sh"),
        QStringList { QStringLiteral("-c"), script, QStringLiteral(METRILO_PROGRAM) } + arguments);
    return finish(process);
}

BatchRun runProgram(const std::string &cacheHome, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environmentWithCache(cacheHome));
    process.start(QStringLiteral(METRILO_PROGRAM), arguments);
    return finish(process);
}

QStringList sortedLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// Rows of the cache: each stored answer's row id by the file it was stored for.
std::map<std::string, std::int64_t> cacheRows(const std::string &file, std::string *check = nullptr)
{
    std::map<std::string, std::int64_t> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *statement = nullptr;
    if (check) {
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        check->clear();
        while (sqlite3_step(statement) == SQLITE_ROW)
            *check += reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_prepare_v2(db, "SELECT rowid, path FROM answers", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows[std::string(static_cast<const char *>(sqlite3_column_blob(statement, 1)),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)))]
            = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Replaces the stored answer of `path` by one that says the file lasts `seconds`.
void doctorAnswer(const std::string &cache, const std::string &path, double seconds)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(cache.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *read = nullptr;
    sqlite3_prepare_v2(db, "SELECT answer FROM answers WHERE path=?1", -1, &read, nullptr);
    sqlite3_bind_blob(read, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    std::optional<LoopAnalysisReport> report
        = metrilo::DecodeReport(std::string(static_cast<const char *>(sqlite3_column_blob(read, 0)),
            static_cast<std::size_t>(sqlite3_column_bytes(read, 0))));
    sqlite3_finalize(read);
    ASSERT_TRUE(report);
    report->seconds = seconds;
    const std::string record = metrilo::EncodeReport(*report);
    sqlite3_stmt *write = nullptr;
    sqlite3_prepare_v2(db, "UPDATE answers SET answer=?1 WHERE path=?2", -1, &write, nullptr);
    sqlite3_bind_blob(write, 1, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    sqlite3_bind_blob(write, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(write), SQLITE_DONE);
    sqlite3_finalize(write);
    sqlite3_close(db);
}

// A small library: loops at several tempos, one silent file, one broken file.
class Library : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = makeTemporaryFolder();
        fs::create_directories(fs::path(folder) / "lib" / "pack");
        for (int i = 0; i < kLoops; ++i) {
            const LoopShape shape { 90.0 + 7 * i, 4, 4, 2, 22050, 1, 0, 0 };
            writeLoop(path("lib/" + std::string(i % 2 ? "pack/" : "") + "loop" + std::to_string(i)
                          + ".wav"),
                shape);
        }
        writeSilence(path("lib/quiet.wav"), 2, 22050);
        std::ofstream(path("lib/broken.wav")) << "RIFF and nothing more";
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static std::string path(const std::string &name) { return (fs::path(folder) / name).string(); }
    static QString qpath(const std::string &name) { return QString::fromStdString(path(name)); }

    // A cache folder of the test's own.
    std::string freshCacheHome()
    {
        const std::string home = path("cache" + std::to_string(m_caches++));
        fs::create_directories(home);
        return home;
    }

    static constexpr int kLoops = 12;
    static std::string folder;
    int m_caches = 0;
};
std::string Library::folder;

} // namespace

// An endless list gives its lines while it is read: the run ends only because it streams
// (head takes three lines and goes).
TEST_F(Library, endlessListGivesLinesAsItIsRead)
{
    const BatchRun run = runInShell(freshCacheHome(),
        QStringLiteral("yes \"$1\" | \"$0\" --analyze --files-from - | head -n 3"),
        { qpath("lib/loop0.wav") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(qpath("lib/loop0.wav"))) << line.toStdString();
}

namespace {

struct BadListCase
{
    const char *name;
    const char *script; // $0 the program, $1 a good file
    const char *reason; // a part of the last stderr line
    int goodLines; // lines of the good file before the list ended
};

void PrintTo(const BadListCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadList : public Library, public ::testing::WithParamInterface<BadListCase>
{
};

} // namespace

// Input that cannot be a list of names ends the run with a message that says so, after the
// files before it; it neither grows nor spins.
TEST_P(BadList, endsWithItsReasonAfterTheFilesBefore)
{
    const BadListCase &c = GetParam();
    const BatchRun run
        = runInShell(freshCacheHome(), QString::fromUtf8(c.script), { qpath("lib/loop2.wav") });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out.count(QLatin1Char('\n')), c.goodLines) << run.out.toStdString();
    const QStringList errors = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("metrilo: "))) << run.err.toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lists, BadList,
    ::testing::Values(
        BadListCase { "devZero", "exec \"$0\" --analyze --files-from /dev/zero \"$1\"",
            "/dev/zero: name 1 holds a NUL byte", 1 },
        BadListCase { "devZeroNulSeparated",
            "exec \"$0\" --analyze --files-from /dev/zero -0 \"$1\"",
            "/dev/zero: more than 4096 empty names in a row", 1 },
        BadListCase { "nameBeyondPathMax",
            "{ echo \"$1\"; head -c 5000 /dev/zero | tr '\\0' a; echo; echo \"$1\"; } | "
            "exec \"$0\" --analyze --files-from -",
            "standard input: name 2 is longer than 4095 bytes", 1 }),
    [](const ::testing::TestParamInfo<BadListCase> &info) { return std::string(info.param.name); });

// A list whose writer never writes holds back only itself: the files named on the command line
// are printed.
TEST_F(Library, filesOfTheCommandLineAreNotHeldBackByASlowList)
{
    const std::string fifo = path("slow-list");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that keeps the FIFO open and never writes.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    QProcess process;
    process.setProcessEnvironment(environmentWithCache(freshCacheHome()));
    process.start(QStringLiteral(METRILO_PROGRAM),
        { "--analyze", "--files-from", QString::fromStdString(fifo), qpath("lib/loop2.wav"),
            qpath("lib/loop4.wav") });
    QByteArray out;
    while (out.count('\n') < 2 && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    ::close(writer);
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(qpath("lib/loop2.wav"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(qpath("lib/loop4.wav"))) << lines[1].toStdString();
    EXPECT_TRUE(running); // still waiting for the list, as it should
}

namespace {

struct NoBeatCase
{
    const char *name;
    bool json;
};

void PrintTo(const NoBeatCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoBeat : public Library, public ::testing::WithParamInterface<NoBeatCase>
{
};

} // namespace

// A file that was read and has no steady beat is an answer: exit 0, its reason on stdout.
TEST_P(NoBeat, isAnAnswerWithItsReasonAndExitZero)
{
    QStringList arguments { "--analyze", "--no-cache", qpath("lib/quiet.wav"),
        qpath("lib/loop0.wav") };
    if (GetParam().json)
        arguments << "--json";
    const BatchRun run = runProgram(freshCacheHome(), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    if (GetParam().json) {
        EXPECT_EQ(lines[0],
            QStringLiteral("{\"file\":\"%1\",\"seconds\":2.000000,\"no_beat\":\"silence\","
                           "\"reason\":\"no steady beat found (silence)\"}")
                .arg(qpath("lib/quiet.wav")));
    } else {
        EXPECT_TRUE(lines[0].startsWith(qpath("lib/quiet.wav"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("2.000 s  no steady beat found (silence)")))
            << lines[0].toStdString();
    }
    EXPECT_TRUE(lines[1].contains(QStringLiteral("90.000"))) << lines[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Outputs, NoBeat,
    ::testing::Values(NoBeatCase { "text", false }, NoBeatCase { "json", true }),
    [](const ::testing::TestParamInfo<NoBeatCase> &info) { return std::string(info.param.name); });

// An unchanged file is answered from the cache: an answer changed in the cache is what the rerun
// prints. --rescan and --no-cache read the file, and so does a change that keeps the file's
// time.
TEST_F(Library, unchangedFileIsAnsweredFromTheCache)
{
    const std::string home = freshCacheHome();
    const std::string cache = home + "/metrilo/analysis.sqlite";
    const std::string file = path("lib/cached.wav");
    fs::copy_file(path("lib/loop0.wav"), file, fs::copy_options::overwrite_existing);
    const QStringList arguments { "--analyze", "--json", QString::fromStdString(file) };
    const BatchRun first = runProgram(home, arguments);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_TRUE(first.out.contains(QStringLiteral("\"seconds\":5.333333")))
        << first.out.toStdString();
    doctorAnswer(cache, file, 1234.5);

    const BatchRun cached = runProgram(home, arguments);
    EXPECT_TRUE(cached.out.contains(QStringLiteral("\"seconds\":1234.500000")))
        << cached.out.toStdString();
    const BatchRun noCache = runProgram(home, arguments + QStringList { "--no-cache" });
    EXPECT_EQ(noCache.out, first.out);
    const BatchRun rescan = runProgram(home, arguments + QStringList { "--rescan" });
    EXPECT_EQ(rescan.out, first.out);
    EXPECT_EQ(runProgram(home, arguments).out, first.out); // --rescan stored the new answer

    // Another loop of the same size, with the time of change put back.
    doctorAnswer(cache, file, 1234.5);
    struct stat before = {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const LoopShape faster { 120, 4, 4, 2, 22050, 1, 0, 0 };
    std::vector<float> samples = renderLoop(faster);
    samples.resize(static_cast<std::size_t>(fs::file_size(path("lib/loop0.wav")) - 44) / 2);
    ASSERT_TRUE(writeAudio(file, samples, 22050, 1, 0));
    ASSERT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(before.st_size));
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const BatchRun changed = runProgram(home, arguments);
    EXPECT_FALSE(changed.out.contains(QStringLiteral("1234.5"))) << changed.out.toStdString();
    EXPECT_TRUE(changed.out.contains(QStringLiteral("\"bpm\":120.000000")))
        << changed.out.toStdString();
    fs::remove(file);
}

// A damaged cache is moved aside with a notice, and the run's answers are those of a run
// without it.
TEST_F(Library, damagedCacheIsSetAsideAndTheAnswersStand)
{
    const std::string home = freshCacheHome();
    const std::string cache = home + "/metrilo/analysis.sqlite";
    const QStringList arguments { "--analyze", "--json", "--jobs", "2", qpath("lib") };
    const BatchRun reference = runProgram(home, arguments + QStringList { "--no-cache" });
    ASSERT_EQ(runProgram(home, arguments).out, reference.out);
    {
        std::fstream bytes(cache, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(0);
        bytes << "this was overwritten by something else";
    }
    const BatchRun run = runProgram(home, arguments);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.exitCode, reference.exitCode);
    EXPECT_TRUE(run.err.contains(QString::fromStdString("metrilo: the result cache " + cache
        + " cannot be used (file is not a database); it was "
          "moved to "
        + cache + ".broken and a new one started\n")))
        << run.err.toStdString();
    EXPECT_TRUE(fs::exists(cache + ".broken"));
    EXPECT_EQ(cacheRows(cache).size(), static_cast<std::size_t>(kLoops + 1)); // rebuilt
    EXPECT_FALSE(runProgram(home, arguments).err.contains(QStringLiteral("result cache")));
}

// Four shares run as four processes, each with its own cache as on four machines: their lines
// together, sorted, are exactly those of one run.
TEST_F(Library, fourSharesMergeToOneRun)
{
    const QStringList arguments { "--analyze", "--json", qpath("lib") };
    const BatchRun whole = runProgram(freshCacheHome(), arguments + QStringList { "--no-cache" });
    ASSERT_EQ(whole.out.count(QLatin1Char('\n')), kLoops + 2) << whole.out.toStdString();
    std::vector<std::unique_ptr<QProcess>> shares;
    for (int k = 1; k <= 4; ++k) {
        shares.push_back(std::make_unique<QProcess>());
        shares.back()->setProcessEnvironment(environmentWithCache(freshCacheHome()));
        shares.back()->start(QStringLiteral(METRILO_PROGRAM),
            arguments + QStringList { "--shard", QStringLiteral("%1/4").arg(k) });
    }
    QString merged;
    int nonEmptyShares = 0;
    for (const auto &share : shares) {
        const BatchRun run = finish(*share);
        EXPECT_NE(run.exitCode, -1) << run.err.toStdString();
        nonEmptyShares += run.out.isEmpty() ? 0 : 1;
        merged += run.out;
    }
    EXPECT_EQ(sortedLines(merged), sortedLines(whole.out));
    EXPECT_GE(nonEmptyShares, 2); // the split did split
}

// A run killed with SIGKILL at random points: the cache stays sound, every file whose line was
// printed is in it, and the next run redoes none of the answers it holds.
TEST_F(Library, killedRunRedoesNothingThatWasDone)
{
    const QStringList arguments { "--analyze", "--json", "--jobs", "2", qpath("lib") };
    const BatchRun reference
        = runProgram(freshCacheHome(), arguments + QStringList { "--no-cache" });
    const int files = reference.out.count(QLatin1Char('\n'));
    ASSERT_EQ(files, kLoops + 2);
    const unsigned seed = static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed());
    std::mt19937 random(seed);
    for (int round = 0; round < 6; ++round) {
        const std::string home = freshCacheHome();
        const std::string cache = home + "/metrilo/analysis.sqlite";
        QProcess process;
        process.setProcessEnvironment(environmentWithCache(home));
        process.start(QStringLiteral(METRILO_PROGRAM), arguments);
        // Kill after a random number of lines, and a random moment more.
        const int linesBefore = std::uniform_int_distribution<int>(0, files - 2)(random);
        const int microseconds = std::uniform_int_distribution<int>(0, 20000)(random);
        QByteArray out;
        while (out.count('\n') < linesBefore && process.waitForReadyRead(60000))
            out += process.readAllStandardOutput();
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        process.kill();
        process.waitForFinished();
        out += process.readAllStandardOutput();
        const std::string where = "seed " + std::to_string(seed) + ", round "
            + std::to_string(round) + ", after " + std::to_string(linesBefore) + " lines and "
            + std::to_string(microseconds) + " us";

        std::string check;
        const std::map<std::string, std::int64_t> kept = cacheRows(cache, &check);
        if (fs::exists(cache)) {
            EXPECT_EQ(check, "ok") << where;
        }
        for (const QString &line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
            if (!line.contains(QStringLiteral("\"error\"")) && line.endsWith(QLatin1Char('}'))) {
                const QString file = line.section(QLatin1Char('"'), 3, 3);
                EXPECT_EQ(kept.count(file.toStdString()), 1u)
                    << where << ": " << line.toStdString();
            }
        }

        const BatchRun rerun = runProgram(home, arguments);
        EXPECT_EQ(rerun.out, reference.out) << where;
        const std::map<std::string, std::int64_t> after = cacheRows(cache, &check);
        EXPECT_EQ(check, "ok") << where;
        EXPECT_EQ(after.size(), static_cast<std::size_t>(kLoops + 1)) << where;
        for (const auto &[file, row] : kept)
            EXPECT_EQ(after.at(file), row) << where << ": " << file << " was analysed again";
    }
}

// On a terminal, stderr shows the files done out of all of them; stdout never gets any of it.
TEST_F(Library, progressBarOnATerminalCountsTheFiles)
{
    if (QProcess::execute(QStringLiteral("sh"), { "-c", "command -v script >/dev/null" }) != 0)
        GTEST_SKIP() << "needs script (util-linux) for a terminal";
    const std::string out = path("progress-out.txt");
    // script gives the program a terminal; stdout goes to a file.
    const BatchRun run = runInShell(freshCacheHome(),
        QStringLiteral("script -qec \"'$0' --analyze '$1' >'$2'\" /dev/null"),
        { qpath("lib"), QString::fromStdString(out) });
    const int files = kLoops + 2;
    EXPECT_TRUE(run.out.contains(QStringLiteral("] %1/%1 files").arg(files)))
        << run.out.toStdString();
    std::ifstream lines(out);
    const std::string text(
        (std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), files - 1) << text; // broken.wav: stderr
    EXPECT_EQ(text.find('\033'), std::string::npos) << text;
}

// --unordered gives the same lines, each as soon as it is done; --jobs 1 the same again.
TEST_F(Library, unorderedAndOneJobGiveTheSameLines)
{
    const std::string home = freshCacheHome();
    const QStringList arguments { "--analyze", "--json", "--no-cache", qpath("lib") };
    const BatchRun ordered = runProgram(home, arguments + QStringList { "--jobs", "2" });
    ASSERT_EQ(ordered.out.count(QLatin1Char('\n')), kLoops + 2) << ordered.err.toStdString();
    const BatchRun unordered
        = runProgram(home, arguments + QStringList { "--jobs", "2", "--unordered" });
    EXPECT_EQ(sortedLines(unordered.out), sortedLines(ordered.out));
    EXPECT_EQ(unordered.exitCode, ordered.exitCode);
    const BatchRun oneJob = runProgram(home, arguments + QStringList { "--jobs", "1" });
    EXPECT_EQ(oneJob.out, ordered.out);
}

// Memory holds only the files in flight: twenty times the names take no more of it. (CTest
// runs each test in a process of its own, so the largest child measured is this test's.)
TEST_F(Library, memoryStaysTheSameForTwentyTimesTheNames)
{
    const std::string home = freshCacheHome();
    const auto peakKb = [&](int names) {
        const BatchRun run = runInShell(home,
            QStringLiteral("yes \"$1\" | head -n %1 | \"$0\" --analyze --jobs 2 --files-from - "
                           "| wc -l")
                .arg(names),
            { qpath("lib/loop0.wav") });
        EXPECT_EQ(run.out.trimmed(), QString::number(names)) << run.err.toStdString();
        rusage usage = {};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_maxrss; // the largest waited-for descendant so far, in KB
    };
    const long few = peakKb(1000);
    const long many = peakKb(20000);
    EXPECT_LE(many, few + few / 10) << few << " KB for 1,000 names, " << many << " for 20,000";
}
