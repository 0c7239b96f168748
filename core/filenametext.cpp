// SPDX-License-Identifier: MIT
#include "core/filenametext.h"

#include <algorithm>
#include <cstdint>

namespace metrilo {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, and its code point; 0 when the bytes
// there are not one.
std::size_t sequenceAt(std::string_view bytes, std::size_t at, char32_t &codePoint)
{
    // char may be signed, which would make bytes from 0x80 up negative and break the range tests
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so these
    // leads, like stray continuation bytes, fall through to the 0 at the end.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is rejected before the loop reads its bytes.
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800. The
    // upper limit is still needed because F4 90 80 80 would be 0x110000.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(char32_t codePoint)
{
    // The C0 controls, then DEL together with the C1 range.
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void appendEscaped(std::string &out, std::uint8_t byte)
{
    switch (byte) {
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        out += '\\';
        // Two bits and then twice three bits, always as three digits: 0xE9 becomes \351.
        out += static_cast<char>('0' + ((byte >> 6) & 7));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
}

} // namespace

bool IsUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = sequenceAt(bytes, at, codePoint);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string Utf8Text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = sequenceAt(bytes, at, codePoint);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so valid text after a broken lead survives: E2 41 becomes
            // U+FFFD and "A".
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string QuotedName(std::string_view bytes)
{
    bool plain = true;
    for (std::size_t at = 0; plain && at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = sequenceAt(bytes, at, codePoint);
        // An apostrophe alone does not cause quoting, so it's.wav comes back unchanged. A length
        // of 0 leaves `at` where it is, but also clears `plain` and so ends the loop.
        plain = length > 0 && !isControl(codePoint);
        at += length;
    }
    if (plain)
        return std::string(bytes);

    std::string out;
    // Which kind of quote is open in `out`; None also holds after an escaped apostrophe. A tab
    // between a and b gives 'a'$'\t''b'.
    enum class Run { None, Quoted, Escaped } run = Run::None;
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const std::size_t length = sequenceAt(bytes, at, codePoint);
        if (length == 0 || isControl(codePoint)) {
            if (run == Run::Quoted)
                out += '\'';
            if (run != Run::Escaped)
                out += "$'";
            run = Run::Escaped;
            // An invalid byte has length 0 but is escaped and skipped as one. A C1 control is
            // escaped byte by byte, so C2 85 becomes \302\205.
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                appendEscaped(out, static_cast<std::uint8_t>(bytes[at + i]));
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        // `run` stays Escaped after this closing quote, so the tests for Quoted below do not close
        // it a second time.
        if (run == Run::Escaped)
            out += '\'';
        if (codePoint == '\'') {
            // A quote stands outside any quotes: 'it'\''s'.
            if (run == Run::Quoted)
                out += '\'';
            out += "\\'";
            run = Run::None;
        } else {
            // Inside single quotes the shell takes backslashes and dollar signs literally, so the
            // text is copied without escapes.
            if (run != Run::Quoted)
                out += '\'';
            run = Run::Quoted;
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    // After an apostrophe nothing is open, and a closing quote here would be left unmatched.
    if (run != Run::None)
        out += '\'';
    return out;
}

} // namespace metrilo
