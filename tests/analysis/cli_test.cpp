// SPDX-License-Identifier: MIT
// The command line's loop analysis, run as a user runs it: the built program on generated files,
// without any display.
#include "loopfixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The runs keep their result cache in a folder of their own, never in the user's, removed when
// the tests end.
QString privateCacheHome()
{
    // A local type so that the destructor ties the folder's life to the static below. The
    // error_code form of remove_all does not throw on a file it fails to remove, which matters
    // because an exception leaving a destructor ends the process.
    struct Folder
    {
        std::string path = makeTemporaryFolder();
        ~Folder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    // A function-local static is made at the first call and destroyed at normal exit, so the runs
    // of one test process share one cache home. A later run on an unchanged file may therefore be
    // answered from what an earlier run stored, and a test that needs a cold cache has to pass
    // --no-cache or use a home of its own.
    static const Folder folder;
    return QString::fromStdString(folder.path);
}

// What a run left behind. An exitCode of -1 means that the process did not end normally within its
// time, and since runProgram then returns before reading the output, out and err are empty too.
// The tests compare exitCode with 0, 1 or 2, so such a run cannot pass for a good one.
struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program; with a feeder command, its output is the program's standard input.
ProgramRun runProgram(const QStringList &arguments, const QStringList &feeder = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all: the analysis must not need one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With DISPLAY gone, Qt's xcb platform has nothing to connect to, so a program that started a
    // GUI application here would abort. This turns an accidental need for a display into a failed
    // run, where a machine's own default platform might hide it.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), privateCacheHome());
    QProcess process;
    process.setProcessEnvironment(environment);
    QProcess feederProcess;
    if (!feeder.isEmpty()) {
        // The pipe between the two processes is set up when they start, so this has to come before
        // both start calls. It has the effect of "feeder | program" without a shell, and so
        // without quoting of names.
        feederProcess.setStandardOutputProcess(&process);
        feederProcess.start(feeder.front(), feeder.mid(1));
    }
    process.start(QStringLiteral(METRILO_PROGRAM), arguments);
    ProgramRun run;
    // The feeder is waited for first, and one that times out or fails leaves exitCode at -1. A
    // test then fails on the exit code instead of judging the answer to half a list. The QProcess
    // destructors end whatever is still running on these early returns.
    if (!feeder.isEmpty()
        && (!feederProcess.waitForFinished(60000) || feederProcess.exitCode() != 0))
        return run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Fixture with one folder of generated sounds, built once for a suite and read by its tests.
// Suites derived from it, such as AnalyzeList, run SetUpTestSuite again and get a fresh folder in
// the same static. Tests that need other files add them under new names, because changing a shared
// file would alter what the later tests of the suite see.
class AnalyzeCommand : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = makeTemporaryFolder();
        fs::create_directories(fs::path(folder) / "set" / "inner");
        // The shape reads as tempo, beats in a measure, note value, measures, sample rate and
        // channels, with the libsndfile format last, where 0 gives a plain WAV. Here that is 4
        // measures of 4/4 at 140 BPM: 16 beats of 60/140 s, or 6.857 s, the length the first test
        // looks for.
        writeLoop(path("set/a140.wav"), { 140, 4, 4, 4, 44100, 2, 0, 0 });
        writeLoop(path("set/inner/b93.flac"),
            { 93.27, 4, 4, 2, 48000, 2, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 });
        // Lies in the walked folder so that the walk has something to pass over: the test of "set"
        // expects two lines on stdout and an empty stderr.
        std::ofstream(path("set/notes.txt")) << "not a loop\n";
        // Four measures of 7/8 are 28 eighths, or 14 quarter notes, which at 120 BPM last exactly
        // 7 s.
        writeLoop(path("seven.wav"), { 120, 7, 8, 4, 44100, 1, 0, 0 });
        std::ofstream(path("broken.wav")) << "RIFF but nothing more";
        writeSilence(path("quiet.wav"), 4, 44100);
        fs::create_directories(fs::path(folder) / "listed");
        // The space in this name shows that a list is split at line ends and not at blanks.
        writeLoop(path("listed/a b.wav"), { 140, 4, 4, 4, 44100, 2, 0, 0 });
        writeLoop(path("listed/c.flac"),
            { 93.27, 4, 4, 2, 48000, 2, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 });
        fs::create_directories(fs::path(folder) / "listed0");
        // A name holding a line break cannot go through a list with one name a line. It has a
        // folder of its own so that just the NUL-separated case reads it.
        writeLoop(path("listed0/line\nbreak.wav"), { 120, 4, 4, 2, 44100, 1, 0, 0 });
        writeLoop(path("listed0/d.wav"), { 100, 4, 4, 2, 44100, 1, 0, 0 });
        fs::create_directories(fs::path(folder) / "stated");
        // The six files are written from one shape, two measures at 120 BPM lasting 4 s, so a
        // difference between their answers can come from nothing but the name.
        for (const char *name : { "same - 120 BPM.wav", "double - 240 BPM.wav", "half_[60].wav",
                 "other 100bpm.wav", "ear - 121 BPM.wav", "bad 1e309 BPM.wav" })
            writeLoop(path(std::string("stated/") + name), { 120, 4, 4, 2, 44100, 1, 0, 0 });
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static std::string path(const std::string &name) { return (fs::path(folder) / name).string(); }
    static QString qpath(const std::string &name) { return QString::fromStdString(path(name)); }

    static std::string folder;
};
std::string AnalyzeCommand::folder;

} // namespace

