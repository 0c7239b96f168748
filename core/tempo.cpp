// SPDX-License-Identifier: MIT
#include "core/tempo.h"

namespace metrilo {

// Turns measures, beats, tempos and times into display text, calculating in Extended and rounding
// only when the text is formatted. The functions share no state and can be called in any order. A
// zero divisor is caught before the first division and answered with a fixed text or caption.
std::string ConvertTempoText(std::int32_t measures, double beatsPerMeasure, double divisor,
    std::string_view decimalSeparator)
{
    if (divisor == 0)
        return ZeroText(decimalSeparator);
    const Extended result = Extended(beatsPerMeasure) * 60 * Extended(measures) / divisor;
    return FormatFixed(result, 7, 3, decimalSeparator);
}

StretchResult StretchPercent(Extended newSeconds, Extended seconds, double newSecondsAsDouble,
    double secondsAsDouble, bool reverse, std::string_view decimalSeparator)
{
    StretchResult result;
    // Only the value about to be divided by matters: unreversed, an old length of zero passes and
    // yields 0 percent.
    if (newSeconds == 0 || (reverse && seconds == 0)) {
        result.caption = kNoChangeCaption;
        return result;
    }
    // 8 s stretched to 10 s gives 80, or 125 when reversed; the caption says slower both times.
    const Extended percent = reverse ? newSeconds * 100 / seconds : seconds * 100 / newSeconds;
    result.hasPercent = true;
    result.percentText = FormatFixed(percent, 7, 3, decimalSeparator);
    // The direction compares the texts as the edits read them, as doubles.
    if (secondsAsDouble < newSecondsAsDouble)
        result.caption = "% (slower)";
    else if (secondsAsDouble > newSecondsAsDouble)
        result.caption = "% (faster)";
    else
        result.caption = kNoChangeCaption;
    return result;
}

std::string SongLengthText(std::int32_t measures, double beatsPerMeasure, double bpm)
{
    if (bpm == 0)
        return "0:00.000";
    // Beats divided by beats per minute are minutes: 8 measures of 4 beats at 120 BPM pass about
    // 0.2667, which is 16 seconds.
    return FormatSongTime(Extended(measures) * beatsPerMeasure / bpm);
}

NoteLengthResult NoteLengthTexts(
    double beatsPerMeasure, double bpm, double noteFactor, std::string_view decimalSeparator)
{
    if (bpm == 0)
        return { ZeroText(decimalSeparator), ZeroText(decimalSeparator) };
    const Extended measureMinutes = Extended(beatsPerMeasure) / bpm;
    // 4 beats at 120 BPM last 2 s, so a factor of 0.25 gives 0.5 s and 2 Hz.
    const Extended seconds = measureMinutes * noteFactor * 60;
    return { FormatFixed(seconds, 18, 3, decimalSeparator),
        FormatFixed(1 / seconds, 18, 3, decimalSeparator) };
}

} // namespace metrilo
