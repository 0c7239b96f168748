// SPDX-License-Identifier: MIT
#include "core/temporange.h"

#include "core/numbertext.h"

#include <cmath>

namespace metrilo {

// Checks tempos against one inclusive range and words that range for messages. ReadTempoText
// parses first and leaves the verdict to FitTempo, so typed text meets the same limits as a
// computed tempo.
TempoFit FitTempo(double bpm)
{
    // Comparisons with NaN are false, so without this test it would fall through to Inside.
    if (std::isnan(bpm))
        return TempoFit::NotANumber;
    if (bpm < kMinTempoBpm)
        return TempoFit::Below;
    if (bpm > kMaxTempoBpm)
        return TempoFit::Above;
    return TempoFit::Inside;
}

std::string TempoRangeText()
{
    return "a tempo from " + FormatDecimals(kMinTempoBpm, 1, ".") + " to "
        + FormatDecimals(kMaxTempoBpm, 1, ".") + " BPM";
}

std::string DefaultAnalysisRangeText()
{
    return FormatDecimals(kDefaultAnalysisMinBpm, 0, ".") + "-"
        + FormatDecimals(kDefaultAnalysisMaxBpm, 0, ".");
}

std::optional<double> ReadTempoText(std::string_view text)
{
    try {
        const double bpm = ParseDouble(text, ".");
        if (FitTempo(bpm) == TempoFit::Inside)
            return bpm;
    } catch (const ConversionError &) {
    }
    return std::nullopt;
}

} // namespace metrilo