// The walk goes into subfolders, takes WAV and FLAC alike and leaves out the text file without a
// word about it.
TEST_F(AnalyzeCommand, printsOneAlignedLinePerFileOfAWalkedFolder)
{
    const ProgramRun run = runProgram({ "--analyze", qpath("set") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // ASSERT rather than EXPECT, because the lines are indexed below and a short answer would
    // otherwise read past the end of the list.
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    // Sorted by path: the loop in the folder first, then the one in its subfolder.
    EXPECT_TRUE(lines[0].startsWith(qpath("set/a140.wav"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("6.857 s")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("140.000 BPM")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("4 x 4/4")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(qpath("set/inner/b93.flac")));
    // The tempo is no whole number on purpose: an answer rounded to 93 BPM would fail here.
    EXPECT_TRUE(lines[1].contains("93.270 BPM")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("2 x 4/4")) << lines[1].toStdString();
    // Aligned: the columns after the names start at the same place.
    EXPECT_EQ(lines[0].indexOf(" s "), lines[1].indexOf(" s "));
    EXPECT_EQ(run.err, QString());
}

TEST_F(AnalyzeCommand, jsonLinesInInputOrderWithErrorsAndExitOne)
{
    // One readable loop, one broken file and one silent file, in that order, so that the line
    // numbers below also prove that the answers keep the order of the arguments.
    const ProgramRun run = runProgram({ "--analyze", "--json", "--signature", "7/8",
        qpath("seven.wav"), qpath("broken.wav"), qpath("quiet.wav") });
    // The 1 comes from broken.wav. A silent file is an answer and would leave the exit code at 0.
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    const QString seven = qpath("seven.wav");
    // "beats" is the length of one measure in quarter notes: 7 eighths make 3.5, and 4 measures of
    // 3.5 beats at 0.5 s each give the 7 s. The comparison stops before the value of "confidence",
    // which the test does not pin.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("{\"file\":\"%1\",\"seconds\":7.000000,\"bpm\":120.000000,\"measures\":4,"
                       "\"signature\":\"7/8\",\"beats\":3.5,\"confidence\":")
            .arg(seven)))
        << lines[0].toStdString();
    // In JSON mode the failure takes the file's own place on stdout. The name appears twice, once
    // as "file" and once at the head of the error text, which is the same sentence that text mode
    // sends to stderr.
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("{\"file\":\"%1\",\"error\":\"%1: ").arg(qpath("broken.wav"))))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("no steady beat")) << lines[2].toStdString();
    // Without a beat the key is left out altogether, so a reader of the JSON can test for its
    // presence and meets no zero or null tempo.
    EXPECT_FALSE(lines[2].contains("\"bpm\""));
}

TEST_F(AnalyzeCommand, rangeMovesTheMeasureCount)
{
    // 140 BPM lies outside 50-100 and its half, 70, inside. The same 6.857 s then hold 8 beats
    // instead of 16, so the measures drop from 4 to 2 while the length stays as it is.
    const ProgramRun run = runProgram({ "--analyze", "--range", "50-100", qpath("set/a140.wav") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("70.000 BPM")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("2 x 4/4")) << run.out.toStdString();
}

// Two bars at 120, named with a tempo: the stated tempo, where it was found and how the answer
// relates to it; a stated double or half chooses that octave, so the answer is the same.
TEST_F(AnalyzeCommand, jsonGivesTheStatedTempoAndHowTheAnswerRelates)
{
    const ProgramRun run = runProgram({ "--analyze", "--json", qpath("stated") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << run.out.toStdString();
    // The rows stand in the order of the sorted walk, because the loop below pairs line i with row
    // i. With 4 s of sound, 240 BPM means 16 beats or 4 measures, 120 means 8 beats or 2 measures,
    // and 60 means 4 beats or 1 measure. Neither 121 nor 100 is the measured tempo or an octave of
    // it, hence "other". 1e309 is beyond the range of a double and becomes inf, which is noted and
    // not used as a tempo.
    const struct
    {
        const char *file;
        const char *bpm;
        // Ends with the closing brace and is matched with endsWith, so a key added after these
        // would make the test fail.
        const char *stated;
    } expected[] = {
        { "bad 1e309 BPM.wav", "\"bpm\":120.000000,",
            "\"tag_notes\":[\"the name's \\\"1e309 BPM\\\" inf is not a tempo\"]}" },
        { "double - 240 BPM.wav", "\"bpm\":240.000000,\"measures\":4,",
            "\"tag_bpm\":240.000000,\"tag_source\":\"name\",\"tag_relation\":\"same\"}" },
        { "ear - 121 BPM.wav", "\"bpm\":120.000000,\"measures\":2,",
            "\"tag_bpm\":121.000000,\"tag_source\":\"name\",\"tag_relation\":\"other\"}" },
        { "half_[60].wav", "\"bpm\":60.000000,\"measures\":1,",
            "\"tag_bpm\":60.000000,\"tag_source\":\"name\",\"tag_relation\":\"same\"}" },
        { "other 100bpm.wav", "\"bpm\":120.000000,\"measures\":2,",
            "\"tag_bpm\":100.000000,\"tag_source\":\"name\",\"tag_relation\":\"other\"}" },
        { "same - 120 BPM.wav", "\"bpm\":120.000000,\"measures\":2,",
            "\"tag_bpm\":120.000000,\"tag_source\":\"name\",\"tag_relation\":\"same\"}" },
    };
    // The ASSERT on six lines above keeps i inside the table, which has six rows.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto &e = expected[i];
        EXPECT_TRUE(lines[i].contains(qpath(std::string("stated/") + e.file)))
            << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(QString::fromUtf8(e.bpm))) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].endsWith(QString::fromUtf8(e.stated))) << lines[i].toStdString();
    }
}

