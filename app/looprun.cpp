// SPDX-License-Identifier: MIT
#include "looprun.h"

#include "commandmode.h"
#include "core/atomicfile.h"
#include "core/filenametext.h"
#include "core/looptags.h"
#include "core/truncationtext.h"
#include "library/fileidentity.h"
#include "library/namelistreader.h"
#include "library/reportrecord.h"
#include "library/resultcache.h"
#include "loopfilewalk.h"
#include "outputwriter.h"
#include "platform/loopanalysisclient.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs of more than a few files get a progress bar on a terminal.
constexpr std::size_t kProgressFromFiles = 5;
// How often the progress bar is redrawn at most, and at least while a file takes long.
constexpr std::chrono::milliseconds kProgressInterval { 200 };
// Files in flight (named and not yet printed) for each job: enough that a job never waits for
// a name while a slow file holds back the printing of those after it, and few enough that
// memory stays the same for any number of files.
constexpr std::size_t kFilesInFlightPerJob = 16;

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

// A file's error: the walk's, the analysis's own, or a length short of the declared one.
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
    return {};
}

// A file that was read and has no steady beat: an answer, not a failure.
bool hasNoBeat(const LoopFileEntry &entry, const LoopAnalysisReport &report)
{
    return entry.error.isEmpty() && report.error.empty() && !report.truncated
        && !report.tempo.steady();
}

QString noBeatText(const LoopAnalysisReport &report)
{
    return QStringLiteral("no steady beat found (%1)").arg(noBeatWhy(report.tempo.noBeat));
}

