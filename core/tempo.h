// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <string>
#include <string_view>

namespace metrilo {

// The tempo or time of `measures` measures of `beatsPerMeasure` beats: (b x 60 x m) / divisor,
// evaluated in Extended in that order, as FormatFixed(.., 7, 3). A zero divisor gives ZeroText.
// The divisor is a time in seconds (gives BPM) or a tempo in BPM (gives seconds).
std::string ConvertTempoText(std::int32_t measures, double beatsPerMeasure, double divisor,
    std::string_view decimalSeparator);

// The outcome of comparing a sample's time with its new time.
struct StretchResult
{
    bool hasPercent = false; // false: the percent field keeps its text
    std::string percentText; // FormatFixed(p, 7, 3) when hasPercent
    std::string caption; // "% (slower)", "% (faster)" or "% (No change)"
};

// The new length and the sample's length in seconds as read (Extended); the same texts read as
// doubles for the caption's comparison. reverse: the new length as a percentage of the length.
StretchResult StretchPercent(Extended newSeconds, Extended seconds, double newSecondsAsDouble,
    double secondsAsDouble, bool reverse, std::string_view decimalSeparator);

// The caption shown when the new time (or, reversed, the time) is zero.
inline constexpr std::string_view kNoChangeCaption = "% (No change)";

// The unit after a count of measures: "1 measure", "2 measures".
constexpr std::string_view MeasureWord(long long count)
{
    return count == 1 ? "measure" : "measures";
}

// Song length text of n measures of b beats at tempo bpm: FormatSongTime((n x b) / bpm),
// "0:00.000" for a zero tempo.
std::string SongLengthText(std::int32_t measures, double beatsPerMeasure, double bpm);

struct NoteLengthResult
{
    std::string lengthText; // seconds, FormatFixed(.., 18, 3), or ZeroText
    std::string frequencyText; // hertz, FormatFixed(.., 18, 3), or ZeroText
};

// One note of `noteFactor` (share of a measure of `beatsPerMeasure` beats) at tempo `bpm`:
// q = b / bpm; length ((q x f) x 60); frequency 1 / that. A zero tempo gives ZeroText twice.
NoteLengthResult NoteLengthTexts(
    double beatsPerMeasure, double bpm, double noteFactor, std::string_view decimalSeparator);

} // namespace metrilo
