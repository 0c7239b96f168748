// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace metrilo {

// How a note value is played: plain, lengthened by a dot (3/2) or two dots (7/4), or as one of
// three in the time of two (2/3) or five in the time of four (4/5).
enum class NoteKind { Straight, Dotted, DoubleDotted, Triplet, Quintuplet };

constexpr int kNoteKindCount = 5;
// The kinds in the order every table shows them: the three in common use first (straight,
// dotted, triplet), then double-dotted and quintuplet.
constexpr std::array<NoteKind, kNoteKindCount> kNoteKinds { NoteKind::Straight, NoteKind::Dotted,
    NoteKind::Triplet, NoteKind::DoubleDotted, NoteKind::Quintuplet };
// How many of kNoteKinds are in common use, shown before the rest is asked for.
constexpr int kCommonNoteKindCount = 3;

// The delay table's note values: 1/1, 1/2, 1/4 ... 1/64 (denominators 2^0 .. 2^6).
constexpr int kDelayNoteCount = 7;

// "straight", "dotted", "double-dotted", "triplet" or "quintuplet".
std::string_view NoteKindName(NoteKind kind);
// The kind whose name is `name` (as NoteKindName writes it), if any.
std::optional<NoteKind> NoteKindFromName(std::string_view name);

// The denominator of the delay table's note at `index` (0..kDelayNoteCount-1): 1, 2, 4 ... 64.
int DelayNoteDenominator(int index);
// "1/1" ... "1/64".
std::string DelayNoteText(int denominator);

// The duration of one note and what follows from it. Everything is kept exact in Extended;
// only `samples` is rounded.
struct NoteDelay
{
    int denominator = 4; // the note 1/denominator
    NoteKind kind = NoteKind::Straight;
    Extended ms = 0; // milliseconds
    Extended exactSamples = 0; // ms x rate / 1000, unrounded
    std::int64_t samples = 0; // exactSamples rounded half up to whole samples
    Extended hz = 0; // 1000 / ms: the rate of an effect synced to the note
};

// A quarter note lasts 60000 / bpm ms; the note 1/d lasts 4/d quarters times the kind's factor.
// Each value is worked out with a single division, so 1/8 dotted at 120 BPM is 375 ms exactly,
// 16537.5 samples at 44100 Hz (rounded 16538) and 2.667 Hz. No value unless bpm and
// sampleRate are finite and above zero and denominator is a power of two from 1 to 64.
std::optional<NoteDelay> NoteDelayAt(double bpm, int denominator, NoteKind kind, double sampleRate);

// Every note value from 1/1 to 1/64, each in every kind (in kNoteKinds order): 35 rows, or
// none under the conditions of NoteDelayAt.
std::vector<NoteDelay> DelayTable(double bpm, double sampleRate);

// `value` with at most `maxDecimals` (0..9) decimals, rounded as FormatFixed(value, 18, ..)
// rounds, then with trailing zeros dropped down to `minDecimals` (0..maxDecimals):
// (375, 3, 1) is "375.0" with a point, (2.6666.., 3, 1) "2.667".
std::string FormatTrimmed(
    Extended value, int maxDecimals, int minDecimals, std::string_view decimalSeparator);

// The rows as a plain text table for a terminal or a note: a title line "Delays at <bpm> BPM,
// samples at <rate> Hz", a header "note kind ms samples exact Hz" and one line per row, the
// columns aligned (ms, exact samples and Hz with three decimals, samples rounded).
std::string DelayTableText(double bpm, double sampleRate, std::span<const NoteDelay> rows,
    std::string_view decimalSeparator);

// The rows as CSV (RFC 4180 lines ended by CR LF) with the header
// "note,kind,ms,samples,exact samples,hz" and the numbers as in DelayTableText. Where the
// decimal separator is a comma the fields are separated by ";" instead, as spreadsheets in
// such regions expect.
std::string DelayTableCsv(std::span<const NoteDelay> rows, std::string_view decimalSeparator);

} // namespace metrilo
