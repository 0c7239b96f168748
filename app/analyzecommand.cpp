// SPDX-License-Identifier: MIT
#include "analyzecommand.h"

#include "analysis/loopanalysisclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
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

int usageError(const QString &message)
{
    printLine(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + message);
    return 2;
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

QString noBeatWhy(metrilo::NoBeatReason why)
{
    switch (why) {
    case metrilo::NoBeatReason::Silence:
        return QStringLiteral("silence");
    case metrilo::NoBeatReason::Noise:
        return QStringLiteral("noise without a pulse");
    case metrilo::NoBeatReason::Drone:
        return QStringLiteral("a sustained sound without attacks");
    case metrilo::NoBeatReason::None:
        break;
    }
    return {};
}

// A file's error: the analysis's own, no steady beat, or a length short of the declared one.
QString errorOf(const LoopAnalysisReport &report, const QString &file)
{
    if (!report.error.empty())
        return QString::fromStdString(report.error);
    if (report.truncated)
        return file
            + QStringLiteral(": truncated: the header declares %1 s, %2 s are present")
                  .arg(fixed(report.declaredSeconds, 3), fixed(report.seconds, 3));
    if (!report.tempo.steady())
        return file
            + QStringLiteral(": no steady beat found (%1; length %2 s)")
                  .arg(noBeatWhy(report.tempo.noBeat), fixed(report.seconds, 3));
    return {};
}

// The loop's numbers as the window gives them too: exact from the span's frames when it holds
// whole measures.
metrilo::LoopNumbers numbersOf(
    const LoopAnalysisReport &report, const metrilo::LoopReading &reading, double beats)
{
    return metrilo::LoopNumbersOf(
        reading, report.spanEndFrame - report.spanStartFrame, report.sampleRate, beats);
}

QString alternativesJson(const LoopAnalysisReport &report, const Signature &signature)
{
    QStringList items;
    for (const metrilo::LoopAlternative &alternative : report.tempo.alternatives) {
        const metrilo::LoopNumbers numbers
            = numbersOf(report, alternative.reading, signature.beats());
        items << QStringLiteral("{\"bpm\":%1,\"measures\":%2,\"beat_count\":%3,\"score\":%4,"
                                "\"relation\":%5}")
                     .arg(fixed(static_cast<double>(numbers.bpm), 6))
                     .arg(numbers.measures)
                     .arg(fixed(alternative.reading.beats, 2), fixed(alternative.reading.score, 3),
                         jsonString(
                             QString::fromLatin1(metrilo::RelationName(alternative.relation))));
    }
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString jsonLine(const QString &file, const LoopAnalysisReport &report, const Signature &signature)
{
    const QString error = errorOf(report, file);
    if (!error.isEmpty()) {
        QString line
            = QStringLiteral("{\"file\":%1,\"error\":%2").arg(jsonString(file), jsonString(error));
        if (report.truncated)
            line += QStringLiteral(",\"truncated\":true,\"seconds\":%1,\"declared_seconds\":%2")
                        .arg(fixed(report.seconds, 6), fixed(report.declaredSeconds, 6));
        return line + QLatin1Char('}');
    }
    const metrilo::LoopNumbers numbers = numbersOf(report, report.tempo.best, signature.beats());
    QString line = QStringLiteral("{\"file\":%1,\"seconds\":%2,\"bpm\":%3,\"measures\":%4,"
                                  "\"signature\":%5,\"beats\":%6,\"confidence\":%7,"
                                  "\"whole_measures\":%8,\"beat_count\":%9")
                       .arg(jsonString(file), fixed(report.seconds, 6),
                           fixed(static_cast<double>(numbers.bpm), 6))
                       .arg(numbers.measures)
                       .arg(jsonString(signature.text()), QString::number(signature.beats()),
                           fixed(report.tempo.confidence, 3),
                           numbers.measures > 0 ? QStringLiteral("true") : QStringLiteral("false"),
                           fixed(report.tempo.best.beats, 2));
    if (report.spanStartFrame != 0 || report.spanEndFrame != report.frames)
        line += QStringLiteral(",\"start\":%1,\"end\":%2")
                    .arg(fixed(static_cast<double>(report.spanStartFrame) / report.sampleRate, 6),
                        fixed(static_cast<double>(report.spanEndFrame) / report.sampleRate, 6));
    if (report.excerpt)
        line += QStringLiteral(",\"excerpt\":true");
    return line + QStringLiteral(",\"alternatives\":") + alternativesJson(report, signature)
        + QLatin1Char('}');
}

QString textLine(const QString &file, qsizetype nameWidth, const LoopAnalysisReport &report,
    const Signature &signature)
{
    const metrilo::LoopNumbers numbers = numbersOf(report, report.tempo.best, signature.beats());
    const QString count = numbers.measures > 0
        ? QStringLiteral("%1 x %2").arg(
            QString::number(numbers.measures).rightJustified(3), signature.text())
        : QStringLiteral("%1 beats, not whole measures of %2")
              .arg(fixed(report.tempo.best.beats, 2), signature.text());
    QString line
        = QStringLiteral("%1  %2 s  %3 BPM  %4  confidence %5")
              .arg(file.leftJustified(nameWidth), fixed(report.seconds, 3).rightJustified(10),
                  fixed(static_cast<double>(numbers.bpm), 3).rightJustified(8), count,
                  fixed(report.tempo.confidence, 2));
    if (report.spanStartFrame != 0 || report.spanEndFrame != report.frames)
        line += QStringLiteral("  music %1-%2 s")
                    .arg(fixed(static_cast<double>(report.spanStartFrame) / report.sampleRate, 3),
                        fixed(static_cast<double>(report.spanEndFrame) / report.sampleRate, 3));
    return line;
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

bool asksForAnalysis(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument == "--analyze" || argument == "-analyze")
            return true;
    }
    return false;
}

int runAnalyzeCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loop analysis: the length, exact tempo and "
                                                    "measure count of audio loops."));
    parser.addHelpOption();
    const QCommandLineOption analyze(QStringLiteral("analyze"),
        QStringLiteral("Analyse the loops in the files and folders given."));
    const QCommandLineOption json(
        QStringLiteral("json"), QStringLiteral("Print JSON Lines, one object per file."));
    const QCommandLineOption signatureOption(QStringLiteral("signature"),
        QStringLiteral("Time signature of the loops (default 4/4)."), QStringLiteral("N/D"),
        QStringLiteral("4/4"));
    const QCommandLineOption rangeOption(QStringLiteral("range"),
        QStringLiteral("Preferred tempo range in BPM (default 70-180)."), QStringLiteral("MIN-MAX"),
        QStringLiteral("70-180"));
    parser.addOptions({ analyze, json, signatureOption, rangeOption });
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Audio files or folders."),
        QStringLiteral("FILE|FOLDER..."));
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        printLine(stdout, parser.helpText().trimmed());
        return 0;
    }
    const std::optional<Signature> signature = parseSignature(parser.value(signatureOption));
    if (!signature)
        return usageError(QStringLiteral("--signature wants N/D such as 4/4 or 7/8, not '%1'")
                              .arg(parser.value(signatureOption)));
    LoopAnalysisRequest request;
    request.beatsPerMeasure = signature->beats();
    if (!parseRange(parser.value(rangeOption), request.minBpm, request.maxBpm))
        return usageError(QStringLiteral("--range wants MIN-MAX in BPM such as 70-180, not '%1'")
                              .arg(parser.value(rangeOption)));
    if (parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("--analyze needs at least one file or folder"));

    const QStringList files = collectFiles(parser.positionalArguments());
    if (files.isEmpty())
        return usageError(QStringLiteral("no audio files in the folders given"));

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
        if (parser.isSet(json))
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
