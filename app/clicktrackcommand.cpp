// SPDX-License-Identifier: MIT
#include "clicktrackcommand.h"

#include "commandmode.h"

#include "core/atomicfile.h"
#include "core/clicktrack.h"
#include "core/temporange.h"
#include "platform/trackwriterclient.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>

namespace {

// Everything a command line asks for, read and checked.
struct TrackRequest
{
    metrilo::ClickPattern pattern;
    // These starting values stand wherever an option is left out. The help text in
    // kClickTrackOptions (commandline.cpp) states the same 120 BPM, 8 measures and 48000 Hz, so
    // both places change together.
    double bpm = 120;
    int measures = 8;
    int rate = 48000;
    std::string error; // the first bad value
};

// Works on a copy and hands it back with the message set. A non-empty error is the only mark of
// failure: the other fields then hold whatever was read before the bad value and must not be used.
TrackRequest failed(TrackRequest request, std::string error)
{
    request.error = std::move(error);
    return request;
}

// Accepts a number only when it fills the whole text and lies within low to high, both included.
// from_chars ignores the locale and stops at the first character it cannot use, so "120x" leaves
// rest short of end and is refused.
std::optional<double> number(const std::string &text, double low, double high)
{
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan". A NaN compares false with both limits and would pass
    // them, so the isfinite test has to be there.
    if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value) || value < low
        || value > high)
        return std::nullopt;
    return value;
}

// A whole number's text, for the limits said in usage errors.
std::string wholeText(double value)
{
    return std::to_string(static_cast<int>(value));
}

// "0, 1 or 2": every whole number from `low` to `high`.
std::string choiceText(int low, int high)
{
    std::string text = std::to_string(low);
    for (int value = low + 1; value <= high; ++value)
        text += (value == high ? " or " : ", ") + std::to_string(value);
    return text;
}

