// SPDX-License-Identifier: MIT
// One reading of the command line: every argument list chooses one mode, or is a usage error
// whose one line names what is wrong.
#include "commandline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the table: an argument list and what parsing it must give. An empty string stands for
// "no command" or "no error", so every row states both and the test compares them without special
// cases.
struct ParseCase
{
    const char *name;
    // Without the program name: the first element is already the first option or file.
    std::vector<std::string> arguments;
    Mode mode;
    // Not tied to Mode::Command: "--analyze --help" gives Mode::Help and still expects "analyze"
    // here.
    const char *command; // the text mode chosen, or ""
    // Compared in full, so rewording a message means changing its row too.
    const char *error; // the usage error's line, or ""
    // Order counts. Rows for usage errors leave this empty because it is not compared there.
    std::vector<std::string> operands;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// ParseCase; failures then show the row's name rather than its raw bytes.
void PrintTo(const ParseCase &parseCase, std::ostream *out)
{
    *out << parseCase.name;
}

// Turns a mode into text so that a failed comparison reads "help" against "window". A new mode
// needs its own case: two unlisted modes would both give "?" and compare equal.
const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Window:
        return "window";
    case Mode::Help:
        return "help";
    case Mode::Version:
        return "version";
    case Mode::Command:
        return "command";
    case Mode::UsageError:
        return "usage error";
    }
    return "?";
}

class ParseCommandLine : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseCommandLine, choosesOneModeOrNamesTheError)
{
    const ParseCase &expected = GetParam();
    const CommandLine line = parseCommandLine(expected.arguments);
    EXPECT_STREQ(modeName(line.mode), modeName(expected.mode));
    EXPECT_EQ(line.error, expected.error);
    // The command is a pointer that may be null; null becomes the empty string and so matches a
    // row's "".
    EXPECT_EQ(line.command ? std::string(line.command->name) : std::string(), expected.command);
    if (expected.mode != Mode::UsageError) {
        EXPECT_EQ(line.operands, expected.operands);
    }
}

