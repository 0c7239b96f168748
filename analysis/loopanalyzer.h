// SPDX-License-Identifier: MIT
#pragma once

#include "analysis/loopanalysis.h"

#include <cstddef>

// Decodes through libsndfile, mixes to mono and fits the measure count from the onset curve.
// Safe to call from several threads at once.

// A file by name; `displayName` is the name used in error messages.
LoopAnalysisReport AnalyzeLoopFile(
    const char *path, std::string_view displayName, const LoopAnalysisRequest &request);

// Audio held in memory (the fuzzer's way in), read through libsndfile's virtual I/O.
LoopAnalysisReport AnalyzeLoopMemory(const void *data, std::size_t size,
    std::string_view displayName, const LoopAnalysisRequest &request);