// The integer counterpart of number(): "8.5" stops at the point and is refused, and a value too
// large for int comes back as an error from from_chars instead of wrapping round.
std::optional<int> whole(const std::string &text, int low, int high)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Turns the options into a pattern, stopping at the first bad value. The order matters: the
// signature sets the pulse count that --pattern must add up to, the grouping sets the levels, and
// --measures must be known before --ramp checks it. At least one operand must be present, since
// the output name is taken from the front of the list.
TrackRequest readRequest(const CommandLine &line)
{
    using namespace metrilo;
    TrackRequest request;
    ClickPattern &p = request.pattern;
    if (line.isSet("bpm")) {
        const auto bpm = metrilo::ReadTempoText(line.value("bpm"));
        if (!bpm)
            return failed(request, tempoUsageError("--bpm", line.value("bpm")));
        request.bpm = *bpm;
    }
    if (line.isSet("measures")) {
        const auto measures = whole(line.value("measures"), 1, 100000);
        if (!measures)
            return failed(
                request, "--measures wants 1 to 100000, got '" + line.value("measures") + "'");
        request.measures = *measures;
    }
    if (line.isSet("signature")) {
        const std::string text = line.value("signature");
        const auto signature = ParseTimeSignature(text);
        if (!signature || !IsPatternSignature(*signature))
            return failed(request,
                "--signature wants N/D with N from " + std::to_string(kMinPulsesPerMeasure) + " to "
                    + std::to_string(kMaxPulsesPerMeasure) + " and D 2, 4, 8 or 16, got '" + text
                    + "'");
        p.beats = signature->numerator;
        p.noteValue = signature->denominator;
    }
    // Set even when --pattern follows, so that a signature given alone still has a grouping that
    // fits its pulses.
    p.grouping = DefaultGrouping(p.beats, p.noteValue);
    if (line.isSet("pattern")) {
        // An unreadable text becomes an empty list for the sum and is then caught by the !groups
        // test. With 7/8, "2+2+3" adds up to 7 and is taken, while "2+2+2" gives 6 and is refused.
        const auto groups = ParseGrouping(line.value("pattern"));
        int sum = 0;
        for (const int group : groups.value_or(std::vector<int> {}))
            sum += group;
        if (!groups || sum != p.beats)
            return failed(request,
                "--pattern wants groups that add up to " + std::to_string(p.beats)
                    + ", such as 2+2+3, got '" + line.value("pattern") + "'");
        p.grouping = *groups;
    }
    // Derived from the final grouping, so this has to come after --pattern has had its chance to
    // replace the default.
    p.levels = DefaultLevels(p.grouping);
    if (line.isSet("subdivision")) {
        const std::string text = line.value("subdivision");
        if (text == "none")
            p.subdivision = Subdivision::None;
        else if (text == "eighth")
            p.subdivision = Subdivision::Eighth;
        else if (text == "triplet")
            p.subdivision = Subdivision::Triplet;
        else if (text == "sixteenth")
            p.subdivision = Subdivision::Sixteenth;
        else
            return failed(request,
                "--subdivision wants none, eighth, triplet or sixteenth, got '" + text + "'");
    }
    if (line.isSet("swing")) {
        const auto swing = whole(line.value("swing"), kMinSwingPercent, kMaxSwingPercent);
        if (!swing)
            return failed(request,
                "--swing wants a percentage from " + std::to_string(kMinSwingPercent) + " to "
                    + std::to_string(kMaxSwingPercent) + ", got '" + line.value("swing") + "'");
        p.swingPercent = *swing;
    }
    if (line.isSet("count-in")) {
        const auto countIn = whole(line.value("count-in"), 0, kMaxCountInMeasures);
        if (!countIn)
            return failed(request,
                "--count-in wants " + choiceText(0, kMaxCountInMeasures) + " measures, got '"
                    + line.value("count-in") + "'");
        p.countInMeasures = *countIn;
    }
    if (line.isSet("ramp")) {
        const std::string text = line.value("ramp");
        // The first dash splits the text: "80-120" has it at index 2 and gives "80" and "120".
        // With no dash, or with nothing on one side of it, at least one end stays empty and the
        // message below is returned.
        const std::size_t dash = text.find('-');
        const auto from = dash == std::string::npos
            ? std::nullopt
            : number(text.substr(0, dash), kMinTrainerBpm, kMaxTrainerBpm);
        const auto to = dash == std::string::npos
            ? std::nullopt
            : number(text.substr(dash + 1), kMinTrainerBpm, kMaxTrainerBpm);
        if (!from || !to)
            return failed(request,
                "--ramp wants FROM-TO in BPM from " + wholeText(kMinTrainerBpm) + " to "
                    + wholeText(kMaxTrainerBpm) + ", got '" + text + "'");
        if (request.measures < kMinRampMeasures)
            return failed(
                request, "--ramp needs at least " + std::to_string(kMinRampMeasures) + " measures");
        p.trainer.mode = TrainerMode::Ramp;
        p.trainer.startBpm = *from;
        p.trainer.targetBpm = *to;
        // The ramp is as long as the track until kMaxRampMeasures caps it; request.measures itself
        // keeps its full length.
        p.trainer.rampMeasures = std::min(request.measures, kMaxRampMeasures);
    }
    if (line.isSet("rate")) {
        const std::string text = line.value("rate");
        // Compared as text, so only these two spellings reach stoi, which therefore cannot throw
        // here.
        if (text != "44100" && text != "48000")
            return failed(request, "--rate wants 44100 or 48000, got '" + text + "'");
        request.rate = std::stoi(text);
    }
    const std::string &out = line.operands.front();
    // Only what follows the last dot counts, in lower case: "take.1.WAV" gives "wav".
    const QString suffix
        = QFileInfo(QFile::decodeName(QByteArray::fromStdString(out))).suffix().toLower();
    if (suffix != QLatin1String("wav") && suffix != QLatin1String("flac"))
        return failed(
            request, "the click track's name must end in .wav or .flac, got '" + out + "'");
    // Comes last so that it sees every option together, including combinations that no single
    // check above looks at.
    p = NormalizedPattern(p);
    return request;
}

// Ctrl+C, a hang-up or a TERM while the track is written: the writer stops at its next block,
// so the old file stays and no temporary is left; then the signal ends the program as it
// would have. A file-size limit is met as a failed write with a message, not a kill.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStopSignal(int signal)
{
    // A handler may interrupt the program anywhere, so it does no more than store the number; the
    // block callback and raiseAgain() read it later in ordinary code.
    stopSignal = signal;
}

