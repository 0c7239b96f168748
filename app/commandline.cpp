// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "analyzecommand.h"
#include "clicktrackcommand.h"
#include "core/clickpattern.h"
#include "core/temporange.h"
#include "tempotoolscommand.h"
#include "ui/windowkeys.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

constexpr std::string_view kDescription
    = "Tempo calculator for samples, loops and songs, with a beat counter and a metronome.";

// Stops the build when the default range changes while the words "default 70-180" below stay as
// they were.
static_assert(metrilo::kDefaultAnalysisMinBpm == 70 && metrilo::kDefaultAnalysisMaxBpm == 180,
    "--range's help text names the default range");

// An empty second field marks an option that takes no value, and parseCommandLine decides by it
// whether to read the next argument. Names stand without dashes; one of a single character, such
// as "0", is typed with one dash.
constexpr std::array kAnalyzeOptions {
    CommandOption { "json", "", "Print JSON Lines, one object per file." },
    CommandOption { "signature", "N/D", "Time signature of the loops (default 4/4)." },
    CommandOption { "range", "MIN-MAX", "Preferred tempo range in BPM (default 70-180)." },
    CommandOption { "files-from", "FILE|-",
        "Also analyse the files and folders named in FILE, one a line; - reads standard "
        "input." },
    CommandOption { "0", "", "The names given to --files-from each end with a NUL byte." },
    CommandOption { "jobs", "N", "Analyse N files at once (default: one per core)." },
    CommandOption {
        "unordered", "", "Print each file's line as soon as it is done, not in the order given." },
    CommandOption { "cache", "FILE",
        "Keep the answers in FILE (default $XDG_CACHE_HOME/metrilo/analysis.sqlite, or "
        "~/.cache/metrilo/analysis.sqlite): a file whose size, time and contents did not change "
        "is answered from it without being decoded again." },
    CommandOption { "no-cache", "", "Neither read nor keep answers in the cache." },
    CommandOption { "rescan", "", "Analyse every file again, and keep the new answers." },
    CommandOption { "shard", "K/N",
        "Analyse only share K of N (from 1/N to N/N), split by a hash of each file's name: N "
        "machines or jobs each run one share, and their lines together are those of one run." },
    CommandOption { "prefer-tags", "",
        "Take the tempo that a file states (acid or basc chunk, ID3 TBPM, BPM comment, MP4 "
        "tmpo, or its name) where the audio agrees with it; its octave is preferred anyway." },
    CommandOption { "write-tags", "",
        "Write each answer into its file: a WAV's acid chunk, an AIFF's basc chunk, a BPM "
        "comment (FLAC, Ogg, Opus), ID3v2.4 TBPM with a TXXX BPM (MP3), tmpo (M4A); only the "
        "tags change, through a copy renamed over the file." },
    CommandOption {
        "dry-run", "", "With --write-tags: print what would be written, change nothing." },
    CommandOption { "touch", "",
        "With --write-tags: the files' modification time becomes the time of writing (it is "
        "kept otherwise)." },
};

constexpr std::array kDelaysOptions {
    CommandOption { "rate", "N", "Sample rate in Hz for the samples (default 44100)." },
    CommandOption { "json", "", "Print JSON Lines, one object per note value and kind." },
};

constexpr std::array kVarispeedOptions {
    CommandOption {
        "semitones", "S", "With one tempo: print the tempo that a shift of S semitones gives it." },
};

// The help says the pattern's limits in words.
static_assert(metrilo::kMinSwingPercent == 50 && metrilo::kMaxSwingPercent == 75,
    "--swing's help text names the swing limits");
static_assert(metrilo::kMaxCountInMeasures == 2, "--count-in's help text names the limit");

