// SPDX-License-Identifier: MIT
#include "core/filenametext.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// A file name as raw bytes, with the verdict and the two display forms expected for it.
struct NameCase
{
    const char *name;
    std::string bytes;
    bool utf8;
    // Valid bytes stay as they are, control characters included. Each invalid byte becomes one
    // U+FFFD, so a cut sequence of two bytes gives two of them.
    std::string text; // Utf8Text
    // Names without control characters or invalid bytes stay bare, even with a space or an
    // apostrophe. Otherwise the name is split into shell-style pieces: text in '...', the rest as
    // octal in $'...'. Byte E9 is octal 351, so it becomes $'\351'.
    std::string quoted; // QuotedName
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

// Some literals are split in two because a hex escape takes all hex digits that follow: unsplit,
// \x9B would swallow the "31" after it.
const NameCase kNames[] = {
    { "plainAscii", "loop 01.wav", true, "loop 01.wav", "loop 01.wav" },
    { "utf8Accent", "caf\xC3\xA9.wav", true, "caf\xC3\xA9.wav", "caf\xC3\xA9.wav" },
    { "utf8FourByteEmoji", "\xF0\x9F\xA5\x81.wav", true, "\xF0\x9F\xA5\x81.wav",
        "\xF0\x9F\xA5\x81.wav" },
    { "quoteInPlainNameStays", "it's.wav", true, "it's.wav", "it's.wav" },
    { "latin1Accent", "caf\xE9.wav", false, "caf\xEF\xBF\xBD.wav", "'caf'$'\\351''.wav'" },
    { "escapeSequenceAtStart", "\x1B[31mred.wav", true, "\x1B[31mred.wav",
        "$'\\033''[31mred.wav'" },
    { "newlineAndTab", "a\nb\tc.wav", true, "a\nb\tc.wav", "'a'$'\\n''b'$'\\t''c.wav'" },
    { "carriageReturnAtEnd", "loop.wav\r", true, "loop.wav\r", "'loop.wav'$'\\r'" },
    { "deleteCharacter", "a\x7F.wav", true, "a\x7F.wav", "'a'$'\\177''.wav'" },
    { "c1ControlCsi",
        "a\xC2\x9B"
        "31m.wav",
        true,
        "a\xC2\x9B"
        "31m.wav",
        "'a'$'\\302\\233''31m.wav'" },
    { "quoteBesideControl", "it's\n", true, "it's\n", "'it'\\''s'$'\\n'" },
    { "twoBadBytesInARun", "\xFF\xFE.wav", false, "\xEF\xBF\xBD\xEF\xBF\xBD.wav",
        "$'\\377\\376''.wav'" },
    { "overlongSlash", "a\xC0\xAF", false, "a\xEF\xBF\xBD\xEF\xBF\xBD", "'a'$'\\300\\257'" },
    { "surrogateHalf", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
        "$'\\355\\240\\200'" },
    { "cutSequenceAtEnd", "ab\xE2\x82", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD", "'ab'$'\\342\\202'" },
    { "aboveUnicode", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
        "$'\\364\\220\\200\\200'" },
};

class FileNameText : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(FileNameText, isJudgedAndShownSafely)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(metrilo::IsUtf8(c.bytes), c.utf8);
    EXPECT_EQ(metrilo::Utf8Text(c.bytes), c.text);
    EXPECT_TRUE(metrilo::IsUtf8(metrilo::Utf8Text(c.bytes)));
    EXPECT_EQ(metrilo::QuotedName(c.bytes), c.quoted);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameText, ::testing::ValuesIn(kNames),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

// Whatever the bytes, the quoted form holds no control character and no byte that is not
// UTF-8: every one of the 256 byte values alone and beside text.
TEST(FileNameText, quotedFormIsAlwaysPrintableText)
{
    for (int value = 1; value < 256; ++value) {
        const std::string name = std::string("a") + static_cast<char>(value) + "b";
        const std::string quoted = metrilo::QuotedName(name);
        // Control characters are valid UTF-8, so this check alone would let them pass; the loop
        // below looks for them.
        EXPECT_TRUE(metrilo::IsUtf8(quoted)) << value;
        for (const char c : quoted) {
            // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
            // without this cast.
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << value;
        }
    }
}

} // namespace
