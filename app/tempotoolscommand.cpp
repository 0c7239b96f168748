// SPDX-License-Identifier: MIT
#include "tempotoolscommand.h"

#include "commandmode.h"
#include "core/delaytable.h"
#include "core/temporange.h"
#include "core/varispeed.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// Turns the operands and options of the two tempo commands into calls to the core library and
// prints the results on stdout. Each command is a pair of functions. The usage check parses the
// values and returns a message, or an empty string when they are good; the run function parses the
// same text again and dereferences the results without testing them. A run function therefore
// needs its check to have passed on the same command line.
constexpr double kDefaultRate = 44100;
// Far beyond any rate in use, but small enough that every value stays a plain number.
constexpr double kMinRate = 1000;
constexpr double kMaxRate = 10000000;
constexpr std::string_view kPoint = ".";

// A decimal number with a point, as scripts write it; nothing for anything else.
std::optional<double> readNumber(const std::string &text)
{
    try {
        // Text that does not parse throws, and text that parses to infinity or NaN fails the test
        // below; both end in the same empty result, so callers have one case to handle.
        const double value = metrilo::ParseDouble(text, kPoint);
        if (std::isfinite(value))
            return value;
    } catch (const metrilo::ConversionError &) {
    }
    return std::nullopt;
}

std::optional<double> readTempo(const std::string &text)
{
    return metrilo::ReadTempoText(text);
}

std::optional<double> readRate(const CommandLine &commandLine)
{
    if (!commandLine.isSet("rate"))
        return kDefaultRate;
    const std::optional<double> rate = readNumber(commandLine.value("rate"));
    // Both ends are allowed: 1000 passes, 999.9 does not. An empty result means a bad value, since
    // a missing option has already returned the default.
    if (!rate || *rate < kMinRate || *rate > kMaxRate)
        return std::nullopt;
    return rate;
}

std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

std::string trimmed(metrilo::Extended value, int minDecimals)
{
    return metrilo::FormatTrimmed(value, 3, minDecimals, kPoint);
}

std::string tempoText(metrilo::Extended bpm)
{
    return metrilo::FormatFixed(bpm, 7, 3, kPoint);
}

void printLine(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

std::optional<metrilo::Extended> semitonesOf(const CommandLine &commandLine)
{
    return readNumber(commandLine.value("semitones"));
}

} // namespace

std::string delaysUsageError(const CommandLine &commandLine)
{
    // Taken without a look at the count, so at least one operand must be there. The tempo is
    // checked before the rate: with both bad, only the tempo is reported.
    const std::string &bpm = commandLine.operands.front();
    if (!readTempo(bpm))
        return tempoUsageError("--delays", bpm);
    if (!readRate(commandLine))
        return "--rate wants a sample rate in Hz from 1000 to 10000000, such as 44100 or 48000, "
               "not "
            + quoted(commandLine.value("rate"));
    return {};
}

int runDelaysCommand(const CommandLine &commandLine)
{
    const double bpm = *readTempo(commandLine.operands.front());
    const double rate = *readRate(commandLine);
    const std::vector<metrilo::NoteDelay> rows = metrilo::DelayTable(bpm, rate);
    if (commandLine.isSet("json")) {
        for (const metrilo::NoteDelay &delay : rows) {
            // The object is put together by hand with no escaping, so the note and kind names must
            // stay free of quotes and backslashes.
            printLine("{\"note\":\"" + metrilo::DelayNoteText(delay.denominator) + "\",\"kind\":\""
                + std::string(metrilo::NoteKindName(delay.kind)) + "\",\"ms\":"
                + trimmed(delay.ms, 1) + ",\"samples\":" + trimmed(delay.exactSamples, 1)
                + ",\"hz\":" + trimmed(delay.hz, 1) + "}");
        }
    } else {
        std::fputs(metrilo::DelayTableText(bpm, rate, rows, kPoint).c_str(), stdout);
    }
    return finishOutput();
}

std::string varispeedUsageError(const CommandLine &commandLine)
{
    const std::vector<std::string> &tempos = commandLine.operands;
    // Values are checked before their number, so a lone bad tempo is reported as bad, not as one
    // too few. An empty list passes this loop and is caught by the size tests below, which run
    // before front() is used.
    for (const std::string &tempo : tempos) {
        if (!readTempo(tempo))
            return tempoUsageError("--varispeed", tempo);
    }
    if (!commandLine.isSet("semitones")) {
        if (tempos.size() != 2)
            return "--varispeed wants two tempos, such as --varispeed 100 120, or one with "
                   "--semitones";
        return {};
    }
    if (tempos.size() != 1)
        return "--varispeed with --semitones wants one tempo, such as --varispeed 96 "
               "--semitones 2";
    const std::optional<metrilo::Extended> shift = semitonesOf(commandLine);
    if (!shift)
        return "--semitones wants a shift such as 2 or -0.5, not "
            + quoted(commandLine.value("semitones"));
    // The tempo it gives is one that every mode takes, or a usage error that says which end
    // of the range it passes.
    const auto tempo = metrilo::TempoAfterShift(*readTempo(tempos.front()), *shift);
    // A shift so large that no tempo is left passes the end it heads for.
    const metrilo::TempoFit fit = tempo ? metrilo::FitTempo(static_cast<double>(*tempo))
        : *shift < 0                    ? metrilo::TempoFit::Below
                                        : metrilo::TempoFit::Above;
    // An empty tempo was given Below or Above, so it is turned away here too; that is why the run
    // function may dereference TempoAfterShift.
    if (fit != metrilo::TempoFit::Inside)
        return "--semitones " + commandLine.value("semitones") + " takes " + tempos.front()
            + (fit == metrilo::TempoFit::Below
                    ? " BPM below " + metrilo::FormatDecimals(metrilo::kMinTempoBpm, 1, kPoint)
                    : " BPM beyond " + metrilo::FormatDecimals(metrilo::kMaxTempoBpm, 1, kPoint))
            + " BPM; --varispeed wants " + metrilo::TempoRangeText();
    return {};
}

// With 100 and 120 the shift is 12 * log2(120 / 100) = 3.156 semitones; with 96 and --semitones 2
// the tempo is 96 * 2^(2 / 12) = 107.756 BPM.
int runVarispeedCommand(const CommandLine &commandLine)
{
    const std::vector<std::string> &tempos = commandLine.operands;
    const double from = *readTempo(tempos.front());
    if (commandLine.isSet("semitones"))
        printLine(tempoText(*metrilo::TempoAfterShift(from, *semitonesOf(commandLine))) + " BPM");
    else
        printLine(metrilo::VarispeedText(
            *metrilo::VarispeedSemitones(from, *readTempo(tempos.back())), kPoint));
    return finishOutput();
}