constexpr std::array kClickTrackOptions {
    CommandOption {
        "bpm", "N", "Tempo in quarter notes per minute, from 0.1 to 999.9 BPM (default 120)." },
    CommandOption { "measures", "N", "Measures of the pattern (default 8)." },
    CommandOption { "signature", "N/D", "Time signature (default 4/4)." },
    CommandOption { "pattern", "2+2+3",
        "Grouping of the measure's pulses: each group's first is accented, beat one most." },
    CommandOption { "subdivision", "KIND",
        "Softer clicks between the pulses: none, eighth (2 per pulse), triplet (3) or "
        "sixteenth (4); default none." },
    CommandOption { "swing", "PERCENT", "Swing of eighths or sixteenths, 50 to 75 (default 50)." },
    CommandOption { "count-in", "N", "Measures of plain pulses before the track (0 to 2)." },
    CommandOption {
        "ramp", "FROM-TO", "Tempo rising linearly over the measures instead of --bpm." },
    CommandOption { "rate", "44100|48000", "Sample rate in Hz (default 48000)." },
    CommandOption { "force", "", "Replace OUT when it exists." },
};

// The text modes. To add one, see commandline.h.
constexpr std::array kModes {
    CommandMode { "analyze",
        "[--json] [--signature N/D] [--range MIN-MAX] [--files-from FILE|- [-0]] [--jobs N] "
        "[--unordered] [--no-cache | --cache FILE] [--rescan] [--shard K/N] [--prefer-tags] "
        "[--write-tags [--dry-run] [--touch]] FILE|FOLDER...",
        "Loop analysis",
        "Print the length, tempo and measures of the audio loops given, without a window; "
        "folders are walked for audio files, passing over hidden and AppleDouble files "
        "(._*, __MACOSX, .DS_Store). The tempo is heard in the onsets (a comb over their "
        "autocorrelation and a sixteenth-note grid fitted to them); the whole measures near it "
        "then make it exact from the length of the music, from its first onset to its last "
        "beat, so a lead-in, a silent tail or a codec's padding is left out. Each answer "
        "lists its alternatives at twice, half, three halves and two thirds the tempo, with "
        "their measures and a score. The tempo that the file states, and how the answer "
        "relates to it (same, double, half, other), is given beside it. A file that was read "
        "but has no steady beat is an answer: its line gives the reason (silence, noise, drone) "
        "and the exit status stays 0; the status is 1 when a file, folder or list could not be "
        "read.",
        kAnalyzeOptions, 0, -1, analyzeUsageError, runAnalyzeCommand },
    CommandMode { "click-track",
        "OUT.wav|.flac [--bpm N] [--measures N] [--signature N/D] [--pattern 2+2+3] "
        "[--subdivision none|eighth|triplet|sixteenth] [--swing PERCENT] [--count-in N] "
        "[--ramp FROM-TO] [--rate 44100|48000] [--force]",
        "Click track",
        "Write the metronome's clicks, exactly as it plays them, to a WAV or FLAC file.",
        kClickTrackOptions, 1, 1, clickTrackUsageError, runClickTrackCommand },
    CommandMode { "delays", "BPM [--rate N] [--json]", "Delay times",
        "Print the length of every note value from 1/1 to 1/64 at BPM (from 0.1 to 999.9 BPM), "
        "straight, dotted, triplet, double-dotted and quintuplet, in ms, samples and Hz.",
        kDelaysOptions, 1, 1, delaysUsageError, runDelaysCommand },
    CommandMode { "varispeed", "FROM TO | BPM --semitones S", "Varispeed",
        "Print the pitch shift in semitones and cents of playing FROM at TO BPM by a change of "
        "speed, or the tempo that a shift of S semitones gives BPM; every tempo, the one given "
        "and the one it gives, from 0.1 to 999.9 BPM.",
        kVarispeedOptions, 1, 2, varispeedUsageError, runVarispeedCommand },
};

// The options that the window's application object takes itself, with one dash or two.
constexpr std::array<std::string_view, 16> kWindowValueOptions { "platform", "platformpluginpath",
    "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session", "display", "geometry", "style", "stylesheet", "title", "visual", "name" };
// These stand alone, so parseCommandLine passes over just the one argument; a name moved here from
// the list above would leave its value behind as an operand.
constexpr std::array<std::string_view, 5> kWindowFlagOptions { "reverse", "widgetcount", "nograb",
    "dograb", "sync" };