QString noBeatName(metrilo::NoBeatReason why)
{
    switch (why) {
    case metrilo::NoBeatReason::Silence:
        return QStringLiteral("silence");
    case metrilo::NoBeatReason::Noise:
        return QStringLiteral("noise");
    case metrilo::NoBeatReason::Drone:
        return QStringLiteral("drone");
    case metrilo::NoBeatReason::None:
        break;
    }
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
    if (hasNoBeat(entry, report))
        return QStringLiteral("{%1,\"seconds\":%2,\"no_beat\":%3,\"reason\":%4}")
            .arg(jsonName(entry.nativeName), fixed(report.seconds, 6),
                jsonString(noBeatName(report.tempo.noBeat)), jsonString(noBeatText(report)));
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
    if (!report.tempo.steady())
        return QStringLiteral("%1  %2 s  %3")
            .arg(name.leftJustified(nameWidth), fixed(report.seconds, 3).rightJustified(10),
                noBeatText(report));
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

// Where the names come from, in turn: the command line's, then the list's; each walked.
struct NameSource
{
    std::vector<QByteArray> arguments;
    std::string list; // "" none, "-" standard input
    int listFd = -1; // opened already, or -1: opened by the producer (a FIFO may wait for its
                     // writer, and must not hold back the names before it)
    bool nulSeparated = false;
};

// The state that the producer, the jobs and the printer share, guarded by `mutex`. Held by a
// shared pointer: a producer blocked on a list that never ends is left behind when the output
// fails, and must find its state still there.
struct RunState
{
    std::mutex mutex;
    std::condition_variable changed;
    // Files named and not yet printed, by their place in the input.
    std::map<std::size_t, std::pair<LoopFileEntry, std::optional<LoopAnalysisReport>>> files;
    std::size_t capacity = 64; // at most this many in `files`
    std::size_t named = 0; // files handed on so far (the next one's place)
    std::size_t taken = 0; // files taken by a job so far
    bool argumentsWalked = false; // the command line's names are all in `files` or printed
    bool producing = true; // names may still come
    bool anyName = false; // something was named (before the share was taken)
    qsizetype nameWidth = 0; // the longest shown name so far
    std::string listError; // why the list could not be read to its end
    std::atomic<bool> stop { false };
};

// Reads the names (and walks them) into the run's state, waiting while it is full.
void produce(
    const std::shared_ptr<RunState> &state, NameSource source, std::optional<metrilo::Shard> shard)
{
    const auto hand = [&](LoopFileEntry entry) {
        const std::string_view bytes = bytesOf(entry.nativeName);
        {
            const std::lock_guard lock(state->mutex);
            state->anyName = true;
        }
        if (shard && !metrilo::InShard(bytes, *shard))
            return !state->stop;
        const qsizetype width = quoted(entry.nativeName).size();
        std::unique_lock lock(state->mutex);
        state->changed.wait(
            lock, [&] { return state->stop || state->files.size() < state->capacity; });
        if (state->stop)
            return false;
        state->nameWidth = std::max(state->nameWidth, width);
        state->files.emplace(state->named++, std::make_pair(std::move(entry), std::nullopt));
        state->changed.notify_all();
        return true;
    };
    const auto finish = [&](std::string listError) {
        const std::lock_guard lock(state->mutex);
        state->argumentsWalked = true;
        state->producing = false;
        state->listError = std::move(listError);
        state->changed.notify_all();
    };
    for (const QByteArray &argument : source.arguments) {
        if (!walkLoopFiles(argument, hand))
            return finish({});
    }
    {
        const std::lock_guard lock(state->mutex);
        state->argumentsWalked = true;
        state->changed.notify_all();
    }
    if (source.list.empty())
        return finish({});
    const std::string listName = source.list == "-" ? "standard input" : source.list;
    int fd = source.listFd;
    if (fd < 0) {
        fd = ::open(source.list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return finish(listName + ": " + metrilo::SystemReadErrorText(errno));
    }
    metrilo::NameListReader reader(fd, source.nulSeparated);
    std::string name;
    std::string error;
    for (;;) {
        const metrilo::NameListReader::Status status = reader.next(name);
        if (status == metrilo::NameListReader::Status::Error)
            error = listName + ": " + reader.error();
        if (status != metrilo::NameListReader::Status::Name)
            break;
        if (!walkLoopFiles(QByteArray::fromStdString(name), hand))
            break;
    }
    if (fd != STDIN_FILENO)
        ::close(fd);
    finish(std::move(error));
}

// The result cache as a run uses it: the analyser's and the request's part of the key, and
// the lookup and the store around an analysis.
class RunCache
{
public:
    RunCache(const LoopRunOptions &options)
        : m_request(metrilo::RequestKey(options.request))
        , m_rescan(options.rescan)
    {
        if (options.cachePath.empty())
            return;
        // The analyser: this build of the module (any change of its code is a new analyser)
        // and the layout of the answer.
        const QString module = LoopAnalysisClient::moduleFile();
        const std::optional<std::uint64_t> moduleHash = module.isEmpty()
            ? std::nullopt
            : metrilo::HashWholeFile(QFile::encodeName(module).constData());
        if (!moduleHash)
            return; // every analysis says what is wrong with the module
        char key[96];
        std::snprintf(key, sizeof key, "interface %d, record %d, module %016llx",
            kLoopAnalysisInterfaceVersion, metrilo::kReportRecordVersion,
            static_cast<unsigned long long>(*moduleHash));
        m_analyser = key;
        m_cache = metrilo::ResultCache::open(
            options.cachePath,
            [](const std::string &notice) { printError(QByteArray::fromStdString(notice)); },
            options.cacheNamed);
    }

    LoopAnalysisReport analyze(const QByteArray &nativeName, const LoopAnalysisRequest &request)
    {
        std::optional<metrilo::FileIdentity> identity;
        if (m_cache) {
            identity = metrilo::IdentifyFile(nativeName.constData());
            if (identity && !m_rescan) {
                if (const std::optional<std::string> record
                    = m_cache->find(*identity, m_analyser, m_request)) {
                    if (std::optional<LoopAnalysisReport> report = metrilo::DecodeReport(*record))
                        return std::move(*report);
                }
            }
        }
        LoopAnalysisReport report = LoopAnalysisClient::analyze(nativeName, request);
        // Only what the file itself answers is kept: not a failure that may pass (a module
        // missing, a file being written), not a cancelled analysis, not a file that changed
        // while it was read.
        if (identity && report.error.empty() && !report.cancelled
            && metrilo::StillSameFile(nativeName.constData(), *identity))
            m_cache->store(*identity, bytesOf(nativeName), m_analyser, m_request,
                metrilo::EncodeReport(report));
        return report;
    }

private:
    std::string m_request;
    std::string m_analyser;
    bool m_rescan;
    std::unique_ptr<metrilo::ResultCache> m_cache;
};

// Takes the next named file, analyses it and puts its report beside it, until no name comes.
void analyzeFiles(RunState &state, RunCache &cache, const LoopAnalysisRequest &request)
{
    for (;;) {
        std::size_t place = 0;
        QByteArray name;
        bool readable = false;
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(
                lock, [&] { return state.stop || state.taken < state.named || !state.producing; });
            if (state.stop || state.taken == state.named)
                return;
            place = state.taken++;
            const LoopFileEntry &entry = state.files.at(place).first;
            name = entry.nativeName;
            readable = entry.error.isEmpty();
        }
        LoopAnalysisReport report;
        if (readable)
            report = cache.analyze(name, request);
        const std::lock_guard lock(state.mutex);
        state.files.at(place).second = std::move(report);
        state.changed.notify_all();
    }
}

// The progress bar on stderr: files done, and the time left once the list's end is known.
class Progress
{
public:
    explicit Progress(bool shown)
        : m_shown(shown)
        , m_start(std::chrono::steady_clock::now())
    {
    }

    void clear()
    {
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
    }

    // `total` 0: not known yet.
    void draw(std::size_t done, std::size_t total, bool force)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_shown || (!force && now - m_last < kProgressInterval))
            return;
        if (total != 0 && total < kProgressFromFiles)
            return;
        m_last = now;
        constexpr std::size_t width = 30;
        std::string text;
        if (total != 0) {
            const std::size_t filled = done * width / total;
            text.append(1, '[').append(filled, '#').append(width - filled, ' ').append("] ");
        }
        text.append(std::to_string(done));
        if (total != 0)
            text.append(1, '/').append(std::to_string(total));
        text.append(" files");
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        if (total != 0 && done > 0 && done < total) {
            const auto left = static_cast<long long>(
                elapsed / static_cast<double>(done) * static_cast<double>(total - done) + 0.5);
            char clock[48];
            std::snprintf(clock, sizeof clock, ", %lld:%02lld left", left / 60, left % 60);
            text += clock;
        } else if (total == 0) {
            text += " so far";
        }
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
        m_drawn = true;
    }

