// SPDX-License-Identifier: MIT
#include "looprun.h"

#include "core/filenametext.h"
#include "core/looptags.h"
#include "core/truncationtext.h"
#include "loopfilewalk.h"
#include "outputwriter.h"
#include "platform/loopanalysisclient.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Files that are more than a few get a progress bar on a terminal.
constexpr std::size_t kProgressFromFiles = 5;

std::string_view bytesOf(const QByteArray &bytes)
{
    return { bytes.constData(), static_cast<std::size_t>(bytes.size()) };
}

QString quoted(const QByteArray &nativeName)
{
    return QString::fromStdString(metrilo::QuotedName(bytesOf(nativeName)));
}

void printError(const QByteArray &line)
{
    const QByteArray bytes = QCoreApplication::applicationName().toUtf8() + ": " + line + '\n';
    // A failing stderr has no one left to tell.
    [[maybe_unused]] const ssize_t written
        = ::write(STDERR_FILENO, bytes.constData(), static_cast<std::size_t>(bytes.size()));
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
            // C0 and C1 controls and DEL: a terminal that shows the JSON takes them as
            // commands.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// "file" (and "file_bytes") of a JSON line.
QString jsonName(const QByteArray &nativeName)
{
    QString name = QStringLiteral("\"file\":")
        + jsonString(QString::fromStdString(metrilo::Utf8Text(bytesOf(nativeName))));
    if (!metrilo::IsUtf8(bytesOf(nativeName)))
        name += QStringLiteral(",\"file_bytes\":\"%1\"")
                    .arg(QString::fromLatin1(nativeName.toBase64()));
    return name;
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

// A file's error: the walk's, the analysis's own, a length short of the declared one, or no
// steady beat (and which of silence, noise or drone it was).
QString errorOf(const LoopFileEntry &entry, const LoopAnalysisReport &report)
{
    if (!entry.error.isEmpty())
        return quoted(entry.nativeName) + QStringLiteral(": ")
            + QString::fromLocal8Bit(entry.error);
    if (!report.error.empty())
        return QString::fromStdString(report.error);
    if (report.truncated)
        return quoted(entry.nativeName) + QStringLiteral(": ")
            + QString::fromStdString(
                metrilo::TruncationText(report.declaredSeconds, report.seconds));
    if (!report.tempo.steady())
        return quoted(entry.nativeName)
            + QStringLiteral(": no steady beat found (%1; length %2 s)")
                  .arg(noBeatWhy(report.tempo.noBeat), fixed(report.seconds, 3));
    return {};
}

// A reading's numbers as the window gives them too: exact from the span's frames when the span
// holds whole measures.
metrilo::LoopNumbers numbersOf(
    const LoopAnalysisReport &report, const metrilo::LoopReading &reading, double beats)
{
    return metrilo::LoopNumbersOf(
        reading, report.spanEndFrame - report.spanStartFrame, report.sampleRate, beats);
}

QString alternativesJson(const LoopAnalysisReport &report, const LoopRunOptions &options)
{
    QStringList items;
    for (const metrilo::LoopAlternative &alternative : report.tempo.alternatives) {
        const metrilo::LoopNumbers numbers
            = numbersOf(report, alternative.reading, options.signatureBeats);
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

bool spanDiffers(const LoopAnalysisReport &report)
{
    return report.spanStartFrame != 0 || report.spanEndFrame != report.frames;
}

QString secondsOf(std::int64_t frames, const LoopAnalysisReport &report, int decimals)
{
    return fixed(static_cast<double>(frames) / std::max(1, report.sampleRate), decimals);
}

// Whether the file was read and gave a tempo: a file cut short gives one from what is there,
// and fails the run all the same.
bool hasReading(const LoopFileEntry &entry, const LoopAnalysisReport &report)
{
    return entry.error.isEmpty() && report.error.empty() && report.tempo.steady();
}

QString truncatedJson(const LoopAnalysisReport &report)
{
    return report.truncated ? QStringLiteral(",\"truncated\":true,\"declared_seconds\":%1")
                                  .arg(fixed(report.declaredSeconds, 6))
                            : QString();
}

// The tempo that the file states, how the answer relates to it, and what it stated that was
// not trusted.
QString statedJson(const LoopAnalysisReport &report, double bpm)
{
    QString json;
    if (report.tagBpm > 0)
        json += QStringLiteral(",\"tag_bpm\":%1,\"tag_source\":%2,\"tag_relation\":%3")
                    .arg(fixed(report.tagBpm, 6),
                        jsonString(QString::fromStdString(report.tagSource)),
                        jsonString(QString::fromLatin1(
                            metrilo::TagRelationName(metrilo::TagRelationOf(bpm, report.tagBpm)))));
    if (!report.tagNotes.empty()) {
        QStringList notes;
        for (const std::string &note : report.tagNotes)
            notes << jsonString(QString::fromStdString(note));
        json
            += QStringLiteral(",\"tag_notes\":[") + notes.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return json;
}

// What writing the answer into the file did, or would do.
struct TagWrite
{
    bool tried = false;
    TempoWriteReport report;
};

TagWrite writeAnswer(
    const LoopFileEntry &entry, const LoopAnalysisReport &report, const LoopRunOptions &options)
{
    TagWrite write;
    if (!options.writeTags || !hasReading(entry, report) || report.truncated)
        return write;
    const metrilo::LoopNumbers numbers
        = numbersOf(report, report.tempo.best, options.signatureBeats);
    TempoWriteRequest request;
    request.bpm = static_cast<double>(numbers.bpm);
    request.beats = report.tempo.best.beats;
    request.numerator = options.numerator;
    request.denominator = options.denominator;
    request.touch = options.touch;
    request.dryRun = options.dryRun;
    write.tried = true;
    write.report = LoopAnalysisClient::writeTempo(entry.nativeName, request);
    return write;
}

QString writtenJson(const TagWrite &write, const LoopRunOptions &options)
{
    if (!write.tried)
        return {};
    if (!write.report.error.empty())
        return QStringLiteral(",\"write_error\":")
            + jsonString(QString::fromStdString(write.report.error));
    return (options.dryRun ? QStringLiteral(",\"would_write\":") : QStringLiteral(",\"written\":"))
        + jsonString(QString::fromStdString(write.report.written));
}

QString jsonLine(const LoopFileEntry &entry, const LoopAnalysisReport &report,
    const LoopRunOptions &options, const TagWrite &write = {})
{
    const QString error = errorOf(entry, report);
    if (!hasReading(entry, report)) {
        QString line
            = QStringLiteral("{%1,\"error\":%2").arg(jsonName(entry.nativeName), jsonString(error));
        if (report.truncated)
            line += QStringLiteral(",\"seconds\":%1").arg(fixed(report.seconds, 6))
                + truncatedJson(report);
        return line + QLatin1Char('}');
    }
    const metrilo::LoopNumbers numbers
        = numbersOf(report, report.tempo.best, options.signatureBeats);
    QString line
        = QStringLiteral("{%1,\"seconds\":%2,\"bpm\":%3,\"measures\":%4,"
                         "\"signature\":%5,\"beats\":%6,\"confidence\":%7,"
                         "\"whole_measures\":%8,\"beat_count\":%9")
              .arg(jsonName(entry.nativeName), fixed(report.seconds, 6),
                  fixed(static_cast<double>(numbers.bpm), 6))
              .arg(numbers.measures)
              .arg(jsonString(options.signatureText), QString::number(options.signatureBeats),
                  fixed(report.tempo.confidence, 3),
                  numbers.measures > 0 ? QStringLiteral("true") : QStringLiteral("false"),
                  fixed(report.tempo.best.beats, 2));
    if (spanDiffers(report))
        line += QStringLiteral(",\"start\":%1,\"end\":%2")
                    .arg(secondsOf(report.spanStartFrame, report, 6),
                        secondsOf(report.spanEndFrame, report, 6));
    if (report.excerpt)
        line += QStringLiteral(",\"excerpt\":true");
    line += QStringLiteral(",\"alternatives\":") + alternativesJson(report, options);
    line += statedJson(report, static_cast<double>(numbers.bpm)) + writtenJson(write, options);
    if (report.truncated)
        line += truncatedJson(report) + QStringLiteral(",\"error\":") + jsonString(error);
    return line + QLatin1Char('}');
}

QString textLine(const QString &name, qsizetype nameWidth, const LoopAnalysisReport &report,
    const LoopRunOptions &options)
{
    const metrilo::LoopNumbers numbers
        = numbersOf(report, report.tempo.best, options.signatureBeats);
    const QString count = numbers.measures > 0
        ? QStringLiteral("%1 x %2").arg(
            QString::number(numbers.measures).rightJustified(3), options.signatureText)
        : QStringLiteral("%1 beats, not whole measures of %2")
              .arg(fixed(report.tempo.best.beats, 2), options.signatureText);
    QString line
        = QStringLiteral("%1  %2 s  %3 BPM  %4  confidence %5")
              .arg(name.leftJustified(nameWidth), fixed(report.seconds, 3).rightJustified(10),
                  fixed(static_cast<double>(numbers.bpm), 3).rightJustified(8), count,
                  fixed(report.tempo.confidence, 2));
    if (spanDiffers(report))
        line += QStringLiteral("  music %1-%2 s")
                    .arg(secondsOf(report.spanStartFrame, report, 3),
                        secondsOf(report.spanEndFrame, report, 3));
    if (report.tagBpm > 0)
        line += QStringLiteral("  file states %1 BPM (%2)")
                    .arg(fixed(report.tagBpm, 3),
                        QString::fromLatin1(metrilo::TagRelationName(metrilo::TagRelationOf(
                            static_cast<double>(numbers.bpm), report.tagBpm))));
    return line;
}

void drawProgress(std::size_t done, std::size_t total)
{
    constexpr std::size_t width = 30;
    const std::size_t filled = done * width / std::max<std::size_t>(total, 1);
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
        std::string(width - filled, ' ').c_str(), done, total);
    if (done == total)
        std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace

int runLoopAnalysis(const std::vector<QByteArray> &arguments, const LoopRunOptions &options)
{
    OutputWriter output;
    const std::vector<LoopFileEntry> files = collectLoopFiles(arguments);
    if (files.empty()) {
        printError("no audio files in the folders given");
        return 1;
    }

    // Every core takes the next file; the lines come out in the order given, each as soon as it
    // and all before it are done. A failed output stops them all.
    std::vector<std::optional<LoopAnalysisReport>> reports(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> stop { false };
    LoopAnalysisRequest request = options.request;
    request.cancel = &stop;
    const auto workers = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(QThread::idealThreadCount(), 1)), 1, files.size());
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < files.size() && !stop; i = next++) {
                LoopAnalysisReport report;
                if (files[i].error.isEmpty())
                    report = LoopAnalysisClient::analyze(files[i].nativeName, request);
                const std::lock_guard lock(mutex);
                reports[i] = std::move(report);
                ready.notify_one();
            }
        });
    }

    const bool progress = isatty(STDERR_FILENO) && files.size() >= kProgressFromFiles;
    std::vector<QString> names;
    names.reserve(files.size());
    qsizetype nameWidth = 0;
    for (const LoopFileEntry &file : files) {
        names.push_back(quoted(file.nativeName));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    bool anyFailed = false;
    for (std::size_t i = 0; i < files.size() && !output.failed(); ++i) {
        LoopAnalysisReport report;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return reports[i].has_value(); });
            report = std::move(*reports[i]);
        }
        if (progress)
            std::fputs("\r\033[K", stderr);
        const QString error = errorOf(files[i], report);
        anyFailed = anyFailed || !error.isEmpty();
        const TagWrite write = writeAnswer(files[i], report, options);
        const QString writeError = write.report.error.empty()
            ? QString()
            : names[i] + QStringLiteral(": ") + QString::fromStdString(write.report.error);
        anyFailed = anyFailed || !writeError.isEmpty();
        if (options.json) {
            output.writeLine(jsonLine(files[i], report, options, write).toUtf8());
        } else {
            if (hasReading(files[i], report))
                output.writeLine(textLine(names[i], nameWidth, report, options).toUtf8());
            if (write.tried && writeError.isEmpty())
                output.writeLine((names[i]
                    + (options.dryRun ? QStringLiteral(": would write ")
                                      : QStringLiteral(": wrote "))
                    + QString::fromStdString(write.report.written))
                                     .toUtf8());
            if (!error.isEmpty())
                printError(error.toUtf8());
        }
        if (!writeError.isEmpty())
            printError(writeError.toUtf8());
        if (progress)
            drawProgress(i + 1, files.size());
    }
    stop = output.failed();
    for (std::thread &thread : threads)
        thread.join();
    if (output.failed()) {
        printError(output.errorMessage());
        return 1;
    }
    return anyFailed ? 1 : 0;
}
