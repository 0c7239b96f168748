// SPDX-License-Identifier: MIT
#pragma once

#include "analysis/loopanalysis.h"

#include <QByteArray>
#include <QString>

#include <vector>

// How the files of one command-line run are analysed and printed.
struct LoopRunOptions
{
    bool json = false; // JSON Lines instead of aligned text
    QString signatureText = QStringLiteral("4/4"); // as printed
    double signatureBeats = 4; // quarter beats in a measure
    LoopAnalysisRequest request;
    // Write each answer into its file's tags (only say what would be written with dryRun);
    // the meter is the signature's. touch: the file's modification time is not kept.
    bool writeTags = false;
    bool dryRun = false;
    bool touch = false;
    int numerator = 4;
    int denominator = 4;
};

// Analyses the files and folders named by `arguments` (their bytes as the command line gave
// them) on every core, and prints one line per file in the order given (see loopfilewalk.h
// for the walk). Returns the exit status: 0 every file analysed, 1 any file or folder failed,
// nothing was found to analyse, or the output could not be written ("metrilo: write error:
// <reason>").
//
// File names are shown as metrilo::QuotedName shows them (control characters and bytes that
// are not UTF-8 escaped, as `ls` does); in JSON, "file" is the name as UTF-8 text and, when the
// name is not UTF-8, "file_bytes" its bytes in base64.
int runLoopAnalysis(const std::vector<QByteArray> &arguments, const LoopRunOptions &options);
