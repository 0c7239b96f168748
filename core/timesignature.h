// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace metrilo {

inline constexpr int kMaxSignatureNumber = 64; // the largest numerator or denominator read

// A time signature as written: `numerator` notes of the value 1/`denominator` to a measure.
struct TimeSignature
{
    int numerator = 4;
    int denominator = 4;

    bool operator==(const TimeSignature &) const = default;
};

// "7/8" read as {7, 8}: two whole numbers from 1 to kMaxSignatureNumber joined by one "/",
// the denominator a power of two. Nothing for any other text: signs, spaces, decimals, a
// missing side.
std::optional<TimeSignature> ParseTimeSignature(std::string_view text);

// "7/8" for {7, 8}.
std::string TimeSignatureText(TimeSignature signature);

// Quarter beats in a measure: 4/4 is 4, 7/8 is 3.5.
double QuarterBeatsPerMeasure(TimeSignature signature);

} // namespace metrilo
