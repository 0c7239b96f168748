// SPDX-License-Identifier: MIT
#include "analyzecommand.h"

#include "commandmode.h"
#include "core/temporange.h"
#include "core/timesignature.h"
#include "library/resultcache.h"
#include "library/shard.h"
#include "looprun.h"
#include "platform/loopanalysisclient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace {

// Splits "80-160" at the dash into 80 and 160. The limits are low > 0, high not below low, and
// high at most 10000; equal ends pass. Both outputs may have been changed even when the result is
// false.
bool parseRange(const QString &text, double &low, double &high)
{
    // The search starts at the second character, so a leading minus sign is read as part of the
    // first number; "-5-100" then fails because its low end is not positive.
    const qsizetype dash = text.indexOf(QLatin1Char('-'), 1);
    if (dash < 0)
        return false;
    bool okLow = false;
    bool okHigh = false;
    low = text.left(dash).toDouble(&okLow);
    high = text.mid(dash + 1).toDouble(&okHigh);
    return okLow && okHigh && low > 0 && high >= low && high <= 10000;
}

// At most this many files at once: far more than any machine has cores, few enough that the
// files in flight stay small.
constexpr int kMaxJobs = 256;

// The whole text must be one number from 1 to kMaxJobs: "8x" fails because parsing stops before
// its end, and "0" and "257" fail the limits.
std::optional<int> parseJobs(const std::string &text)
{
    int jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || jobs < 1
        || jobs > kMaxJobs)
        return std::nullopt;
    return jobs;
}

} // namespace

// Returns the message for the first check that fails, or an empty string when the options can be
// used. runAnalyzeCommand relies on these checks and does not repeat them.
std::string analyzeUsageError(const CommandLine &commandLine)
{
    const std::string signature = commandLine.value("signature", "4/4");
    if (!metrilo::ParseTimeSignature(signature))
        return "--signature wants N/D such as 4/4 or 7/8, not '" + signature + "'";
    const std::string range = commandLine.value("range", metrilo::DefaultAnalysisRangeText());
    double low = 0;
    double high = 0;
    // The two numbers are dropped here; the call serves just to test the text, and
    // runAnalyzeCommand parses it again.
    if (!parseRange(QString::fromStdString(range), low, high))
        return "--range wants MIN-MAX in BPM such as " + metrilo::DefaultAnalysisRangeText()
            + ", not '" + range + "'";
    if (commandLine.isSet("0") && !commandLine.isSet("files-from"))
        return "-0 works only with --files-from";
    if (commandLine.isSet("jobs") && !parseJobs(commandLine.value("jobs")))
        return "--jobs wants a whole number of files at once from 1 to " + std::to_string(kMaxJobs)
            + ", not '" + commandLine.value("jobs") + "'";
    if (commandLine.isSet("shard") && !metrilo::ParseShard(commandLine.value("shard")))
        return "--shard wants K/N, share K of N from 1/N to N/N, such as 2/4, not '"
            + commandLine.value("shard") + "'";
    if (commandLine.isSet("no-cache")
        && (commandLine.isSet("cache") || commandLine.isSet("rescan")))
        return "--no-cache goes with neither --cache nor --rescan";
    if (commandLine.isSet("cache") && commandLine.value("cache").empty())
        return "--cache wants a file name";
    if ((commandLine.isSet("dry-run") || commandLine.isSet("touch"))
        && !commandLine.isSet("write-tags"))
        return "--dry-run and --touch work only with --write-tags";
    // Operands and a list may be given together; it is an error when both are missing.
    if (commandLine.operands.empty() && !commandLine.isSet("files-from"))
        return "--analyze needs at least one file or folder";
    return {};
}

// Needs a command line for which analyzeUsageError returned an empty string: the signature is
// dereferenced without a check. Turns the options into a LoopRunOptions and returns the run's
// result as its own.
int runAnalyzeCommand(const CommandLine &commandLine)
{
    const std::optional<metrilo::TimeSignature> signature
        = metrilo::ParseTimeSignature(commandLine.value("signature", "4/4"));
    LoopAnalysisRequest request;
    request.beatsPerMeasure = metrilo::QuarterBeatsPerMeasure(*signature);
    // The result can be ignored because the same text, with the same default, has passed the usage
    // check. The numbers go straight into the request.
    parseRange(
        QString::fromStdString(commandLine.value("range", metrilo::DefaultAnalysisRangeText())),
        request.minBpm, request.maxBpm);
    request.preferTags = commandLine.isSet("prefer-tags");

    LoopRunOptions options;
    options.json = commandLine.isSet("json");
    options.signatureText = QString::fromStdString(metrilo::TimeSignatureText(*signature));
    options.signatureBeats = metrilo::QuarterBeatsPerMeasure(*signature);
    options.request = request;
    // Without --jobs the default "0" is below parseJobs's lower limit, so value_or supplies 0, a
    // value that the option itself cannot give.
    options.jobs = parseJobs(commandLine.value("jobs", "0")).value_or(0);
    options.unordered = commandLine.isSet("unordered");
    if (commandLine.isSet("files-from")) {
        options.listSource = commandLine.value("files-from");
        options.listNulSeparated = commandLine.isSet("0");
    }
    // With --no-cache the path keeps its initial value. cacheNamed records separately whether the
    // user gave the path or it is the default.
    if (!commandLine.isSet("no-cache"))
        options.cachePath = commandLine.value("cache", metrilo::DefaultCachePath());
    options.cacheNamed = commandLine.isSet("cache");
    options.rescan = commandLine.isSet("rescan");
    if (commandLine.isSet("shard"))
        options.shard = metrilo::ParseShard(commandLine.value("shard"));
    options.writeTags = commandLine.isSet("write-tags");
    options.dryRun = commandLine.isSet("dry-run");
    options.touch = commandLine.isSet("touch");
    options.numerator = signature->numerator;
    options.denominator = signature->denominator;
    // The names are passed on as raw bytes, without a conversion to QString, so a file name that
    // is not valid UTF-8 stays intact.
    std::vector<QByteArray> nativeNames;
    for (const std::string &name : commandLine.operands)
        nativeNames.push_back(QByteArray::fromStdString(name));
    return runLoopAnalysis(nativeNames, options);
}
