// SPDX-License-Identifier: MIT
#pragma once

#include "analysis/loopanalysis.h"
#include "analysis/tagwriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class PrivateLibrary;

// The program's way to the loop analysis module: loads it on the first analysis and calls it.
// Everything here may be called from several threads at once.
namespace LoopAnalysisClient {

// The module as the program searches for it (tests point it elsewhere).
PrivateLibrary &module();

// The module's file, loading it when it is not yet loaded; empty when it cannot be loaded.
QString moduleFile();

// Decodes and analyses one file, named by its bytes as the file system has them (a name need
// not be text: Latin-1 bytes from another system). The error names the file as
// metrilo::QuotedName shows it. A module that cannot be loaded is reported as the error.
LoopAnalysisReport analyze(const QByteArray &nativeName, const LoopAnalysisRequest &request);
// The same for a name given as text (QFile::encodeName gives its bytes).
LoopAnalysisReport analyze(const QString &file, const LoopAnalysisRequest &request);

// Writes the tempo into the file's own tags (analysis/tagwriter.h); the error, if any, is a
// phrase to follow the file's name.
TempoWriteReport writeTempo(const QByteArray &nativeName, const TempoWriteRequest &request);

// How a file name is shown: as it stands when it is text without control characters, else
// quoted as `ls` quotes it (metrilo::QuotedName).
QString shownName(const QByteArray &nativeName);

// True when the file's name ends in one of the extensions the module reads (any case).
bool hasLoopExtension(const QString &file);

// "*.wav *.wave ..." for a file dialog's filter.
QString extensionPatterns();

} // namespace LoopAnalysisClient
