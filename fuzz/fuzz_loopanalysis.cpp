// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the loop analysis's decode-and-analyse path through libsndfile's
// virtual I/O. Whatever the bytes, the answer is either one error line naming the input, or a
// finite, non-negative length with a fit whose numbers keep their ranges.
#include "analysis/loopanalyzer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_loopanalysis: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    LoopAnalysisRequest request;
    // Keeps one input's work small; the length still comes from the header.
    request.maxAnalysedSeconds = 20;
    const LoopAnalysisReport report = AnalyzeLoopMemory(data, size, "input", request);
    if (!report.error.empty()) {
        check(report.error.rfind("input: ", 0) == 0, "error does not name the input");
        check(report.error.find('\n') == std::string::npos, "error is more than one line");
        return 0;
    }
    check(report.sampleRate > 0 && report.channels > 0, "read without rate or channels");
    check(report.frames > 0, "read without frames");
    check(std::isfinite(report.seconds) && report.seconds > 0, "length not finite and positive");
    const metrilo::LoopFit &fit = report.fit;
    check(fit.confidence >= 0 && fit.confidence <= 1, "confidence outside 0..1");
    if (fit.steady) {
        check(fit.best.measures >= 1, "steady fit without a measure count");
        check(fit.best.bpm >= request.minBpm - 1e-6 && fit.best.bpm <= request.maxBpm + 1e-6,
            "tempo outside the range");
        check(!report.excerpt || fit.confidence <= 0.5, "excerpt at full confidence");
    } else {
        check(fit.confidence == 0, "confidence without a steady beat");
    }
    return 0;
}
