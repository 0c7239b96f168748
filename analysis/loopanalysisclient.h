// SPDX-License-Identifier: MIT
#pragma once

#include "analysis/loopanalysis.h"

#include <QString>
#include <QStringList>

class PrivateLibrary;

// The program's way to the loop analysis module: loads it on the first analysis and calls it.
// Everything here may be called from several threads at once.
namespace LoopAnalysisClient {

// The module as the program searches for it (tests point it elsewhere).
PrivateLibrary &module();

// Decodes and analyses one file. A module that cannot be loaded is reported as the error.
LoopAnalysisReport analyze(const QString &file, const LoopAnalysisRequest &request);

// True when the file's name ends in one of the extensions the module reads (any case).
bool hasLoopExtension(const QString &file);

// "*.wav *.wave ..." for a file dialog's filter.
QString extensionPatterns();

} // namespace LoopAnalysisClient
