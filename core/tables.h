// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string_view>

namespace metrilo {

constexpr int kTimeSignatureCount = 8;
constexpr int kNoteValueCount = 12;

// The time signatures as the lists show them, position 0 ("4/4") to 7 ("7/8").
extern const std::array<std::string_view, kTimeSignatureCount> kTimeSignatureTexts;
// The note values as the list shows them, position 0 ("1/32") to 11 ("4/4").
extern const std::array<std::string_view, kNoteValueCount> kNoteValueTexts;

// Quarter-note beats in one measure of the time signature at position 0..7 ("3/8" is 1.5).
double BeatsPerMeasure(int position);
// The note's share of one measure of the song's time signature, position 0..11;
// triplets are the double nearest to two thirds of the plain note.
double NoteFactor(int position);

} // namespace metrilo
