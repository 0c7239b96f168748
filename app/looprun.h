// SPDX-License-Identifier: MIT
#pragma once

#include "analysis/loopanalysis.h"
#include "library/shard.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// How the files of one command-line run are analysed and printed.
struct LoopRunOptions
{
    bool json = false; // JSON Lines instead of aligned text
    QString signatureText = QStringLiteral("4/4"); // as printed
    double signatureBeats = 4; // quarter beats in a measure
    LoopAnalysisRequest request;
    int jobs = 0; // files analysed at once; 0: one per core
    bool unordered = false; // each line as soon as its file is done, not in the order given
    // A list of further names ("-": standard input), read while the run goes on; "": none.
    std::string listSource;
    bool listNulSeparated = false;
    std::string cachePath; // the result cache; "": none
    bool cacheNamed = false; // the user named it: say so when it cannot be opened
    bool rescan = false; // analyse every file again, and store the new answers
    std::optional<metrilo::Shard> shard; // only the files of this share
    // Write each answer into its file's tags (only say what would be written with dryRun);
    // the meter is the signature's. touch: the file's modification time is not kept.
    bool writeTags = false;
    bool dryRun = false;
    bool touch = false;
    int numerator = 4;
    int denominator = 4;
};

// Analyses the files and folders named by `arguments` (their bytes as the command line gave
// them), then those named in the list, and prints one line per file (see loopfilewalk.h for
// the walk), in the order given unless unordered. Names are read, walked, analysed and printed
// as a stream: the first line comes while the list is still being read, and memory holds only
// the files in flight, however many there are. A file answered by the cache is not decoded.
// Returns the exit status: 0 every file was read (a file without a steady beat is an answer,
// with its reason), 1 a file or folder could not be read, the list could not be read to its
// end, nothing was found to analyse, or the output could not be written ("metrilo: write
// error: <reason>").
//
// File names are shown as metrilo::QuotedName shows them (control characters and bytes that
// are not UTF-8 escaped, as `ls` does); in JSON, "file" is the name as UTF-8 text and, when the
// name is not UTF-8, "file_bytes" its bytes in base64. In text, names are padded to the
// longest name known when the line is written: in a run of a list, a longer name later moves
// the columns of the lines after it.
int runLoopAnalysis(const std::vector<QByteArray> &arguments, const LoopRunOptions &options);