// Holds the signal actions for as long as it lives: the constructor saves the earlier ones and
// installs its own, the destructor puts them back.
class StopSignals
{
public:
    StopSignals()
    {
        struct sigaction action
        {
        };
        action.sa_handler = &noteStopSignal;
        sigemptyset(&action.sa_mask);
        // Each earlier action is saved at the index of its signal in kSignals, and the destructor
        // relies on that pairing.
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_before[i]);
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_sizeBefore);
    }
    ~StopSignals()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_before[i], nullptr);
        ::sigaction(SIGXFSZ, &m_sizeBefore, nullptr);
    }
    // A copy would restore the saved actions a second time, at the end of its own life.
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Ends the program by the signal that stopped the writing, with its default action.
    void raiseAgain() const
    {
        const int signal = stopSignal;
        if (signal == 0)
            return;
        // noteStopSignal is still installed while this object lives, so without the reset the
        // raise would only store the number again and the program would go on.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }

private:
    static constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };
    struct sigaction m_before[std::size(kSignals)] {};
    struct sigaction m_sizeBefore
    {
    };
};

} // namespace

std::string clickTrackUsageError(const CommandLine &commandLine)
{
    return readRequest(commandLine).error;
}

int runClickTrackCommand(const CommandLine &commandLine)
{
    // Read afresh from the command line, as clickTrackUsageError does; nothing is carried over
    // from that earlier check.
    const TrackRequest request = readRequest(commandLine);
    if (!request.error.empty())
        return reportUsageError(request.error);
    const std::string &out = commandLine.operands.front();
    const QString file = QFile::decodeName(QByteArray::fromStdString(out));
    // A link counts as there even when it points nowhere: --force is what lets it be followed.
    struct stat status
    {
    };
    const bool exists = ::lstat(out.c_str(), &status) == 0;
    if (exists && !commandLine.isSet("force"))
        return reportFailure(out + ": the file exists; give --force to replace it");

    const metrilo::BeatPeriod period = metrilo::BeatPeriodFromBpm(request.bpm, request.rate);
    const std::uint64_t frames
        = metrilo::ClickTrackFrames(request.pattern, period, request.rate, request.measures);
    metrilo::ClickTrack track(request.rate);
    // The schedule starts at frame 0, which is also where done starts, so the positions passed to
    // render() below are frames of the file.
    track.start(0, request.pattern, period);
    // A track of more than five minutes tells how far it has come, every tenth.
    const bool long_ = frames > std::uint64_t(request.rate) * 300;
    std::uint64_t done = 0;
    int shown = 0;
    const StopSignals stop;
    // The callback fills one block at a time and done carries the position from block to block.
    // The signal is looked at before rendering, so an interruption takes effect between blocks.
    const TrackWriterClient::Result result
        = TrackWriterClient::write(file, request.rate, frames, [&](float *samples, std::size_t n) {
              if (stopSignal != 0)
                  return false;
              track.render(samples, done, n);
              done += n;
              // Multiplied before dividing, as done / frames would be 0 until the end. With
              // 20,000,000 frames, 5,000,000 done gives 2, shown as 20 %. Each tenth is printed at
              // most once, and a block that crosses two prints the later one.
              const int tenth = static_cast<int>(done * 10 / frames);
              if (long_ && tenth > shown) {
                  shown = tenth;
                  std::fprintf(stderr, "metrilo: %s: %d %% written\n", out.c_str(), tenth * 10);
              }
              return true;
          });
    const std::string kept = exists ? "; the old file is unchanged" : "; nothing was written";
    if (result.cancelled) {
        // The message has to come first, since raiseAgain() normally does not return. The 130 is
        // left for the case where the program is still running afterwards.
        reportFailure(out + ": the writing was interrupted" + kept);
        stop.raiseAgain();
        return 130;
    }
    if (!result.error.isEmpty())
        return reportFailure(
            out + ": the click track could not be written: " + result.error.toStdString() + kept);
    std::printf("%s: %d measures of %d/%d, %.3f s, %d Hz%s\n", out.c_str(),
        request.measures + request.pattern.countInMeasures, request.pattern.beats,
        request.pattern.noteValue, double(frames) / request.rate, request.rate,
        result.rf64 ? ", RF64" : "");
    // printf may only have filled a buffer, so a full disk or closed pipe can first show at the
    // flush; ferror catches a failure from before it. The track is already in place by then, which
    // the message says.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return reportFailure(
            "standard output: " + metrilo::SystemErrorText(errno) + "; " + out + " was written");
    return 0;
}
