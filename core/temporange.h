// SPDX-License-Identifier: MIT
#pragma once

// The one range of tempos that every part of the program takes: what the beat display shows
// and its editor takes, one decimal above zero up to 999.9 quarter notes per minute. The
// command line's modes read their tempos through it and say it in the same words.

#include <optional>
#include <string>
#include <string_view>

namespace metrilo {

inline constexpr double kMinTempoBpm = 0.1; // the display's smallest step above "no tempo"
inline constexpr double kMaxTempoBpm = 999.9; // the display's and its editor's largest value

// The tempo range an analysis of a loop prefers unless told otherwise, inclusive.
inline constexpr double kDefaultAnalysisMinBpm = 70; // BPM: the slowest preferred tempo
inline constexpr double kDefaultAnalysisMaxBpm = 180; // BPM: the fastest preferred tempo

enum class TempoFit {
    Inside, // kMinTempoBpm <= bpm <= kMaxTempoBpm
    Below, // below kMinTempoBpm: zero, negative, or too slow to count
    Above, // above kMaxTempoBpm, or infinite
    NotANumber,
};

// Where `bpm` lies against the range; both ends are inside.
TempoFit FitTempo(double bpm);

// "a tempo from 0.1 to 999.9 BPM", for usage errors and help texts.
std::string TempoRangeText();

// "70-180": the default analysis range as the command line writes it.
std::string DefaultAnalysisRangeText();

// A tempo typed with a point as the decimal separator ("120", "97.5", "1e2"), inside the
// range; nothing for any other text, out-of-range values included.
std::optional<double> ReadTempoText(std::string_view text);

} // namespace metrilo
