// SPDX-License-Identifier: MIT
#include "core/delaytable.h"

#include <cmath>
#include <initializer_list>

namespace metrilo {

namespace {

struct Fraction
{
    int numerator;
    int denominator;
};

constexpr Fraction factorOf(NoteKind kind)
{
    // The factor stays a pair of integers because 2/3 and 4/5 have no exact binary value;
    // NoteDelayAt multiplies by both parts and divides once.
    switch (kind) {
    case NoteKind::Straight:
        return { 1, 1 };
    case NoteKind::Dotted:
        return { 3, 2 };
    case NoteKind::DoubleDotted:
        return { 7, 4 };
    case NoteKind::Triplet:
        return { 2, 3 };
    case NoteKind::Quintuplet:
        return { 4, 5 };
    }
    return { 1, 1 };
}

std::string leftAligned(std::string text, std::size_t width)
{
    // Text wider than its column is kept whole, so a very long number shifts the line instead of
    // losing digits.
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

std::string rightAligned(const std::string &text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string tableLine(const std::string &note, std::string_view kind, const std::string &ms,
    const std::string &samples, const std::string &exact, const std::string &hz)
{
    // The header and the rows both pass through here, so these widths are the only place that sets
    // the alignment.
    return leftAligned(note, 4) + "  " + leftAligned(std::string(kind), 13) + "  "
        + rightAligned(ms, 10) + "  " + rightAligned(samples, 9) + "  " + rightAligned(exact, 14)
        + "  " + rightAligned(hz, 8) + "\n";
}

bool isDelayDenominator(int denominator)
{
    // Clearing the lowest set bit of a power of two leaves 0, while 48 & 47 leaves 32. Zero would
    // pass that test, so the range is checked first.
    return denominator >= 1 && denominator <= 64 && (denominator & (denominator - 1)) == 0;
}

} // namespace

std::string_view NoteKindName(NoteKind kind)
{
    switch (kind) {
    case NoteKind::Straight:
        return "straight";
    case NoteKind::Dotted:
        return "dotted";
    case NoteKind::DoubleDotted:
        return "double-dotted";
    case NoteKind::Triplet:
        return "triplet";
    case NoteKind::Quintuplet:
        return "quintuplet";
    }
    return "straight";
}

std::optional<NoteKind> NoteKindFromName(std::string_view name)
{
    // The match is exact, including case and hyphen, and a kind absent from kNoteKinds would not
    // be found.
    for (NoteKind kind : kNoteKinds) {
        if (NoteKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

int DelayNoteDenominator(int index)
{
    // The index is not checked here; 0 to 6 give 1 to 64, the range that isDelayDenominator
    // accepts.
    return 1 << index;
}

std::string DelayNoteText(int denominator)
{
    return "1/" + std::to_string(denominator);
}

std::optional<NoteDelay> NoteDelayAt(double bpm, int denominator, NoteKind kind, double sampleRate)
{
    // NaN compares false with `<= 0`, so the finite tests are what keep it out.
    if (!std::isfinite(bpm) || bpm <= 0 || !std::isfinite(sampleRate) || sampleRate <= 0
        || !isDelayDenominator(denominator))
        return std::nullopt;
    const Fraction factor = factorOf(kind);
    // ms = 60000 x (4 / d) x (p / q) / bpm; the products are exact, so one division rounds.
    const Extended scale = Extended(denominator) * factor.denominator * Extended(bpm);
    NoteDelay delay;
    delay.denominator = denominator;
    delay.kind = kind;
    // 240000 is 60000 ms times the 4 quarters of a whole note. For 1/8 dotted at 120 BPM, scale is
    // 8 x 2 x 120 = 1920 and 240000 x 3 / 1920 = 375.
    delay.ms = Extended(240000) * factor.numerator / scale;
    // Worked out from the inputs and not from ms, so no rounding of ms carries over; 240 is 240000
    // / 1000. At 44100 Hz the same note gives 240 x 3 x 44100 / 1920 = 16537.5, which the next
    // line rounds to 16538.
    delay.exactSamples = Extended(240) * factor.numerator * Extended(sampleRate) / scale;
    delay.samples = static_cast<std::int64_t>(std::floor(delay.exactSamples + Extended(0.5)));
    // The inverse of the ms fraction times 1000, again with one division: 1920 / 720 = 2.667.
    delay.hz = scale / (Extended(240) * factor.numerator);
    return delay;
}

std::vector<NoteDelay> DelayTable(double bpm, double sampleRate)
{
    std::vector<NoteDelay> rows;
    for (int index = 0; index < kDelayNoteCount; ++index) {
        for (NoteKind kind : kNoteKinds) {
            const auto delay = NoteDelayAt(bpm, DelayNoteDenominator(index), kind, sampleRate);
            // The denominators made here are all valid, so only bpm or sampleRate can fail, and
            // they do so on the first row. The table is therefore complete or empty.
            if (!delay)
                return {};
            rows.push_back(*delay);
        }
    }
    return rows;
}

std::string DelayTableText(double bpm, double sampleRate, std::span<const NoteDelay> rows,
    std::string_view decimalSeparator)
{
    const auto three = [&](Extended value) { return FormatFixed(value, 18, 3, decimalSeparator); };
    // The tempo and rate serve only this title. The rows are printed as given, so the caller must
    // pass the values they were worked out from.
    std::string text = "Delays at " + FormatFixed(bpm, 7, 3, decimalSeparator) + " BPM, samples at "
        + FormatTrimmed(sampleRate, 3, 0, decimalSeparator) + " Hz\n";
    text += tableLine("note", "kind", "ms", "samples", "exact", "Hz");
    for (const NoteDelay &row : rows) {
        text += tableLine(DelayNoteText(row.denominator), NoteKindName(row.kind), three(row.ms),
            std::to_string(row.samples), three(row.exactSamples), three(row.hz));
    }
    return text;
}

std::string DelayTableCsv(std::span<const NoteDelay> rows, std::string_view decimalSeparator)
{
    // With a decimal comma, "37,500" would split into two fields if the comma also separated
    // fields.
    const std::string_view field = decimalSeparator == "," ? ";" : ",";
    const auto three = [&](Extended value) { return FormatFixed(value, 18, 3, decimalSeparator); };
    const auto line = [&](std::initializer_list<std::string> fields) {
        std::string text;
        for (const std::string &value : fields) {
            // Empty text marks the first field. This works because the first field, "note" or
            // "1/4" for example, is itself never empty.
            if (!text.empty())
                text += field;
            text += value;
        }
        return text + "\r\n";
    };
    std::string csv = line({ "note", "kind", "ms", "samples", "exact samples", "hz" });
    for (const NoteDelay &row : rows) {
        csv += line({ DelayNoteText(row.denominator), std::string(NoteKindName(row.kind)),
            three(row.ms), std::to_string(row.samples), three(row.exactSamples), three(row.hz) });
    }
    return csv;
}

std::string FormatTrimmed(
    Extended value, int maxDecimals, int minDecimals, std::string_view decimalSeparator)
{
    std::string text = FormatFixed(value, 18, maxDecimals, decimalSeparator);
    const std::size_t separator = text.find(decimalSeparator);
    // Without a separator the trailing zeros belong to the integer, and after an E they may belong
    // to the exponent: trimming 1.5E+20 would make it 1.5E+2.
    if (separator == std::string::npos || text.find('E') != std::string::npos)
        return text;
    const std::size_t firstDecimal = separator + decimalSeparator.size();
    std::size_t end = text.size();
    // "375.000" with minDecimals 1 stops at "375.0". With 0 all the decimals go, and the separator
    // is then dropped too, leaving "375".
    while (end > firstDecimal + static_cast<std::size_t>(minDecimals) && text[end - 1] == '0')
        --end;
    if (end == firstDecimal)
        end = separator;
    text.erase(end);
    return text;
}

} // namespace metrilo
