// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The tempo tools on the command line, without any display:
//   metrilo --delays BPM [--rate N] [--json]
//   metrilo --varispeed FROM TO
//   metrilo --varispeed BPM --semitones S
// --delays prints every note value from 1/1 to 1/64 in each kind (straight, dotted,
// double-dotted, triplet, quintuplet) as ms, samples at the rate (default 44100 Hz) and Hz;
// with --json one JSON object per line. --varispeed prints the pitch shift of playing FROM at
// TO, or the tempo that a shift of S semitones gives BPM. Numbers are read and written with a
// point. Returns the exit status: 0 done, 2 a usage error. Needs a QCoreApplication.
int runTempoToolsCommand(const QStringList &arguments);

// True when the arguments ask for --delays or --varispeed (before any "--").
bool asksForTempoTools(int argc, char *argv[]);
