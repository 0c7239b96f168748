// SPDX-License-Identifier: MIT
#include "core/looptags.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace metrilo {

namespace {

// A tag's text longer than this is no tempo, however it goes on.
constexpr std::size_t kLongestTempoText = 16;
// How much of an untrusted text a note quotes.
constexpr std::size_t kQuotedBytes = 24;

// A plain range test on ASCII, so the result does not depend on the locale and a byte above 127 is
// simply no digit.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text's first bytes as a note shows them: printable ASCII as it is, anything else as \xNN.
std::string quotedStart(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kQuotedBytes; ++i) {
        // Without the unsigned type, a byte such as 0xe9 could be negative where char is signed,
        // and %02x would print it widened to more than two digits.
        const auto c = static_cast<unsigned char>(text[i]);
        // The backslash and the quote are escaped too, so a \x in the result is always an escape
        // and a quote inside the text cannot be taken for the end of the quotation.
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (text.size() > kQuotedBytes)
        out += "...";
    return out;
}

// A decimal number, its whole text: digits with at most one '.' or ',' and an exponent; the
// number even when it overflows (then infinite), nothing when the text is no number.
std::optional<double> numberOf(std::string_view text)
{
    std::string plain(text);
    for (char &c : plain) {
        if (c == ',')
            c = '.';
    }
    // from_chars itself would accept "inf", "nan" and a leading minus. Requiring a digit or a
    // point at the front keeps these out.
    if (plain.empty() || !(isDigit(plain.front()) || plain.front() == '.'))
        return std::nullopt;
    double value = 0;
    const char *end = plain.data() + plain.size();
    const auto [at, error] = std::from_chars(plain.data(), end, value);
    // This comes before the range check: for "1e309" from_chars still reads to the end, so the
    // text counts as a number, while "120x" or "1,234.5" (now "1.234.5") stops early and does not.
    if (at != end)
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
        return HUGE_VAL;
    if (error != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

const char *TagSourceName(TagSource source)
{
    switch (source) {
    case TagSource::None:
        return "";
    case TagSource::Acid:
        return "acid";
    case TagSource::Basc:
        return "basc";
    case TagSource::Id3:
        return "id3";
    case TagSource::Vorbis:
        return "vorbis";
    case TagSource::Mp4:
        return "mp4";
    case TagSource::Name:
        return "name";
    }
    return "";
}

TagRelation TagRelationOf(double readingBpm, double statedBpm)
{
    // The negated comparisons also catch NaN, and a zero reading never reaches the division in
    // near.
    if (!(readingBpm > 0) || !(statedBpm > 0) || !std::isfinite(readingBpm)
        || !std::isfinite(statedBpm))
        return TagRelation::Other;
    // The tolerance is relative to the scaled reading: for a reading of 120, a stated 240.6 gives
    // 240.6 / 240 - 1 = 0.0025 and counts as Double, while 121 is 0.0083 off and ends as Other.
    // The three windows lie far apart, so the order of the tests does not matter.
    const auto near = [&](double factor) {
        return std::fabs(statedBpm / (readingBpm * factor) - 1) <= kTagSame;
    };
    if (near(1))
        return TagRelation::Same;
    if (near(2))
        return TagRelation::Double;
    if (near(0.5))
        return TagRelation::Half;
    return TagRelation::Other;
}

const char *TagRelationName(TagRelation relation)
{
    switch (relation) {
    case TagRelation::Same:
        return "same";
    case TagRelation::Double:
        return "double";
    case TagRelation::Half:
        return "half";
    case TagRelation::Other:
        return "other";
    }
    return "";
}

// The note is written only on refusal; an accepted value leaves the caller's string as it was.
std::optional<double> TrustedBpm(double value, std::string_view label, std::string &note)
{
    if (std::isfinite(value) && value >= kLowestStatedBpm && value <= kHighestStatedBpm)
        return value;
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    note = std::string(label) + " " + text + " is not a tempo";
    return std::nullopt;
}

std::optional<double> StatedBpmFromText(
    std::string_view text, std::string_view label, std::string &note)
{
    // ID3 text may end in its terminator; either kind of tag may carry spaces.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::optional<double> value;
    // The length is taken after trimming, so padding does not count. A longer text is never parsed
    // and leaves value empty, which leads to the same refusal as a text that is no number.
    if (text.size() <= kLongestTempoText)
        value = numberOf(text);
    if (!value) {
        note = std::string(label) + " \"" + quotedStart(text) + "\" (" + std::to_string(text.size())
            + " bytes) is not a tempo";
        return std::nullopt;
    }
    return TrustedBpm(*value, label, note);
}

std::string LowerExtension(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/loop" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot + 1));
    for (char &c : ext)
        c = lower(c);
    return ext;
}

std::optional<double> StatedBpmInFileName(std::string_view path, std::string &note)
{
    std::string_view name = path;
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // A dot at the very start is kept, since cutting there would leave an empty name.
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);

    // A number before "bpm", the last one first.
    for (std::size_t end = name.size(); end >= 3;) {
        const std::size_t at = end - 3;
        const bool word = lower(name[at]) == 'b' && lower(name[at + 1]) == 'p'
            && lower(name[at + 2]) == 'm' && (at + 3 == name.size() || !isLetter(name[at + 3]));
        // Stepping here, before the tests, lets each continue below move one character to the
        // left.
        --end;
        if (!word)
            continue;
        std::size_t to = at;
        // At most three separators are skipped; a wider gap leaves no digits next to it, and the
        // mention is passed over.
        for (int gap = 0; gap < 3 && to > 0 && (name[to - 1] == ' ' || name[to - 1] == '_'); ++gap)
            --to;
        std::size_t from = to;
        while (from > 0 && (isDigit(name[from - 1]) || name[from - 1] == '.'))
            --from;
        // An exponent: "1e309 BPM" is one number, not 309.
        std::size_t sign = from;
        if (sign > 0 && (name[sign - 1] == '+' || name[sign - 1] == '-'))
            --sign;
        // In "1e309 BPM" the digits 309 follow an e that itself follows a digit, so the number is
        // extended back to the 1. In "groove140bpm" the e follows a letter, and the number stays
        // 140.
        if (sign > 1 && from < to && lower(name[sign - 1]) == 'e' && isDigit(name[sign - 2])) {
            from = sign - 1;
            while (from > 0 && (isDigit(name[from - 1]) || name[from - 1] == '.'))
                --from;
        }
        // A "bpm" without a number states nothing, so the search goes on to an earlier one.
        if (from == to)
            continue;
        const std::string_view number = name.substr(from, to - from);
        const std::optional<double> value = numberOf(number);
        const std::string label
            = "the name's \"" + quotedStart(name.substr(from, at + 3 - from)) + "\"";
        if (!value) {
            note = label + " is not a tempo";
            return std::nullopt;
        }
        // The first mention with a number, seen from the end, decides. If it is refused, neither
        // an earlier mention nor a bracketed number is tried.
        return TrustedBpm(*value, label, note);
    }

    // A number alone in square brackets; anything else in them is no tempo ("[01]" is a take).
    for (std::size_t close = name.rfind(']'); close != std::string_view::npos && close > 0;
         close = name.rfind(']', close - 1)) {
        const std::size_t open = name.rfind('[', close);
        if (open == std::string_view::npos)
            break;
        const std::optional<double> value = numberOf(name.substr(open + 1, close - open - 1));
        // A refused number in brackets, such as the 1 of "[01]", leaves no note for the caller,
        // and the search moves on to the left.
        std::string ignored;
        if (value && std::isfinite(*value) && TrustedBpm(*value, "", ignored))
            return value;
        // Without this stop, close would become 0, and close - 1 in the loop's step would wrap to
        // the largest index and search the whole name again without end.
        if (open == 0)
            break;
        close = open;
    }
    return std::nullopt;
}

} // namespace metrilo
