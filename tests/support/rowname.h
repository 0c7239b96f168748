// SPDX-License-Identifier: MIT
// Names for the rows of GoogleTest tables. A row's name becomes part of the test's name in CTest,
// so it says the case in letters and digits only: the same on every build, with no pointer or
// byte dump in it (GoogleTest accepts only letters, digits and '_' there).
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace rowname {

// A text spelt out for a name: letters and digits stay, a comma or a slash becomes '_', a point
// "pt" (a typed "0.5" is not the typed "0,5"), a sign "minus" or "plus", a blank "blank", a tab
// "tab", any other byte 'x' and its hex code; the empty text is "empty". "-1,5E3" gives
// "minus1_5E3", "4/4" gives "4_4".
inline std::string fromText(std::string_view text)
{
    if (text.empty())
        return "empty";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')
            || (byte >= 'a' && byte <= 'z') || byte == '_')
            name += c;
        else if (c == ',' || c == '/')
            name += '_';
        else if (c == '.')
            name += "pt";
        else if (c == '-')
            name += "minus";
        else if (c == '+')
            name += "plus";
        else if (c == ' ')
            name += "blank";
        else if (c == '\t')
            name += "tab";
        else {
            name += 'x';
            name += kHex[byte >> 4];
            name += kHex[byte & 0xF];
        }
    }
    return name;
}

// A number in its shortest form that reads back exactly, for messages: without an exponent
// unless that would run long ("0.0004", "1234567.89", "-1e-30").
template <typename Number>
std::string exact(Number value)
{
    char text[128];
    for (const auto format : { std::chars_format::fixed, std::chars_format::general }) {
        const auto result = std::to_chars(text, text + sizeof text, value, format);
        const auto length = static_cast<std::size_t>(result.ptr - text);
        if (result.ec == std::errc() && (length <= 30 || format == std::chars_format::general))
            return std::string(text, length);
    }
    return "?";
}

// The same number spelt out for a name, its point as '_' as in the rows named by hand
// ("At121_5"): 0.0004 gives "0_0004", -1e-30 "minus1eminus30".
template <typename Number>
std::string fromNumber(Number value)
{
    std::string text = exact(value);
    for (char &c : text) {
        if (c == '.')
            c = ',';
    }
    return fromText(text);
}

// The decimal separators the number tables run with, by name.
inline std::string separatorName(std::string_view separator)
{
    if (separator == ",")
        return "comma";
    if (separator == ".")
        return "point";
    return separator.size() > 1 ? "multibyte" : "separator" + fromText(separator);
}

// The name generator for a table whose rows carry their own `name`.
struct ByName
{
    template <typename Info>
    std::string operator()(const Info &info) const
    {
        return std::string(info.param.name);
    }
};

} // namespace rowname
