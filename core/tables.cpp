// SPDX-License-Identifier: MIT
#include "core/tables.h"

#include <cassert>

namespace metrilo {

const std::array<std::string_view, kTimeSignatureCount> kTimeSignatureTexts = {
    "4/4",
    "3/4",
    "2/4",
    "1/4",
    "1/8",
    "3/8",
    "5/8",
    "7/8",
};

const std::array<std::string_view, kNoteValueCount> kNoteValueTexts = {
    "1/32",
    "1/16",
    "1/8",
    "1/4",
    "1/2",
    "1/16T",
    "1/8T",
    "1/4T",
    "1/2T",
    "3/8",
    "3/4",
    "4/4",
};

namespace {

// Numerator x 4 / denominator: every value is exact in a double.
constexpr std::array<double, kTimeSignatureCount> kBeatsPerMeasure = {
    4.0,
    3.0,
    2.0,
    1.0,
    0.5,
    1.5,
    2.5,
    3.5,
};

// Triplets are written as the quotient so the compiler rounds once to the nearest double.
constexpr std::array<double, kNoteValueCount> kNoteFactors = {
    1.0 / 32,
    1.0 / 16,
    1.0 / 8,
    1.0 / 4,
    1.0 / 2,
    1.0 / 24,
    1.0 / 12,
    1.0 / 6,
    1.0 / 3,
    3.0 / 8,
    3.0 / 4,
    4.0 / 4,
};

} // namespace

double BeatsPerMeasure(int position)
{
    assert(position >= 0 && position < kTimeSignatureCount);
    return kBeatsPerMeasure.at(static_cast<std::size_t>(position));
}

double NoteFactor(int position)
{
    assert(position >= 0 && position < kNoteValueCount);
    return kNoteFactors.at(static_cast<std::size_t>(position));
}

} // namespace metrilo
