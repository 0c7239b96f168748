// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct CommandLine;

// The click-track export on the command line, without any display:
//   metrilo --click-track OUT.wav|.flac [--bpm N] [--measures N] [--signature N/D]
//       [--pattern 2+2+3] [--subdivision none|eighth|triplet|sixteenth] [--swing PERCENT]
//       [--count-in N] [--ramp FROM-TO] [--rate 44100|48000] [--force]
// writes exactly the schedule the metronome plays (core's ClickSchedule, the same voices) to a
// mono WAV (32-bit float) or FLAC (24-bit) file through the analysis module's libsndfile. A
// steady track puts click k on frame round(k x P), P the pulse length in frames. An existing
// file is replaced only with --force. Long tracks report their progress on stderr. Returns the
// exit status: 0 written, 1 the file could not be written (or exists).
int runClickTrackCommand(const CommandLine &commandLine);
// The first bad value of a --click-track command line ("" when all are good).
std::string clickTrackUsageError(const CommandLine &commandLine);
