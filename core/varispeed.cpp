// SPDX-License-Identifier: MIT
#include "core/varispeed.h"

#include <cmath>

namespace metrilo {

namespace {

std::string signedWhole(long long value, std::string_view unit)
{
    std::string text = value > 0 ? "+" : "";
    return text + std::to_string(value) + " " + std::string(unit);
}

} // namespace

std::optional<Extended> SemitonesForSpeed(Extended speedRatio)
{
    if (!std::isfinite(speedRatio) || speedRatio <= 0)
        return std::nullopt;
    return 12 * std::log2(speedRatio);
}

std::optional<Extended> VarispeedSemitones(double fromBpm, double toBpm)
{
    if (!std::isfinite(fromBpm) || fromBpm <= 0 || !std::isfinite(toBpm) || toBpm <= 0)
        return std::nullopt;
    return SemitonesForSpeed(Extended(toBpm) / fromBpm);
}

std::optional<Extended> TempoAfterShift(double bpm, Extended semitones)
{
    if (!std::isfinite(bpm) || bpm <= 0 || !std::isfinite(semitones))
        return std::nullopt;
    const Extended tempo = Extended(bpm) * std::exp2(semitones / 12);
    if (!std::isfinite(tempo) || tempo <= 0)
        return std::nullopt;
    return tempo;
}

SemitonesAndCents SplitSemitones(Extended semitones)
{
    if (!std::isfinite(semitones))
        return {};
    // Whole cents first, so the split agrees with the shift as it is read to the cent.
    const long long totalCents = std::llround(semitones * 100);
    long long whole = totalCents / 100; // towards zero
    long long rest = totalCents % 100; // same sign as totalCents
    if (rest > 50) {
        ++whole;
        rest -= 100;
    } else if (rest < -50) {
        --whole;
        rest += 100;
    }
    return { static_cast<int>(whole), static_cast<int>(rest) };
}

std::string SemitonesAndCentsText(const SemitonesAndCents &split)
{
    return signedWhole(split.semitones, "st") + " " + signedWhole(split.cents, "ct");
}

std::string VarispeedText(Extended semitones, std::string_view decimalSeparator)
{
    const std::string number = FormatFixed(semitones, 18, 3, decimalSeparator);
    // FormatFixed writes no sign on a shift that rounds to zero; a positive one gets "+".
    const bool positive = !number.empty() && number.front() != '-'
        && number.find_first_of("123456789") != std::string::npos;
    return (positive ? "+" : "") + number + " semitones ("
        + SemitonesAndCentsText(SplitSemitones(semitones)) + ")";
}

} // namespace metrilo