template <typename List>
bool contains(const List &list, std::string_view name)
{
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Gives a name the dashes it is typed with, for messages and help: "0" becomes "-0" and "json"
// becomes "--json".
std::string dashed(std::string_view name)
{
    std::string text(name.size() == 1 ? 1 : 2, '-');
    text.append(name);
    return text;
}

// Looks in one mode only, because modes share names: both delays and click-track have a "rate"
// with its own help and default. The pointer leads into the constant tables; null means the mode
// has no such option.
const CommandOption *findOption(const CommandMode &mode, std::string_view name)
{
    for (const CommandOption &option : mode.options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// The mode that has an option of this name, for a hint where none was chosen.
const CommandMode *modeWithOption(std::string_view name)
{
    // The first mode in table order wins where several share the name: "rate" leads to
    // click-track, which stands before delays, and "json" to analyze.
    for (const CommandMode &mode : kModes) {
        if (findOption(mode, name))
            return &mode;
    }
    return nullptr;
}

// Matches the whole name, without dashes. The result points into kModes, so it stays valid for the
// whole run and two results can be compared as pointers to tell whether they are the same mode.
const CommandMode *modeNamed(std::string_view name)
{
    for (const CommandMode &mode : kModes) {
        if (mode.name == name)
            return &mode;
    }
    return nullptr;
}

// One argument taken apart by splitOption, before anything is known about whether such an option
// exists.
struct Token
{
    std::string name; // without dashes
    std::string value;
    // Needed beside value because "--cache=" gives an empty value on purpose, while "--cache"
    // alone still has to take the next argument.
    bool hasValue = false; // "--name=value"
    bool singleDash = false;
};

// "-x", "--name", "--name=value", "-name" (a word after one dash reads as a long option, as the
// window's own options are written).
Token splitOption(const std::string &argument)
{
    // Expects an argument of at least two characters that starts with a dash, which both loops of
    // parseCommandLine check first.
    Token token;
    token.singleDash = argument.compare(0, 2, "--") != 0;
    std::string body = argument.substr(token.singleDash ? 1 : 2);
    // Only the first equals sign splits: "--cache=a=b" gives the name "cache" and the value "a=b".
    // The value is copied out before the body is cut down to the name.
    const std::size_t equals = body.find('=');
    if (equals != std::string::npos) {
        token.value = body.substr(equals + 1);
        token.hasValue = true;
        body.resize(equals);
    }
    token.name = std::move(body);
    return token;
}

// Starts from a fresh CommandLine, so no options or operands read so far travel along with the
// error.
CommandLine usageError(std::string message)
{
    CommandLine line;
    line.mode = Mode::UsageError;
    line.error = std::move(message);
    return line;
}

std::string quoted(std::string_view text)
{
    std::string out(1, '\'');
    out.append(text);
    out += '\'';
    return out;
}

constexpr std::size_t kHelpWidth = 79;

// The end of the first word; a bracketed group such as "[--range MIN-MAX]" is one word.
std::size_t wordEnd(std::string_view words)
{
    // Counts the open brackets, so a space inside a group does not end the word. In "[--jobs N]
    // FILE" the space at index 7 has depth 1 and is passed over; the one at index 10 has depth 0
    // and is returned.
    int depth = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == '[')
            ++depth;
        else if (words[i] == ']')
            --depth;
        else if (words[i] == ' ' && depth <= 0)
            return i;
    }
    // The last word has no end to report; substr takes npos as everything that is left, which is
    // what appendWrapped needs.
    return std::string_view::npos;
}

// Appends words, from a line already filled to `indent` columns, broken before kHelpWidth with
// the lines that follow indented as far.
void appendWrapped(std::string &text, std::string_view words, std::size_t indent)
{
    std::size_t column = indent;
    bool first = true;
    while (!words.empty()) {
        const std::size_t space = wordEnd(words);
        const std::string_view word = words.substr(0, space);
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        // The extra 1 is the space before the word. At column 70 a word of 8 characters ends at 79
        // and stays, one of 9 would reach 80 and moves down. The first word is never moved, and a
        // word wider than the line runs over instead of being cut.
        if (!first && column + 1 + word.size() > kHelpWidth) {
            text.append("\n").append(indent, ' ');
            column = indent;
        } else if (!first) {
            text += ' ';
            ++column;
        }
        text.append(word);
        column += word.size();
        first = false;
    }
    text += '\n';
}

} // namespace

