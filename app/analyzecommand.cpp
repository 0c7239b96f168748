// SPDX-License-Identifier: MIT
#include "analyzecommand.h"

#include "analysis/loopanalysisclient.h"
#include "commandline.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Files that are more than a few get a progress bar on a terminal.
constexpr qsizetype kProgressFromFiles = 5;

struct Signature
{
    int numerator = 4;
    int denominator = 4;
    double beats() const { return numerator * 4.0 / denominator; }
    QString text() const { return QStringLiteral("%1/%2").arg(numerator).arg(denominator); }
};

std::optional<Signature> parseSignature(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okN = false;
    bool okD = false;
    const int n = parts[0].toInt(&okN);
    const int d = parts[1].toInt(&okD);
    // A denominator is a note value: a power of two.
    if (!okN || !okD || n < 1 || n > 64 || d < 1 || d > 64 || (d & (d - 1)) != 0)
        return std::nullopt;
    return Signature { n, d };
}

bool parseRange(const QString &text, double &low, double &high)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'), 1);
    if (dash < 0)
        return false;
    bool okLow = false;
    bool okHigh = false;
    low = text.left(dash).toDouble(&okLow);
    high = text.mid(dash + 1).toDouble(&okHigh);
    return okLow && okHigh && low > 0 && high >= low && high <= 10000;
}

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

// The files to analyse: files as given, folders walked (sorted) for the supported extensions.
QStringList collectFiles(const QStringList &arguments)
{
    QStringList files;
    for (const QString &argument : arguments) {
        if (!QFileInfo(argument).isDir()) {
            files << argument;
            continue;
        }
        QStringList found;
        QDirIterator it(
            argument, QDir::Files | QDir::Readable | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (LoopAnalysisClient::hasLoopExtension(file))
                found << file;
        }
        found.sort();
        files << found;
    }
    return files;
}

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A file's error: the analysis's own, or no steady beat.
QString errorOf(const LoopAnalysisReport &report, const QString &file)
{
    if (!report.error.empty())
        return QString::fromStdString(report.error);
    if (!report.fit.steady)
        return file
            + QStringLiteral(": no steady beat found (length %1 s)").arg(fixed(report.seconds, 3));
    return {};
}

QString jsonLine(const QString &file, const LoopAnalysisReport &report, const Signature &signature)
{
    const QString error = errorOf(report, file);
    if (!error.isEmpty())
        return QStringLiteral("{\"file\":%1,\"error\":%2}")
            .arg(jsonString(file), jsonString(error));
    return QStringLiteral("{\"file\":%1,\"seconds\":%2,\"bpm\":%3,\"measures\":%4,"
                          "\"signature\":%5,\"beats\":%6,\"confidence\":%7}")
        .arg(jsonString(file), fixed(report.seconds, 6), fixed(report.fit.best.bpm, 6))
        .arg(report.fit.best.measures)
        .arg(jsonString(signature.text()), QString::number(signature.beats()),
            fixed(report.fit.confidence, 3));
}

QString textLine(const QString &file, qsizetype nameWidth, const LoopAnalysisReport &report,
    const Signature &signature)
{
    return QStringLiteral("%1  %2 s  %3 BPM  %4 x %5  confidence %6")
        .arg(file.leftJustified(nameWidth), fixed(report.seconds, 3).rightJustified(10),
            fixed(report.fit.best.bpm, 3).rightJustified(8),
            QString::number(report.fit.best.measures).rightJustified(3), signature.text(),
            fixed(report.fit.confidence, 2));
}

void drawProgress(qsizetype done, qsizetype total)
{
    constexpr int width = 30;
    const auto filled = static_cast<int>(done * width / std::max<qsizetype>(total, 1));
    std::fprintf(stderr, "\r[%s%s] %lld/%lld",
        std::string(static_cast<std::size_t>(filled), '#').c_str(),
        std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
        static_cast<long long>(done), static_cast<long long>(total));
    if (done == total)
        std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace

std::string analyzeUsageError(const CommandLine &commandLine)
{
    const std::string signature = commandLine.value("signature", "4/4");
    if (!parseSignature(QString::fromStdString(signature)))
        return "--signature wants N/D such as 4/4 or 7/8, not '" + signature + "'";
    const std::string range = commandLine.value("range", "70-180");
    double low = 0;
    double high = 0;
    if (!parseRange(QString::fromStdString(range), low, high))
        return "--range wants MIN-MAX in BPM such as 70-180, not '" + range + "'";
    if (commandLine.isSet("0") && !commandLine.isSet("files-from"))
        return "-0 works only with --files-from";
    if (commandLine.operands.empty() && !commandLine.isSet("files-from"))
        return "--analyze needs at least one file or folder";
    return {};
}

int runAnalyzeCommand(const CommandLine &commandLine)
{
    const std::optional<Signature> signature
        = parseSignature(QString::fromStdString(commandLine.value("signature", "4/4")));
    LoopAnalysisRequest request;
    request.beatsPerMeasure = signature->beats();
    parseRange(QString::fromStdString(commandLine.value("range", "70-180")), request.minBpm,
        request.maxBpm);
    const bool json = commandLine.isSet("json");

    std::vector<std::string> names = commandLine.operands;
    if (commandLine.isSet("files-from")) {
        const std::string error
            = readNameList(commandLine.value("files-from"), commandLine.isSet("0"), names);
        if (!error.empty())
            return reportFailure(error);
        if (names.empty())
            return reportFailure("no file or folder named in " + commandLine.value("files-from"));
    }
    QStringList arguments;
    for (const std::string &name : names)
        arguments << QFile::decodeName(QByteArray::fromStdString(name));

    const QStringList files = collectFiles(arguments);
    if (files.isEmpty())
        return reportFailure("no audio files in the folders given");

    // Every core takes the next file; the lines come out in the order given, each as soon as it
    // and all before it are done.
    std::vector<std::optional<LoopAnalysisReport>> reports(static_cast<std::size_t>(files.size()));
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<qsizetype> next { 0 };
    const int workers
        = static_cast<int>(std::clamp<qsizetype>(QThread::idealThreadCount(), 1, files.size()));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (qsizetype i = next++; i < files.size(); i = next++) {
                LoopAnalysisReport report = LoopAnalysisClient::analyze(files[i], request);
                const std::lock_guard lock(mutex);
                reports[static_cast<std::size_t>(i)] = std::move(report);
                ready.notify_one();
            }
        });
    }

    const bool progress = isatty(STDERR_FILENO) && files.size() >= kProgressFromFiles;
    qsizetype nameWidth = 0;
    for (const QString &file : files)
        nameWidth = std::max(nameWidth, file.size());
    bool anyFailed = false;
    for (qsizetype i = 0; i < files.size(); ++i) {
        LoopAnalysisReport report;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return reports[static_cast<std::size_t>(i)].has_value(); });
            report = std::move(*reports[static_cast<std::size_t>(i)]);
        }
        if (progress)
            std::fputs("\r\033[K", stderr);
        const QString error = errorOf(report, files[i]);
        anyFailed = anyFailed || !error.isEmpty();
        if (json)
            printLine(stdout, jsonLine(files[i], report, *signature));
        else if (!error.isEmpty())
            printLine(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + error);
        else
            printLine(stdout, textLine(files[i], nameWidth, report, *signature));
        std::fflush(stdout);
        if (progress)
            drawProgress(i + 1, files.size());
    }
    for (std::thread &thread : threads)
        thread.join();
    return anyFailed ? 1 : 0;
}
