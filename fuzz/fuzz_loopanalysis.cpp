// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the loop analysis's decode-and-analyse path through libsndfile's
// virtual I/O. Whatever the bytes, the answer is either one error line naming the input, or a
// finite, non-negative length with a tempo whose numbers keep their ranges.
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
    const metrilo::LoopTempo &tempo = report.tempo;
    check(tempo.confidence >= 0 && tempo.confidence <= 1, "confidence outside 0..1");
    check(report.spanStartFrame >= 0 && report.spanStartFrame <= report.spanEndFrame
            && report.spanEndFrame <= report.frames,
        "span outside the file");
    if (tempo.steady()) {
        check(std::isfinite(tempo.best.bpm) && tempo.best.bpm > 0, "steady without a tempo");
        check(tempo.best.measures >= 0, "negative measure count");
        check(tempo.alternatives.size() == 4, "not four alternatives");
        for (const metrilo::LoopAlternative &a : tempo.alternatives)
            check(a.reading.score >= 0 && a.reading.score <= 1, "score outside 0..1");
    } else {
        check(tempo.confidence == 0, "confidence without a steady beat");
    }
    return 0;
}