// Reads the arguments twice: first to find the mode, then to sort everything into options and
// operands under that mode's table. A bad option ends the second pass at once, even when --help
// stands beside it; the operand count and the mode's own check come after help and version, so
// those work on an incomplete command line.
CommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine line;
    // The mode first, so that each option is read as its mode defines it, wherever it stands.
    for (const std::string &argument : arguments) {
        // What follows "--" is a file name even if it looks like a mode, and the second pass
        // treats it the same way.
        if (argument == "--")
            break;
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        const Token token = splitOption(argument);
        if (const CommandMode *mode = modeNamed(token.name)) {
            // Naming the same mode twice does no harm; only two different ones are refused.
            if (line.command && line.command != mode)
                return usageError(dashed(line.command->name) + " and " + dashed(mode->name)
                    + " cannot be used together");
            line.command = mode;
        }
    }

    bool help = false;
    bool version = false;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A lone "-" is shorter than two characters and so counts as an operand, not as an option
        // without a name.
        if (operandsOnly || argument.size() < 2 || argument[0] != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            operandsOnly = true;
            continue;
        }
        Token token = splitOption(argument);
        // Help and version are recognised before any mode's options and with either number of
        // dashes, so a mode cannot define options with these names.
        if (token.name == "h" || token.name == "help" || token.name == "help-all"
            || token.name == "?") {
            help = true;
            continue;
        }
        if (token.name == "v" || token.name == "version") {
            version = true;
            continue;
        }
        // The value is stepped over but not checked or stored, since the window's application
        // object reads it itself. Without the step, "--platform offscreen" would leave "offscreen"
        // among the operands. With "--platform=offscreen" there is nothing to step over.
        if (contains(kWindowValueOptions, token.name)) {
            if (!token.hasValue) {
                if (i + 1 == arguments.size())
                    return usageError("option " + quoted(argument) + " needs a value");
                ++i;
            }
            // Once set it stays set: a later option such as --style does not clear it.
            line.platformGiven
                = line.platformGiven || token.name == "platform" || token.name == "display";
            continue;
        }
        if (contains(kWindowFlagOptions, token.name))
            continue;
        // The first pass has already chosen the mode, so all that is left is to refuse an attached
        // value: "--delays=120" is an error, as the tempo is an operand of its own.
        if (modeNamed(token.name)) {
            if (token.hasValue)
                return usageError("option " + quoted(dashed(token.name)) + " takes no value");
            continue;
        }
        // A short option takes one dash; a long one two, or one as the window's are written.
        const CommandOption *option
            = line.command ? findOption(*line.command, token.name) : nullptr;
        // An option of one letter with two dashes, such as "--0", is refused even where the mode
        // has it, and gets no hint either. The hint is for an option of another mode: "--json"
        // under --click-track is answered with "works only with --analyze".
        if (!option || (token.name.size() == 1 && !token.singleDash)) {
            const CommandMode *owner = modeWithOption(token.name);
            if (owner && owner != line.command && (token.name.size() > 1 || token.singleDash))
                return usageError("option " + quoted(dashed(token.name)) + " works only with "
                    + dashed(owner->name));
            return usageError("unknown option " + quoted(argument));
        }
        // An empty valueName marks a plain switch, so "--json=1" is refused instead of the value
        // being dropped unnoticed.
        if (option->valueName.empty()) {
            if (token.hasValue)
                return usageError("option " + quoted(dashed(token.name)) + " takes no value");
        } else if (!token.hasValue) {
            if (i + 1 == arguments.size())
                return usageError("option " + quoted(dashed(token.name)) + " needs a value ("
                    + std::string(option->valueName) + ")");
            // The next argument is taken whatever it starts with, so "--semitones -3" gets its
            // negative number and "--files-from -" its dash. Moving i on keeps the value from
            // being read again as an option or operand.
            token.value = arguments[++i];
        }
        // Kept in the order given, and a repeated option adds another entry. For a switch the
        // value is empty.
        line.options.emplace_back(token.name, token.value);
    }

    // Tested before version, so help wins when both are asked for.
    if (help) {
        line.mode = Mode::Help;
        return line;
    }
    if (version) {
        line.mode = Mode::Version;
        return line;
    }
    // Without a mode the window is meant, and line.mode keeps the value it was created with. No
    // mode's option can get this far, because the loop has refused it.
    if (!line.command) {
        if (line.operands.size() > 1)
            return usageError("the window opens one file, not also " + quoted(line.operands[1]));
        return line;
    }
    // Signed like the limits in the table, where a maximum of -1 means that there is none, as for
    // --analyze.
    const auto operands = static_cast<int>(line.operands.size());
    const std::string modeOption = dashed(line.command->name);
    if (operands < line.command->minOperands)
        return usageError(modeOption + " needs " + std::to_string(line.command->minOperands)
            + (line.command->minOperands == 1 ? " operand" : " operands"));
    // The last operand is the one named: "--delays 120 130" complains about '130'.
    if (line.command->maxOperands >= 0 && operands > line.command->maxOperands)
        return usageError(modeOption + " takes no operand " + quoted(line.operands.back()));
    // Called only once the operand count is right. clickTrackUsageError depends on this, as it
    // takes the first operand without looking whether there is one.
    if (line.command->usageError) {
        std::string message = line.command->usageError(line);
        if (!message.empty())
            return usageError(std::move(message));
    }
    line.mode = Mode::Command;
    return line;
}

