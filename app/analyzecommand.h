// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct CommandLine;

// The loop analysis on the command line, without any display:
//   metrilo --analyze [--json] [--signature N/D] [--range MIN-MAX] [--files-from FILE|- [-0]]
//           [--jobs N] [--unordered] [--no-cache | --cache FILE] [--rescan] [--shard K/N]
//           FILE|FOLDER...
// Prints one line (or JSON object) per file in the order given, the names read from
// --files-from after those on the command line, folders walked for the supported extensions
// (see looprun.h). Returns the exit status: 0 every file was read (one without a steady beat
// included), 1 any could not be. Needs a QCoreApplication.
int runAnalyzeCommand(const CommandLine &commandLine);

// The first bad value of an --analyze command line ("" when all are good): the signature, the
// range, and at least one file, folder or list.
std::string analyzeUsageError(const CommandLine &commandLine);