private:
    bool m_shown;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last {};
};

} // namespace

int runLoopAnalysis(const std::vector<QByteArray> &arguments, const LoopRunOptions &options)
{
    OutputWriter output;
    NameSource source { arguments, options.listSource, -1, options.listNulSeparated };
    if (!source.list.empty() && source.list != "-") {
        // A list that is missing or unreadable fails before any file is analysed. Only a FIFO
        // is opened later, by the producer: its opening waits for a writer.
        struct stat status = {};
        if (::stat(source.list.c_str(), &status) != 0)
            return reportFailure(source.list + ": " + metrilo::SystemReadErrorText(errno));
        if (!S_ISFIFO(status.st_mode)) {
            source.listFd = ::open(source.list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (source.listFd < 0)
                return reportFailure(source.list + ": " + metrilo::SystemReadErrorText(errno));
        }
    } else if (source.list == "-") {
        source.listFd = STDIN_FILENO;
    }

    const std::size_t jobs = static_cast<std::size_t>(
        options.jobs > 0 ? options.jobs : std::max(QThread::idealThreadCount(), 1));
    auto state = std::make_shared<RunState>();
    state->capacity = std::max<std::size_t>(jobs * kFilesInFlightPerJob, 64);
    RunCache cache(options);
    LoopAnalysisRequest request = options.request;
    request.cancel = &state->stop;

    std::thread producer(produce, state, source, options.shard);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < jobs; ++w)
        workers.emplace_back(analyzeFiles, std::ref(*state), std::ref(cache), std::cref(request));

    Progress progress(isatty(STDERR_FILENO) != 0);
    bool anyFailed = false;
    std::size_t printed = 0;
    for (;;) {
        std::pair<LoopFileEntry, std::optional<LoopAnalysisReport>> file;
        qsizetype nameWidth = 0;
        std::size_t total = 0;
        {
            std::unique_lock lock(state->mutex);
            const auto printable = [&] {
                if (options.unordered)
                    return std::find_if(state->files.begin(), state->files.end(),
                        [](const auto &entry) { return entry.second.second.has_value(); });
                // In text, the names of the command line are all known before the first line,
                // so that their columns line up.
                const bool widthKnown = options.json || state->argumentsWalked
                    || state->files.size() >= state->capacity;
                return !state->files.empty() && state->files.begin()->second.second && widthKnown
                    ? state->files.begin()
                    : state->files.end();
            };
            auto ready = state->files.end();
            const bool woken = state->changed.wait_for(lock, kProgressInterval, [&] {
                ready = printable();
                return ready != state->files.end() || (!state->producing && state->files.empty());
            });
            total = state->producing ? 0 : state->named;
            if (!woken) {
                lock.unlock();
                progress.draw(printed, total, false);
                continue;
            }
            if (ready == state->files.end())
                break; // every file named is printed
            file = std::move(ready->second);
            state->files.erase(ready);
            nameWidth = state->nameWidth;
            state->changed.notify_all();
        }
        const LoopFileEntry &entry = file.first;
        const LoopAnalysisReport &report = *file.second;
        progress.clear();
        const QString error = errorOf(entry, report);
        anyFailed = anyFailed || !error.isEmpty();
        const TagWrite write = writeAnswer(entry, report, options);
        const QString writeError = write.report.error.empty() ? QString()
                                                              : quoted(entry.nativeName)
                + QStringLiteral(": ") + QString::fromStdString(write.report.error);
        anyFailed = anyFailed || !writeError.isEmpty();
        if (options.json) {
            output.writeLine(jsonLine(entry, report, options, write).toUtf8());
        } else {
            if (hasReading(entry, report) || hasNoBeat(entry, report))
                output.writeLine(
                    textLine(quoted(entry.nativeName), nameWidth, report, options).toUtf8());
            if (write.tried && writeError.isEmpty())
                output.writeLine((quoted(entry.nativeName)
                    + (options.dryRun ? QStringLiteral(": would write ")
                                      : QStringLiteral(": wrote "))
                    + QString::fromStdString(write.report.written))
                                     .toUtf8());
            if (!error.isEmpty())
                printError(error.toUtf8());
        }
        if (!writeError.isEmpty())
            printError(writeError.toUtf8());
        ++printed;
        if (output.failed())
            break;
        progress.draw(printed, total, printed == total);
    }
    progress.clear();

    std::string listError;
    bool anyName = false;
    {
        const std::lock_guard lock(state->mutex);
        state->stop = output.failed();
        state->changed.notify_all();
        listError = state->listError;
        anyName = state->anyName;
    }
    for (std::thread &worker : workers)
        worker.join();
    if (output.failed()) {
        // The producer may wait for a list that never ends; it keeps its own state alive.
        producer.detach();
        printError(output.errorMessage());
        return 1;
    }
    producer.join();
    if (!listError.empty()) {
        printError(QByteArray::fromStdString(listError));
        return 1;
    }
    if (!anyName) {
        printError(source.list.empty()
                ? QByteArray("no audio files in the folders given")
                : QByteArray::fromStdString("no file or folder named in " + source.list));
        return 1;
    }
    return anyFailed ? 1 : 0;
}
