// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct CommandLine;

// The tempo tools on the command line, without any display:
//   metrilo --delays BPM [--rate N] [--json]
// prints every note value from 1/1 to 1/64 in each kind (straight, dotted, triplet,
// double-dotted, quintuplet: the window's order) as ms, samples at the rate (default 44100 Hz,
// rounded and exact) and Hz; with --json one JSON object per line. Numbers are read and written
// with a point. Returns 0.
int runDelaysCommand(const CommandLine &commandLine);
// The first bad value of a --delays command line ("" when all are good): the tempo, the rate.
std::string delaysUsageError(const CommandLine &commandLine);

//   metrilo --varispeed FROM TO         the pitch shift, "+3.156 semitones (+3 st +16 ct)"
//   metrilo --varispeed BPM --semitones S   the tempo that the shift gives, "107.756 BPM"
int runVarispeedCommand(const CommandLine &commandLine);
// The first bad value of a --varispeed command line ("" when all are good).
std::string varispeedUsageError(const CommandLine &commandLine);
