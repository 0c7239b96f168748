// SPDX-License-Identifier: MIT
#pragma once

#include "analysis/loopanalysis.h"

#include <optional>
#include <string>
#include <string_view>

namespace metrilo {

// A loop analysis's whole answer as the result cache keeps it, and back: every field of the
// report, numbers exact. Raised with every change of the record's layout; part of the cache's
// key, so that a record of another layout is never read.
constexpr int kReportRecordVersion = 2;

std::string EncodeReport(const LoopAnalysisReport &report);
// nullopt when `record` is not one that EncodeReport wrote.
std::optional<LoopAnalysisReport> DecodeReport(std::string_view record);

// The request as part of the cache's key: two requests that can give different answers give
// different texts.
std::string RequestKey(const LoopAnalysisRequest &request);

} // namespace metrilo
