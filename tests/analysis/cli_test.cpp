// SPDX-License-Identifier: MIT
// The command line's loop analysis, run as a user runs it: the built program on generated files,
// without any display.
#include "loopfixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess process;
    process.setProcessEnvironment(environment);
    QProcess feederProcess;
    if (!feeder.isEmpty()) {
        feederProcess.setStandardOutputProcess(&process);
        feederProcess.start(feeder.front(), feeder.mid(1));
    }
    process.start(QStringLiteral(METRILO_PROGRAM), arguments);
    ProgramRun run;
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

class AnalyzeCommand : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = makeTemporaryFolder();
        fs::create_directories(fs::path(folder) / "set" / "inner");
        writeLoop(path("set/a140.wav"), { 140, 4, 4, 4, 44100, 2, 0, 0 });
        writeLoop(path("set/inner/b93.flac"),
            { 93.27, 4, 4, 2, 48000, 2, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 });
        std::ofstream(path("set/notes.txt")) << "not a loop\n";
        writeLoop(path("seven.wav"), { 120, 7, 8, 4, 44100, 1, 0, 0 });
        std::ofstream(path("broken.wav")) << "RIFF but nothing more";
        writeSilence(path("quiet.wav"), 4, 44100);
        fs::create_directories(fs::path(folder) / "listed");
        writeLoop(path("listed/a b.wav"), { 140, 4, 4, 4, 44100, 2, 0, 0 });
        writeLoop(path("listed/c.flac"),
            { 93.27, 4, 4, 2, 48000, 2, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 });
        fs::create_directories(fs::path(folder) / "listed0");
        writeLoop(path("listed0/line\nbreak.wav"), { 120, 4, 4, 2, 44100, 1, 0, 0 });
        writeLoop(path("listed0/d.wav"), { 100, 4, 4, 2, 44100, 1, 0, 0 });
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

TEST_F(AnalyzeCommand, printsOneAlignedLinePerFileOfAWalkedFolder)
{
    const ProgramRun run = runProgram({ "--analyze", qpath("set") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    // Sorted by path: the loop in the folder first, then the one in its subfolder.
    EXPECT_TRUE(lines[0].startsWith(qpath("set/a140.wav"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("6.857 s")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("140.000 BPM")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("4 x 4/4")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(qpath("set/inner/b93.flac")));
    EXPECT_TRUE(lines[1].contains("93.270 BPM")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("2 x 4/4")) << lines[1].toStdString();
    // Aligned: the columns after the names start at the same place.
    EXPECT_EQ(lines[0].indexOf(" s "), lines[1].indexOf(" s "));
    EXPECT_EQ(run.err, QString());
}

TEST_F(AnalyzeCommand, jsonLinesInInputOrderWithErrorsAndExitOne)
{
    const ProgramRun run = runProgram({ "--analyze", "--json", "--signature", "7/8",
        qpath("seven.wav"), qpath("broken.wav"), qpath("quiet.wav") });
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    const QString seven = qpath("seven.wav");
    EXPECT_EQ(lines[0],
        QStringLiteral("{\"file\":\"%1\",\"seconds\":7.000000,\"bpm\":120.000000,\"measures\":4,"
                       "\"signature\":\"7/8\",\"beats\":3.5,\"confidence\":")
                .arg(seven)
            + lines[0].mid(lines[0].lastIndexOf(':') + 1));
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("{\"file\":\"%1\",\"error\":\"%1: ").arg(qpath("broken.wav"))))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("no steady beat")) << lines[2].toStdString();
    EXPECT_FALSE(lines[2].contains("\"bpm\""));
}

TEST_F(AnalyzeCommand, rangeMovesTheMeasureCount)
{
    const ProgramRun run = runProgram({ "--analyze", "--range", "50-100", qpath("set/a140.wav") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("70.000 BPM")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("2 x 4/4")) << run.out.toStdString();
}

TEST_F(AnalyzeCommand, failedFileInTextModeIsOneStderrLine)
{
    const ProgramRun run = runProgram({ "--analyze", qpath("broken.wav"), qpath("set/a140.wav") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("metrilo: " + qpath("broken.wav") + ": "));
    EXPECT_EQ(run.out.count('\n'), 1);
}

struct ListCase
{
    const char *name;
    const char *folder;
    QStringList findArguments; // after the folder
    QStringList listArguments; // after --analyze --json --files-from -
    QStringList expectedFiles; // as JSON writes them, folder relative
};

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
    ASSERT_EQ(lines.size(), listCase.expectedFiles.size()) << run.out.toStdString();
    for (const QString &file : listCase.expectedFiles) {
        const QString name = qpath(listCase.folder) + QLatin1Char('/') + file;
        EXPECT_EQ(lines.filter(QStringLiteral("{\"file\":\"%1\",").arg(name)).size(), 1)
            << name.toStdString() << "\n"
            << run.out.toStdString();
    }
    EXPECT_FALSE(run.out.contains("\"error\"")) << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Find, AnalyzeList,
    ::testing::Values(
        ListCase { "oneNameALine", "listed", { "-type", "f" }, {}, { "a b.wav", "c.flac" } },
        ListCase { "nulSeparated", "listed0", { "-type", "f", "-print0" }, { "-0" },
            { "line\\nbreak.wav", "d.wav" } }),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

TEST_F(AnalyzeCommand, missingListIsAFileFailure)
{
    const ProgramRun run
        = runProgram({ "--analyze", "--files-from", qpath("no such list"), qpath("seven.wav") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "metrilo: " + qpath("no such list") + ": No such file or directory\n");
    EXPECT_EQ(run.out, QString());
}

struct UsageCase
{
    const char *name;
    QStringList arguments;
    const char *message;
};

class AnalyzeUsage : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(AnalyzeUsage, isExitTwoWithOneLineAndAHint)
{
    const ProgramRun run = runProgram(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    const QStringList lines = run.err.split('\n');
    ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("metrilo: ")) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains(GetParam().message)) << run.err.toStdString();
    EXPECT_EQ(lines[1], "Try 'metrilo --help'.");
    EXPECT_EQ(run.out, QString());
}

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
        UsageCase { "unknownOptionWithoutAnalysis", { "--bogus" }, "unknown option '--bogus'" }),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });
