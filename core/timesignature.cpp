// SPDX-License-Identifier: MIT
#include "core/timesignature.h"

#include <charconv>

namespace metrilo {

namespace {

// Converts time signatures between text and numbers, and into quarter beats. Parsing splits at the
// first slash and gives both halves to one strict number reader, so a second slash lands in the
// right half and fails there.
std::optional<int> signatureNumber(std::string_view text)
{
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "4x" parses as 4 and is refused
    // because rest falls short of end.
    if (text.empty() || error != std::errc() || rest != end || value < 1
        || value > kMaxSignatureNumber)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TimeSignature> ParseTimeSignature(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto numerator = signatureNumber(text.substr(0, slash));
    const auto denominator = signatureNumber(text.substr(slash + 1));
    // A denominator is a note value: a power of two.
    if (!numerator || !denominator || (*denominator & (*denominator - 1)) != 0)
        return std::nullopt;
    return TimeSignature { *numerator, *denominator };
}

std::string TimeSignatureText(TimeSignature signature)
{
    return std::to_string(signature.numerator) + "/" + std::to_string(signature.denominator);
}

double QuarterBeatsPerMeasure(TimeSignature signature)
{
    // The 4.0 keeps the division in floating point; integers would cut 7/8 from 3.5 to 3.
    return signature.numerator * 4.0 / signature.denominator;
}

} // namespace metrilo
