// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The loop analysis on the command line, without any display:
//   metrilo --analyze [--json] [--signature N/D] [--range MIN-MAX] FILE|FOLDER...
// Prints one line (or JSON object) per file in the order given, folders walked for the
// supported extensions. Returns the exit status: 0 every file analysed, 1 any failed, 2 a usage
// error. Needs a QCoreApplication.
int runAnalyzeCommand(const QStringList &arguments);

// True when the arguments ask for the analysis (before any "--").
bool asksForAnalysis(int argc, char *argv[]);
