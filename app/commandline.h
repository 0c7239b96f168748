// SPDX-License-Identifier: MIT
#pragma once

// The command line is read once, here, and then dispatched: the window ("metrilo [FILE]"),
// --help, --version, or one of the text modes that need no display ("metrilo --analyze ...").
// The reading knows nothing of Qt, so file names stay the bytes the shell gave.
//
// Exit status, for every mode: 0 success, 1 a file (or the display) could not be used, 2 a
// usage error. A usage error is one line on stderr, "metrilo: <what is wrong>", followed by
// "Try 'metrilo --help'.".
//
// Adding a mode, say "metrilo --tap-list FILE [--fast]":
//   1. In your own file write its function, `int runTapListCommand(const CommandLine &)`,
//      returning the exit status (the parser has checked the options and the operand count;
//      it runs with a QCoreApplication and no display). If some values must be checked before
//      anything runs, also write `std::string tapListUsageError(const CommandLine &)` that
//      returns the message of the first bad value, or "" when all are good.
//   2. Add one entry to kModes in commandline.cpp: the option that chooses it ("tap-list"),
//      the rest of its synopsis, a help section title and line, its own options (name, value
//      name or "" for a flag, help line), the operand counts and the two functions.
// --help, the manual page and the usage errors then cover it with nothing else to write.
// Read the options with isSet() and value(); the operands come in `operands`.

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CommandLine;

// One option of a mode: "--name VALUE" (also "--name=VALUE"), or a flag when valueName is
// empty. A one-character name is a short option, "-0".
struct CommandOption
{
    std::string_view name;
    std::string_view valueName;
    std::string_view help;
};

// A text mode, chosen by its option "--name" anywhere on the command line.
struct CommandMode
{
    std::string_view name;
    std::string_view synopsis; // what follows "metrilo --name" in the usage lines
    std::string_view title; // the heading of its section in --help
    std::string_view help; // the help line of "--name" itself
    std::span<const CommandOption> options;
    int minOperands = 0;
    int maxOperands = -1; // -1: no limit
    std::string (*usageError)(const CommandLine &) = nullptr; // "" when the values are good
    int (*run)(const CommandLine &) = nullptr;
};

enum class Mode {
    Window, // metrilo [FILE]
    Help,
    Version,
    Command, // a text mode: see CommandLine::command
    UsageError, // see CommandLine::error
};

struct CommandLine
{
    Mode mode = Mode::Window;
    const CommandMode *command = nullptr; // the text mode, for Mode::Command
    std::vector<std::string> operands; // as given, in order
    std::string error; // the one line of a usage error, without the program's name
    bool platformGiven = false; // -platform or -display was given, for the window

    bool isSet(std::string_view option) const;
    // The value of the last "--option VALUE" given, or fallback.
    std::string value(std::string_view option, std::string_view fallback = {}) const;

    std::vector<std::pair<std::string, std::string>> options; // (name, value) as given
};

// Reads the arguments that follow the program's name.
CommandLine parseCommandLine(const std::vector<std::string> &arguments);

// The modes that the parser knows, in the order --help lists them.
std::span<const CommandMode> commandModes();

// The text of --help: usage lines, description, every mode with its options, exit status.
std::string helpText();

// Prints "metrilo: message" and the hint to --help on stderr; returns 2.
int reportUsageError(std::string_view message);

// Prints "metrilo: message" on stderr (a file that could not be used); returns 1.
int reportFailure(std::string_view message);

// Reads a list of names from a file, or from standard input for "-": one name a line, or each
// ended by a NUL byte when nulSeparated (as "find -print0" writes them). Empty names are
// skipped. Returns "" or the reason the list could not be read ("list.txt: No such file ...").
std::string readNameList(
    const std::string &source, bool nulSeparated, std::vector<std::string> &names);
