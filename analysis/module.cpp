// SPDX-License-Identifier: MIT
// The module's one export, called by the program through the address it resolves.
#include "analysis/loopanalysis.h"
#include "analysis/loopanalyzer.h"
#include "analysis/tagwriter.h"

#include <exception>

// Passes one analysis request to AnalyzeLoopFile and puts the outcome, result or error, into the
// caller's report. A null report ends the call at once, as even an error would have nowhere to go.
extern "C" __attribute__((visibility("default"))) void metrilo_analysis_analyze(
    int interfaceVersion, const char *path, const LoopAnalysisRequest *request,
    LoopAnalysisReport *report)
{
    if (!report)
        return;
    if (interfaceVersion != kLoopAnalysisInterfaceVersion || !path || !request) {
        *report = {};
        report->error = "the loop analysis library belongs to another build";
        return;
    }
    // An exception must not leave this C interface, so a failure becomes a report that holds
    // nothing but the path and the cause.
    try {
        *report = AnalyzeLoopFile(path, path, *request);
    } catch (const std::exception &e) {
        *report = {};
        report->error = std::string(path) + ": " + e.what();
    }
}

extern "C" __attribute__((visibility("default"))) void metrilo_analysis_write_tempo(
    int interfaceVersion, const char *path, const TempoWriteRequest *request,
    TempoWriteReport *report)
{
    if (!report)
        return;
    // The request's fields are read after this check has passed.
    if (interfaceVersion != kTempoWriteInterfaceVersion || !path || !request) {
        *report = {};
        report->error = "the loop analysis library belongs to another build";
        return;
    }
    *report = WriteStatedTempo(path, *request);
}
