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
//   1. In your own file write its function, `int runTapListCommand(const CommandLine &)`
//      (commandmode.h has all a mode needs: the command line as read, and the reports),
//      returning the exit status (the parser has checked the options and the operand count;
//      it runs with a QCoreApplication and no display). If some values must be checked before
//      anything runs, also write `std::string tapListUsageError(const CommandLine &)` that
//      returns the message of the first bad value, or "" when all are good.
//   2. Add one entry to kModes in commandline.cpp: the option that chooses it ("tap-list"),
//      the rest of its synopsis, a help section title and line, its own options (name, value
//      name or "" for a flag, help line), the operand counts and the two functions.
// --help, the manual page and the usage errors then cover it with nothing else to write.
// Read the options with isSet() and value(); the operands come in `operands`.

#include "commandmode.h"

#include <span>
#include <string>
#include <vector>

// Reads the arguments that follow the program's name.
CommandLine parseCommandLine(const std::vector<std::string> &arguments);

// The modes that the parser knows, in the order --help lists them.
std::span<const CommandMode> commandModes();

// The text of --help: usage lines, description, every mode with its options, exit status.
std::string helpText();