TEST_F(AnalyzeCommand, preferTagsTakesTheStatedTempoWhereTheAudioAgrees)
{
    // Without the option, the test above gets 120 BPM and "other" for the same "ear" file. With it
    // the near 121 is taken, while 100 is too far from the sound to be believed.
    const ProgramRun run = runProgram({ "--analyze", "--prefer-tags",
        qpath("stated/ear - 121 BPM.wav"), qpath("stated/other 100bpm.wav") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    // The 4 s hold 4 x 121 / 60 = 8.07 beats at the stated tempo. That is not a whole number of
    // measures, so the line gives beats where the measure count would stand.
    EXPECT_TRUE(lines[0].contains("121.000 BPM  8.07 beats, not whole measures"))
        << lines[0].toStdString();
    // The relation is that of the final answer to the stated tempo. The answer is now the stated
    // tempo itself, so it reads "same".
    EXPECT_TRUE(lines[0].endsWith("file states 121.000 BPM (same)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("120.000 BPM    2 x 4/4")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("file states 100.000 BPM (other)")) << lines[1].toStdString();
}

// --write-tags as a user runs it: a dry run changes no byte and says what it would write; the
// write is read back by the next analysis; a read-only file fails the run and stays as it was.
TEST_F(AnalyzeCommand, writeTagsWritesWhatTheDryRunSaidAndRefusesReadOnlyFiles)
{
    fs::create_directories(fs::path(folder) / "written");
    const std::string wav = path("written/loop.wav");
    const std::string locked = path("written/locked.wav");
    writeLoop(wav, { 120, 4, 4, 2, 44100, 1, 0, 0 });
    writeLoop(locked, { 120, 4, 4, 2, 44100, 1, 0, 0 });
    // Reading stays allowed, so the analysis of this file works and just the write of its tag can
    // fail.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    std::ifstream in(wav, std::ios::binary);
    // The bytes are taken before the first run, to be compared after the dry run. The braces keep
    // the line from being parsed as a function declaration.
    const std::string before { std::istreambuf_iterator<char>(in), {} };

    // Two measures of 4/4 make the 8 beats that the tag would carry.
    const ProgramRun dry
        = runProgram({ "--analyze", "--write-tags", "--dry-run", QString::fromStdString(wav) });
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(
        QString::fromStdString(wav) + ": would write acid chunk: 120 BPM, 8 beats in 4/4"))
        << dry.out.toStdString();
    std::ifstream again(wav, std::ios::binary);
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both binary files into
    // the message on a mismatch.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(again), {}) == before);

    // The writable file comes first and the locked one second. The exit code of 1 tells of the
    // second, and the "written" entry shows that this does not keep the first from being tagged.
    const ProgramRun run = runProgram({ "--analyze", "--write-tags", "--json",
        qpath("written/loop.wav"), qpath("written/locked.wav") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("\"written\":\"acid chunk: 120 BPM, 8 beats in 4/4\""))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\"write_error\":\"the file is read-only\""))
        << run.out.toStdString();
    // A failed write is reported on stderr even with --json, besides the "write_error" in the
    // file's line. A file that cannot be decoded differs from this: with --json its error appears
    // on stdout alone.
    EXPECT_EQ(run.err.trimmed(),
        QStringLiteral("metrilo: ") + qpath("written/locked.wav") + ": the file is read-only");

    // "loop.wav" states no tempo in its name, so the tag_bpm can come from nothing but the chunk
    // just written. The runs share a cache, so this also requires that the rewritten file is not
    // answered with what was stored before the write.
    const ProgramRun read = runProgram({ "--analyze", "--json", qpath("written/loop.wav") });
    EXPECT_TRUE(read.out.contains(
        "\"tag_bpm\":120.000000,\"tag_source\":\"acid\",\"tag_relation\":\"same\""))
        << read.out.toStdString();
}

TEST_F(AnalyzeCommand, failedFileInTextModeIsOneStderrLine)
{
    // The broken file is named first, so the one line on stdout also proves that a failure does
    // not stop the files after it.
    const ProgramRun run = runProgram({ "--analyze", qpath("broken.wav"), qpath("set/a140.wav") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("metrilo: " + qpath("broken.wav") + ": "));
    EXPECT_EQ(run.out.count('\n'), 1);
}

// A WAV of 8 s cut to half: its 4 s are analysed, and the run fails all the same.
TEST_F(AnalyzeCommand, cutFileGivesItsReadingAndTheTruncationWithExitOne)
{
    const std::string cut = path("cut.wav");
    ASSERT_TRUE(writeLoop(cut, { 120, 4, 4, 4, 44100, 2, 0, 0 }));
    // Half of the file is slightly less than half of the sound, because the header counts too.
    // With 44 header bytes and 4 bytes a frame, 1411244 bytes become 705622, which leaves about
    // 176394 frames or 3.9999 s.
    fs::resize_file(cut, fs::file_size(cut) / 2);
    const QString truncated = qpath("cut.wav")
        + QStringLiteral(": truncated: the header declares 8.000 s, 4.000 s are present");

    const ProgramRun text = runProgram({ "--analyze", qpath("cut.wav") });
    EXPECT_EQ(text.exitCode, 1);
    // Compared whole, so a second line or a note from a decoder would fail the test.
    EXPECT_EQ(text.err, "metrilo: " + truncated + "\n");
    EXPECT_TRUE(text.out.startsWith(qpath("cut.wav"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("4.000 s")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("120.0")) << text.out.toStdString();

    const ProgramRun json = runProgram({ "--analyze", "--json", qpath("cut.wav") });
    EXPECT_EQ(json.exitCode, 1);
    // With --json the same sentence is in the "error" key of the file's line and stderr stays
    // empty.
    EXPECT_EQ(json.err, QString());
    const QString line = json.out.trimmed();
    // JSON prints six decimals, where the missing bytes of the header show as 3.99..., while the
    // text output with three decimals rounds to 4.000.
    EXPECT_TRUE(line.contains("\"seconds\":3.99")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"bpm\":120.0")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"truncated\":true,\"declared_seconds\":8.000000"))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(",\"error\":\"" + truncated + "\"}")) << line.toStdString();
}

// MP3s broken as files on the net are: cut, cut to their first frame's start, and noise after
// a frame header. The decoder's own notes never reach stderr: every line there is ours.
TEST_F(AnalyzeCommand, hostileMp3sGiveOnlyOurOwnLinesOnStderr)
{
    // Written beside the "hostile" folder and not into it, so the intact file is not among those
    // analysed.
    const std::string whole = path("whole.mp3");
    ASSERT_TRUE(
        writeLoop(whole, { 120, 4, 4, 4, 44100, 2, 0, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III }));
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Guarantees that the cuts below are real ones: half of the file is then at least 2000 bytes,
    // and the first 200 and 2000 bytes are less than the whole.
    ASSERT_GT(bytes.size(), 4000u);
    // The same noise on every run.
    std::string noise(20000, '\0');
    // A linear congruential generator with a fixed seed. The state is unsigned, so its overflow is
    // a defined wrap modulo 2^32. From 12345 the first step gives 3554416254.
    unsigned state = 12345;
    for (char &c : noise) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after a few steps.
        // For the first state it is 211, or 0xD3.
        c = static_cast<char>(state >> 24);
    }
    fs::create_directories(path("hostile"));
    // The stream is a temporary that is closed at the end of the statement, so the bytes are in
    // the file before the program starts.
    const auto put = [](const std::string &file, const std::string &content) {
        std::ofstream(file, std::ios::binary) << content;
    };
    put(path("hostile/cut.mp3"), bytes.substr(0, bytes.size() / 2));
    put(path("hostile/first200.mp3"), bytes.substr(0, 200));
    // The first four bytes are a valid MPEG frame header, so a decoder takes the file for an MP3
    // and meets the noise only while decoding.
    put(path("hostile/noiseafterheader.mp3"), bytes.substr(0, 4) + noise);
    // Here intact data comes first and the noise starts in the middle of the stream, a different
    // path from noise right after the first header.
    put(path("hostile/noiseafterframes.mp3"), bytes.substr(0, 2000) + noise);
    // The length of 10 is given because the text holds zero bytes, at the first of which a plain C
    // string would end. This is an ID3v2 header alone: its size bytes are at their greatest, 7f
    // each, and nothing follows them.
    put(path("hostile/id3only.mp3"), std::string("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10));

    const ProgramRun run = runProgram({ "--analyze", qpath("hostile") });
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    // At least three and not exactly five: the test does not pin whether each noisy file counts as
    // a failure or still yields a reading.
    EXPECT_GE(lines.size(), 3) << run.err.toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith("metrilo: " + qpath("hostile/"))) << line.toStdString();
    EXPECT_TRUE(run.err.contains(qpath("hostile/first200.mp3")
        + ": not a decodable audio file (no complete MPEG audio frame)\n"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(qpath("hostile/cut.mp3") + ": truncated or corrupt"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("regular file")) << run.err.toStdString();

    const ProgramRun json = runProgram({ "--analyze", "--json", qpath("hostile") });
    EXPECT_EQ(json.err, QString());
    // One line for each of the five files whatever became of it, so a reader can match the output
    // to the input.
    EXPECT_EQ(json.out.count('\n'), 5) << json.out.toStdString();
}

// Two encodings joined, 44.1 then 48 kHz: the run fails with the change named, rather than
// reading the first part alone and passing.
TEST_F(AnalyzeCommand, mp3WhoseRateChangesFailsWithTheChangeNamed)
{
    constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const std::string first = path("first.mp3");
    const std::string second = path("second.mp3");
    ASSERT_TRUE(writeLoop(first, { 120, 4, 4, 4, 44100, 2, 0, kMp3 }));
    ASSERT_TRUE(writeLoop(second, { 120, 4, 4, 4, 48000, 2, 0, kMp3 }));
    std::string bytes;
    // An MP3 is a run of frames that each carry their own header, so two files laid end to end
    // form one stream whose rate changes at the joint.
    for (const std::string &part : { first, second }) {
        std::ifstream in(part, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(path("joined.mp3"), std::ios::binary) << bytes;

    const ProgramRun run = runProgram({ "--analyze", qpath("joined.mp3") });
    EXPECT_EQ(run.exitCode, 1);
    // No reading of the first part may appear, not even beside the error.
    EXPECT_EQ(run.out, QString());
    // The match ends at "after ", as the place of the change depends on how the encoder filled its
    // frames.
    EXPECT_TRUE(run.err.startsWith("metrilo: " + qpath("joined.mp3")
        + ": the stream changes from 44100 Hz stereo to 48000 Hz stereo after "))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
}

// One way of feeding a list from find. The program gets the listArguments, the feeder the
// findArguments, and the two have to agree: -print0 on one side needs -0 on the other.
struct ListCase
{
    const char *name;
    const char *folder;
    QStringList findArguments; // after the folder
    QStringList listArguments; // after --analyze --json --files-from -
    QStringList expectedFiles; // as JSON writes them, folder relative
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failed case would be described by the raw bytes of the struct.
void PrintTo(const ListCase &listCase, std::ostream *out)
{
    *out << listCase.name;
}

class AnalyzeList : public AnalyzeCommand, public ::testing::WithParamInterface<ListCase>
{
};

// A sample library fed from find, as a user does it: every file listed is analysed.
TEST_P(AnalyzeList, analysesEveryFileThatFindLists)
{
    const ListCase &listCase = GetParam();
    const ProgramRun run = runProgram(
        QStringList { "--analyze", "--json", "--files-from", "-" } + listCase.listArguments,
        QStringList { "find", qpath(listCase.folder) } + listCase.findArguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Together with the check that each expected name occurs in exactly one line, the equal count
    // leaves no room for a repeated or an extra file.
    ASSERT_EQ(lines.size(), listCase.expectedFiles.size()) << run.out.toStdString();
    for (const QString &file : listCase.expectedFiles) {
        // The name is looked up as it stands in the JSON, which is why the line break is expected
        // as a backslash and an n. The lines are searched and not indexed because find gives its
        // names in no fixed order.
        const QString name = qpath(listCase.folder) + QLatin1Char('/') + file;
        EXPECT_EQ(lines.filter(QStringLiteral("{\"file\":\"%1\",").arg(name)).size(), 1)
            << name.toStdString() << "\n"
            << run.out.toStdString();
    }
    EXPECT_FALSE(run.out.contains("\"error\"")) << run.out.toStdString();
}

// The two cases on "set" leave out the FLAC and the text file through find's own pattern. The last
// argument names each case by its struct, and GoogleTest accepts just letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Find, AnalyzeList,
    ::testing::Values(
        ListCase { "oneNameALine", "listed", { "-type", "f" }, {}, { "a b.wav", "c.flac" } },
        ListCase { "nulSeparated", "listed0", { "-type", "f", "-print0" }, { "-0" },
            { "line\\nbreak.wav", "d.wav" } },
        ListCase { "onlyWaveFilesOfATree", "set", { "-name", "*.wav" }, {}, { "a140.wav" } },
        ListCase { "onlyWaveFilesNulSeparated", "set", { "-name", "*.wav", "-print0" }, { "-0" },
            { "a140.wav" } }),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// A find that finds nothing: a failure to say, not a silent success.
TEST_F(AnalyzeCommand, emptyListIsAFileFailure)
{
    // find exits with 0 when nothing matches, so the feeder counts as successful and the program
    // really sees an empty list.
    const ProgramRun run = runProgram({ "--analyze", "--files-from", "-" },
        QStringList { "find", qpath("set"), "-name", "*.aiff" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "metrilo: no file or folder named in -\n");
    EXPECT_EQ(run.out, QString());
}

TEST_F(AnalyzeCommand, missingListIsAFileFailure)
{
    // seven.wav exists and could be analysed. That stdout stays empty shows that a list that
    // cannot be opened stops the run before its first answer.
    const ProgramRun run
        = runProgram({ "--analyze", "--files-from", qpath("no such list"), qpath("seven.wav") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "metrilo: " + qpath("no such list") + ": the file does not exist\n");
    EXPECT_EQ(run.out, QString());
}

// Arguments that must be refused. The message needs to be only a part of the first stderr line.
struct UsageCase
{
    const char *name;
    QStringList arguments;
    const char *message;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

// Has no folder of sounds, since the arguments are refused before a file is opened: the "x.wav" of
// the cases does not exist, and no complaint about it is expected.
class AnalyzeUsage : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(AnalyzeUsage, isExitTwoWithOneLineAndAHint)
{
    const ProgramRun run = runProgram(GetParam().arguments);
    // 2 is kept apart from the 1 of files that failed, so a script can tell a wrong call from a
    // bad sample.
    EXPECT_EQ(run.exitCode, 2);
    const QStringList lines = run.err.split('\n');
    // Empty parts are kept in this split, so two lines that each end in a line break give three
    // parts, the last one empty. A third message or a missing final line break changes the count.
    ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("metrilo: ")) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains(GetParam().message)) << run.err.toStdString();
    EXPECT_EQ(lines[1], "Try 'metrilo --help'.");
    EXPECT_EQ(run.out, QString());
}

// The cases sit at the edges of what is allowed: share 0 and share 5 of 4, 0 jobs, a number with a
// letter behind it, and a range whose ends are swapped. In "4/3" the 3 is no note value.
INSTANTIATE_TEST_SUITE_P(Arguments, AnalyzeUsage,
    ::testing::Values(UsageCase { "noFiles", { "--analyze" }, "needs at least one file" },
        UsageCase { "signatureNotNoteValue", { "--analyze", "--signature", "4/3", "x.wav" },
            "--signature wants N/D" },
        UsageCase { "rangeReversed", { "--analyze", "--range", "180-70", "x.wav" },
            "--range wants MIN-MAX" },
        UsageCase { "rangeNotNumbers", { "--analyze", "--range", "fast", "x.wav" },
            "--range wants MIN-MAX" },
        UsageCase {
            "unknownOption", { "--analyze", "--fast", "x.wav" }, "unknown option '--fast'" },
        UsageCase { "unknownOptionWithoutAnalysis", { "--bogus" }, "unknown option '--bogus'" },
        UsageCase { "noJobs", { "--analyze", "--jobs", "0", "x.wav" },
            "--jobs wants a whole number of files at once from 1 to 256, not '0'" },
        UsageCase { "jobsNotANumber", { "--analyze", "--jobs", "2x", "x.wav" },
            "--jobs wants a whole number" },
        UsageCase { "shareBeyondTheCount", { "--analyze", "--shard", "5/4", "x.wav" },
            "--shard wants K/N, share K of N from 1/N to N/N, such as 2/4, not '5/4'" },
        UsageCase {
            "shareFromZero", { "--analyze", "--shard", "0/4", "x.wav" }, "--shard wants K/N" },
        UsageCase { "cacheAndNoCache",
            { "--analyze", "--no-cache", "--cache", "c.sqlite", "x.wav" },
            "--no-cache goes with neither --cache nor --rescan" },
        UsageCase { "cacheWithoutName", { "--analyze", "--cache=", "x.wav" },
            "--cache wants a file name" }),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

namespace {

// Runs `script` in sh with the program as $0 and `arguments` as $1...: the way to give the
// program names in bytes that are not UTF-8 (through a glob) or a closed or full stdout.
ProgramRun runInShell(const QString &script, const QStringList &arguments = {},
    const QStringList &runAs = {}, QProcess::ExitStatus *status = nullptr)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), privateCacheHome());
    QProcess process;
    process.setProcessEnvironment(environment);
    // runAs is put in front of sh, as in "setpriv ... sh -c script". The first word of the joined
    // list is the program to start, which is sh itself when runAs is empty.
    const QStringList shell = runAs + QStringList { QStringLiteral("sh"), QStringLiteral("-c") };
    process.start(shell.front(),
        shell.mid(1) + QStringList { script, QStringLiteral(METRILO_PROGRAM) } + arguments);
    ProgramRun run;
    // A run that times out keeps the exitCode of -1 and empty output, as in runProgram, and the
    // QProcess destructor ends the shell.
    if (!process.waitForFinished(120000))
        return run;
    if (status)
        *status = process.exitStatus();
    // The status is that of the shell. A script that begins with exec has put the program in the
    // shell's place, so there it is the program's own.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A sample pack as it comes out of an archive made on a Mac, with a name from a Latin-1
// system, a name holding an escape sequence and links, one of them back to the pack itself.
class SamplePack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = makeTemporaryFolder();
        const fs::path pack = fs::path(folder) / "pack";
        // The folders must exist before the loops are written, since the names below point into
        // them.
        fs::create_directories(pack / "sub");
        fs::create_directories(pack / "__MACOSX");
        const LoopShape loop { 120, 4, 4, 2, 22050, 1, 0, 0 };
        // A hex escape in a string literal takes in as many hex digits as follow it. These two
        // work because the next characters, "." and "[", are none. Byte E9 alone is not valid
        // UTF-8.
        for (const char *name : { "good.wav", "caf\xE9.wav", "esc\x1B[31mred.wav", "sub/b.wav",
                 ".hidden.wav", "__MACOSX/c.wav" })
            writeLoop((pack / name).string(), loop);
        // The length is passed because the content begins with a zero byte, at which a plain C
        // string would already be over: 4 bytes and the 4 letters make 8.
        std::ofstream((pack / "._good.wav").string()) << std::string("\0\5\26\7junk", 8);
        std::ofstream((pack / ".DS_Store").string()) << "Bud1";
        std::ofstream((pack / "__MACOSX" / "._good.wav").string()) << "junk";
        // "again" points to the folder it lies in, so a walk that followed it blindly would go
        // down without end. "alias" is a second way to "sub" and would list b.wav twice.
        fs::create_directory_symlink(".", pack / "again");
        fs::create_directory_symlink("sub", pack / "alias");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static QString pack() { return QString::fromStdString(folder + "/pack"); }

    static std::string folder;
};
std::string SamplePack::folder;

} // namespace

TEST_F(SamplePack, debrisIsPassedOverAndEveryNameIsShownSafely)
{
    const ProgramRun run = runInShell(QStringLiteral("exec \"$0\" --analyze \"$1\""), { pack() });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    // Each line is cut at its first double space, where the columns after the name begin. A name
    // that is unsafe to print is shown in shell quoting that can be pasted back: octal 351 is byte
    // E9 and octal 033 is the escape byte 1B. The hidden file and the contents of __MACOSX are
    // missing from the expected names.
    QStringList names;
    for (const QString &line : run.out.split('\n', Qt::SkipEmptyParts))
        names << line.left(line.indexOf(QStringLiteral("  ")));
    // Sorted by bytes; the link to the pack and the link beside "sub" lead nowhere new.
    EXPECT_EQ(names,
        QStringList(
            { "'" + pack() + "/caf'$'\\351''.wav'", "'" + pack() + "/esc'$'\\033''[31mred.wav'",
                pack() + "/good.wav", pack() + "/sub/b.wav" }))
        << run.out.toStdString();
    // Holds for the whole output and not just for the names: a raw escape byte would let a file
    // name recolour or rewrite the user's terminal.
    EXPECT_FALSE(run.out.contains(QChar(0x1B)));
}

TEST_F(SamplePack, jsonGivesTextNamesAndTheBytesOfOthers)
{
    const ProgramRun run
        = runInShell(QStringLiteral("exec \"$0\" --analyze --json \"$1\""), { pack() });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    // "file_bytes" is the base64 of the whole path in its raw bytes, so the expected value is
    // built from bytes and does not pass through a QString, which could not hold the lone E9.
    const QByteArray latin1 = QFile::encodeName(pack()) + "/caf\xE9.wav";
    // JSON has to be valid Unicode, so the bad byte becomes U+FFFD in "file", and "file_bytes"
    // keeps the way back to the real name.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\"file\":\"%1/caf\uFFFD.wav\","
                                                   "\"file_bytes\":\"%2\",\"seconds\":")
                                        .arg(pack(), QString::fromLatin1(latin1.toBase64()))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("{\"file\":\"%1/esc\\u001b[31mred.wav\",\"seconds\":").arg(pack())))
        << lines[1].toStdString();
    EXPECT_FALSE(run.out.contains(QChar(0x1B)));
}

// Named on the command line by its bytes (the shell's glob), the Latin-1 file is found.
TEST_F(SamplePack, latin1NameGivenDirectlyIsAnalysed)
{
    // The pattern stands unquoted in the script so that sh expands it to the file's real bytes.
    // Passed as a QString argument, the name would be encoded as UTF-8 and would not match.
    const ProgramRun run
        = runInShell(QStringLiteral("cd \"$1\" && exec \"$0\" --analyze caf*.wav"), { pack() });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("'caf'$'\\351''.wav'  ")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("120.000 BPM"))) << run.out.toStdString();
}

// As a plain user: a file and a folder the user may not read are each named with the reason,
// the readable file is analysed, and the run fails. Root reads everything, so the test runs
// the program as "nobody" when it runs as root.
TEST(AnalyzeUnreadable, everyUnreadablePlaceIsNamedAndTheRunFails)
{
    const std::string folder = makeTemporaryFolder();
    const fs::path set = fs::path(folder) / "set";
    fs::create_directories(set / "closed");
    const LoopShape loop { 120, 4, 4, 2, 22050, 1, 0, 0 };
    writeLoop((set / "good.wav").string(), loop);
    writeLoop((set / "locked.wav").string(), loop);
    // Must be written before the folder is closed below, since a plain user could not create it
    // afterwards.
    writeLoop((set / "closed" / "c.wav").string(), loop);
    // The temporary folder is opened to others so that the changed user can reach "set" inside it.
    // Otherwise the run would fail at the way there and not at the two places under test.
    fs::permissions(folder,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(set / "locked.wav", fs::perms::none);
    fs::permissions(set / "closed", fs::perms::none);

    QStringList runAs;
    // Group and supplementary groups are dropped along with the user, because a group kept from
    // root could still grant access.
    if (::geteuid() == 0)
        runAs = { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups") };
    const QString setPath = QString::fromStdString(set.string());
    const ProgramRun run
        = runInShell(QStringLiteral("exec \"$0\" --analyze \"$1\""), { setPath }, runAs);
    // Done before the checks, so that a failed or skipped test leaves nothing behind. The folder
    // must be opened again first, or a plain user could not remove the file in it.
    fs::permissions(set / "closed", fs::perms::owner_all);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // 126 and 127 are the shell's statuses for a command that cannot be run or is not found, as
    // when the build lies where the plain user may not go. That says nothing about the analysis,
    // so the test is skipped.
    if (run.exitCode == 126 || run.exitCode == 127 || run.err.contains("setpriv"))
        GTEST_SKIP() << "the program cannot be run as a plain user here: " << run.err.toStdString();

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith(setPath + "/good.wav  ")) << run.out.toStdString();
    const QStringList errors = run.err.split('\n', Qt::SkipEmptyParts);
    // The closed folder is named once and c.wav inside it not at all, as the walk cannot see it.
    // The order is that of the sorted paths.
    EXPECT_EQ(errors,
        QStringList({ "metrilo: " + setPath + "/closed: permission is denied",
            "metrilo: " + setPath + "/locked.wav: permission is denied" }))
        << run.err.toStdString();
}

// The redirection is shell syntax that the test puts into the script's text. Passed as an argument
// it would reach the program as a file name.
struct WriteFailureCase
{
    const char *name;
    const char *redirection;
    const char *reason;
};

void PrintTo(const WriteFailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class AnalyzeOutput : public AnalyzeCommand, public ::testing::WithParamInterface<WriteFailureCase>
{
};

// An output that cannot be written is a failure, with its cause in our words.
TEST_P(AnalyzeOutput, failedWriteIsReportedWithExitOne)
{
    const WriteFailureCase &c = GetParam();
    // Text and JSON output are both tried. The space after "--json" belongs to the value because
    // the script has none between %1 and the folder.
    for (const char *mode : { "", "--json " }) {
        const ProgramRun run
            = runInShell(QStringLiteral("\"$0\" --analyze %1\"$1\" %2").arg(mode, c.redirection),
                { qpath("set") });
        EXPECT_EQ(run.exitCode, 1) << mode;
        EXPECT_EQ(run.err, QStringLiteral("metrilo: standard output: %1\n").arg(c.reason)) << mode;
    }
}

// Linux's /dev/full accepts an open and fails writes as a full disk does, while ">&-" starts the
// program with no standard output at all.
INSTANTIATE_TEST_SUITE_P(Outputs, AnalyzeOutput,
    ::testing::Values(WriteFailureCase { "fullDevice", ">/dev/full", "the disk is full" },
        WriteFailureCase { "closedStdout", ">&-", "it is closed" }),
    [](const ::testing::TestParamInfo<WriteFailureCase> &info) {
        return std::string(info.param.name);
    });

// One kind of unreadable input. make runs inside the test, as the folder is not known when the
// cases are listed, and it appends to the arguments so that a case can name its file directly or
// through --files-from.
struct FailingFileCase
{
    const char *name;
    // Makes the failing file under `folder` and gives its path and the arguments naming it.
    std::function<QString(const std::string &folder, QStringList &arguments)> make;
    const char *cause;
    // For cases that rest on file modes, which do not keep root from reading.
    bool needsPlainUser;
};

void PrintTo(const FailingFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class FailingFile : public AnalyzeCommand, public ::testing::WithParamInterface<FailingFileCase>
{
};

// Each file that cannot be read gives one line naming the file and the cause in our words; the
// C library's and the decoders' own texts never reach the user.
TEST_P(FailingFile, isOneSentenceNamingTheFileAndTheCause)
{
    const FailingFileCase &c = GetParam();
    if (c.needsPlainUser && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    const std::string where = path(std::string("failing-") + c.name);
    fs::create_directories(where);
    QStringList arguments { QStringLiteral("--analyze") };
    const QString file = c.make(where, arguments);
    const ProgramRun run = runProgram(arguments);
    std::error_code ignored;
    // Access is given back before the removal, first to the folder and then to its entries. This
    // comes ahead of the checks so that a failing case cleans up as well.
    fs::permissions(where, fs::perms::owner_all, ignored);
    for (const auto &entry : fs::directory_iterator(where, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    fs::remove_all(where, ignored);

    EXPECT_EQ(run.exitCode, 1);
    // The whole of stderr is compared, so a second line or a missing final line break fails too.
    EXPECT_EQ(run.err.toStdString(), ("metrilo: " + file + ": " + c.cause + "\n").toStdString());
    // EXPECT goes on after a mismatch above, so this loop then tells which foreign text came
    // through.
    for (const char *raw : { "System error", "No such file or directory", "Permission denied",
             "Is a directory", "unknown format", "Error :", "error:" })
        EXPECT_FALSE(run.err.contains(QLatin1String(raw))) << raw << ": " << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, FailingFile,
    ::testing::Values(FailingFileCase { "missing",
                          [](const std::string &folder, QStringList &arguments) {
                              // Named but never created. The folder around it exists, so it is the
                              // file itself that is missing.
                              const QString file = QString::fromStdString(folder + "/gone.wav");
                              arguments << file;
                              return file;
                          },
                          "the file does not exist", false },
        FailingFileCase { "folderAsList",
            [](const std::string &folder, QStringList &arguments) {
                // The case's own folder serves as the list, so there is nothing to create.
                const QString file = QString::fromStdString(folder);
                arguments << QStringLiteral("--files-from") << file;
                return file;
            },
            "it is a folder, not a file", false },
        FailingFileCase { "missingList",
            [](const std::string &folder, QStringList &arguments) {
                const QString file = QString::fromStdString(folder + "/names.txt");
                arguments << QStringLiteral("--files-from") << file;
                return file;
            },
            "the file does not exist", false },
        FailingFileCase { "noPermission",
            [](const std::string &folder, QStringList &arguments) {
                const std::string name = folder + "/locked.wav";
                writeLoop(name, { 120, 4, 4, 2, 44100, 1, 0, 0 });
                // The loop is written first, as a file without permissions could not be opened for
                // writing.
                fs::permissions(name, fs::perms::none);
                arguments << QString::fromStdString(name);
                return QString::fromStdString(name);
            },
            "permission is denied", true },
        FailingFileCase { "notAudio",
            [](const std::string &folder, QStringList &arguments) {
                const std::string name = folder + "/text.wav";
                // The suffix says WAV and the content is plain text, so the cause has to come from
                // looking into the file.
                std::ofstream(name) << "just some words, no sound at all\n";
                arguments << QString::fromStdString(name);
                return QString::fromStdString(name);
            },
            "not a decodable audio file (it is not a kind of audio file Metrilo can read)", false },
        FailingFileCase { "cutInTheHeader",
            [](const std::string &folder, QStringList &arguments) {
                const std::string name = folder + "/cut.wav";
                const std::string whole = folder + "/whole.wav";
                writeLoop(whole, { 120, 4, 4, 2, 44100, 1, 0, 0 });
                fs::copy_file(whole, name);
                // 20 bytes end inside the WAV header. The kind of file can still be recognised,
                // which is why the cause differs from that of the text file above.
                fs::resize_file(name, 20);
                arguments << QString::fromStdString(name);
                return QString::fromStdString(name);
            },
            "not a decodable audio file (the file is damaged or cut short)", false }),
    [](const ::testing::TestParamInfo<FailingFileCase> &info) {
        return std::string(info.param.name);
    });

// A reader that goes away ends the run as SIGPIPE ends the coreutils: at once and quietly,
// with the status a shell gives a process killed by it.
TEST_F(AnalyzeCommand, closedPipeEndsTheRunQuietly)
{
    // The program's stdout is the pipe, so its status is sent to stderr, and "true" leaves without
    // reading a byte.
    const ProgramRun run = runInShell(
        QStringLiteral("(\"$0\" --analyze \"$1\"; echo $? >&2) | true"), { qpath("set") });
    // This is the status of "true", the last command of the pipeline, and says nothing about the
    // program.
    EXPECT_EQ(run.exitCode, 0);
    // 141 is 128 plus 13, the number of SIGPIPE. As the number is all there is on stderr, the
    // program added no message of its own.
    EXPECT_EQ(run.err, QStringLiteral("141\n"));
}