// A view of the constant table, which lasts as long as the program, so the caller may keep it.
std::span<const CommandMode> commandModes()
{
    return kModes;
}

// Gathers all sections first and prints them afterwards, because the width of the left column is
// known only when the longest name has been seen. Modes, options and keys come from the tables
// that are used elsewhere, so a new entry there appears here by itself.
std::string helpText()
{
    struct Entry
    {
        // Owned text, as names are put together on the spot by dashed(); help can be a view
        // because it refers to text that outlives this function.
        std::string names;
        std::string_view help;
    };
    struct Section
    {
        std::string title;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections;
    sections.push_back(
        { "Window", { { "FILE", "An audio loop whose length and tempo the window inserts." } } });
    for (const CommandMode &mode : kModes) {
        // The mode itself is the first entry of its section, followed by its options in table
        // order.
        Section section { std::string(mode.title), { { dashed(mode.name), mode.help } } };
        for (const CommandOption &option : mode.options) {
            std::string names = dashed(option.name);
            if (!option.valueName.empty())
                names.append(" ").append(option.valueName);
            section.entries.push_back({ names, option.help });
        }
        sections.push_back(std::move(section));
    }
    sections.push_back({ "Options",
        { { "-h, --help", "Show this help and exit." },
            { "-v, --version", "Show the version and exit." } } });
    // The window's keys, from the table the window takes its shortcuts from.
    Section keys { "Keys in the window", {} };
    for (const WindowKey &key : kWindowKeys)
        keys.entries.push_back({ std::string(key.shown), key.help });
    sections.push_back(std::move(keys));

    // One width for all the sections, so that the help texts line up down the whole page.
    std::size_t width = 0;
    for (const Section &section : sections) {
        for (const Entry &entry : section.entries)
            width = std::max(width, entry.names.size());
    }
    std::string text;
    text.append("Usage: ").append(kProgram).append(" [FILE]\n");
    for (const CommandMode &mode : kModes) {
        std::string usage(kProgram);
        usage.append(" ").append(dashed(mode.name)).append(" ").append(mode.synopsis);
        text.append("       ");
        // The indent is the column where the synopsis starts: 7 spaces, the program's name, a
        // space, the mode with its dashes and another space. Continued lines therefore begin under
        // the first bracket or operand.
        appendWrapped(text, usage, 7 + kProgram.size() + 1 + dashed(mode.name).size() + 1);
    }
    text.append("       ").append(kProgram).append(" --help | --version\n");
    text.append(kDescription).append("\n");
    for (const Section &section : sections) {
        text.append("\n").append(section.title).append(":\n");
        for (const Entry &entry : section.entries) {
            text.append("  ").append(entry.names);
            // Fills the line up to the indent passed on below. With a width of 30, "--json" takes
            // 2 + 6 columns and 26 spaces follow, which makes 34, the same as width + 4. As width
            // is the largest size, the subtraction cannot go below zero.
            text.append(width - entry.names.size() + 2, ' ');
            appendWrapped(text, entry.help, width + 4);
        }
    }
    text += "\nExit status:\n"
            "  0  success: for --analyze, every file was read (one without a steady beat\n"
            "     is an answer, not a failure)\n"
            "  1  a file, a list or the display could not be used\n"
            "  2  a usage error\n";
    return text;
}