// A mode may follow its own options: "--json --signature=7/8 --analyze a.wav" is a command, while
// "--json x.wav" is an error, so that error depends on the whole list. A lone "-" is a file, but
// after "--files-from" it is that option's value and leaves no operand. After "--", even "--json"
// is an operand.
const ParseCase kParseCases[] = {
    { "nothingOpensTheWindow", {}, Mode::Window, "", "", {} },
    { "aFileOpensTheWindowWithIt", { "loop.wav" }, Mode::Window, "", "", { "loop.wav" } },
    { "platformOptionsBelongToTheWindow", { "-platform", "offscreen", "-style=fusion", "a.wav" },
        Mode::Window, "", "", { "a.wav" } },
    { "dashAloneIsAFile", { "-" }, Mode::Window, "", "", { "-" } },
    { "afterDoubleDashAllAreFiles", { "--", "--help" }, Mode::Window, "", "", { "--help" } },
    { "twoFilesForTheWindow", { "a.wav", "b.wav" }, Mode::UsageError, "",
        "the window opens one file, not also 'b.wav'", {} },
    { "unknownLongOption", { "--bogus" }, Mode::UsageError, "", "unknown option '--bogus'", {} },
    { "unknownShortOption", { "-x" }, Mode::UsageError, "", "unknown option '-x'", {} },
    { "unknownOptionInAnalysis", { "--analyze", "--fast", "x.wav" }, Mode::UsageError, "",
        "unknown option '--fast'", {} },
    { "platformWithoutValue", { "-platform" }, Mode::UsageError, "",
        "option '-platform' needs a value", {} },
    { "helpLong", { "--help" }, Mode::Help, "", "", {} },
    { "helpShort", { "-h" }, Mode::Help, "", "", {} },
    { "helpOfAnalysis", { "--analyze", "--help" }, Mode::Help, "analyze", "", {} },
    { "versionLong", { "--version" }, Mode::Version, "", "", {} },
    { "versionShort", { "-v" }, Mode::Version, "", "", {} },
    { "analysisOfFilesAndFolders", { "--analyze", "a.wav", "loops" }, Mode::Command, "analyze", "",
        { "a.wav", "loops" } },
    { "analysisOptionsBeforeTheMode", { "--json", "--signature=7/8", "--analyze", "a.wav" },
        Mode::Command, "analyze", "", { "a.wav" } },
    { "analysisWithOneDash", { "-analyze", "a.wav" }, Mode::Command, "analyze", "", { "a.wav" } },
    { "analysisOfFileNamedLikeAnOption", { "--analyze", "--", "--json" }, Mode::Command, "analyze",
        "", { "--json" } },
    { "analysisFromAList", { "--analyze", "--files-from", "-", "-0" }, Mode::Command, "analyze", "",
        {} },
    { "analysisWithoutFiles", { "--analyze" }, Mode::UsageError, "",
        "--analyze needs at least one file or folder", {} },
    { "signatureNotANoteValue", { "--analyze", "--signature", "4/3", "x.wav" }, Mode::UsageError,
        "", "--signature wants N/D such as 4/4 or 7/8, not '4/3'", {} },
    { "signatureMissing", { "--analyze", "x.wav", "--signature" }, Mode::UsageError, "",
        "option '--signature' needs a value (N/D)", {} },
    { "rangeReversed", { "--analyze", "--range", "180-70", "x.wav" }, Mode::UsageError, "",
        "--range wants MIN-MAX in BPM such as 70-180, not '180-70'", {} },
    { "flagWithValue", { "--analyze", "--json=yes", "x.wav" }, Mode::UsageError, "",
        "option '--json' takes no value", {} },
    { "modeWithValue", { "--analyze=x.wav" }, Mode::UsageError, "",
        "option '--analyze' takes no value", {} },
    { "nulNamesWithoutList", { "--analyze", "-0", "x.wav" }, Mode::UsageError, "",
        "-0 works only with --files-from", {} },
    { "analysisOptionForTheWindow", { "--json", "x.wav" }, Mode::UsageError, "",
        "option '--json' works only with --analyze", {} },
    { "listOptionForTheWindow", { "--files-from", "list.txt" }, Mode::UsageError, "",
        "option '--files-from' works only with --analyze", {} },
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, ParseCommandLine, ::testing::ValuesIn(kParseCases),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Every mode and every option of every mode is in --help, and so is every exit status.
TEST(HelpText, namesEveryModeOptionAndExitStatus)
{
    const std::string help = helpText();
    // With no modes the loop below would check nothing and still pass.
    ASSERT_FALSE(commandModes().empty());
    for (const CommandMode &mode : commandModes()) {
        // The trailing space stops a mode's name from matching as the beginning of a longer one.
        EXPECT_NE(help.find("metrilo --" + std::string(mode.name) + " "), std::string::npos)
            << mode.name;
        EXPECT_NE(help.find(std::string(mode.title) + ":\n"), std::string::npos) << mode.title;
        for (const CommandOption &option : mode.options) {
            // One-letter names take one dash, longer ones two: "0" is sought as "\n  -0", "json"
            // as "\n  --json". The line break and indent demand an entry of its own, not a mention
            // within a sentence.
            const std::string dashed
                = (option.name.size() == 1 ? "\n  -" : "\n  --") + std::string(option.name);
            EXPECT_NE(help.find(dashed), std::string::npos) << option.name;
        }
    }
    // These entries belong to no mode, so they are listed by hand; the last three are the exit
    // statuses.
    for (const char *expected : { "Usage: metrilo [FILE]\n", "\n  -h, --help", "\n  -v, --version",
             "\n  0  ", "\n  1  ", "\n  2  " })
        EXPECT_NE(help.find(expected), std::string::npos) << expected << "\n" << help;
}

} // namespace
