// SPDX-License-Identifier: MIT
#pragma once

// What a text mode is, and all it needs to run: the command line as read, and the two ways to
// end with an error. commandline.h reads the command line and holds the list of modes; a mode
// includes only this, so the list and the modes do not include each other.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The program's name, as messages and --help write it.
inline constexpr std::string_view kProgram = "metrilo";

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

// Prints "metrilo: message" and the hint to --help on stderr; returns 2.
int reportUsageError(std::string_view message);

// The usage error of a tempo outside the one range of every mode, the same words for each:
// "--bpm wants a tempo from 0.1 to 999.9 BPM, such as 120, not '0'".
std::string tempoUsageError(std::string_view option, std::string_view given);

// Prints "metrilo: message" on stderr (a file that could not be used); returns 1.
int reportFailure(std::string_view message);

// Flushes standard output at a mode's end: 0, or 1 after saying why it failed in our words
// ("standard output: the disk is full").
int finishOutput();
