// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets into <dir>/fuzz_waveinfo, <dir>/fuzz_parsedecimal
// <dir>/fuzz_numericedit and <dir>/fuzz_numericedit_widget: wave files of several shapes, decimal
// texts with each separator, and key sequences for the numeric edit's typing rules and for the
// widget (byte layouts as fuzz_numericedit.cpp and fuzz_numericedit_widget.cpp read them).
//
// Usage: make_seeds <dir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string le16(std::uint16_t v)
{
    return { char(v & 0xFF), char(v >> 8) };
}

std::string le32(std::uint32_t v)
{
    return { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24) };
}

// Identifier, size field (the content's length unless given), content, pad byte after odd content.
std::string chunk(std::string_view id, std::string_view content, std::int64_t declared = -1)
{
    std::string bytes(id);
    bytes += le32(declared < 0 ? std::uint32_t(content.size()) : std::uint32_t(declared));
    bytes += content;
    if (content.size() % 2 == 1)
        bytes += '\0';
    return bytes;
}

std::string format(
    std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag = 1)
{
    const auto align = std::uint16_t(channels * ((bits + 7) / 8));
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string riff(std::string_view form, std::string_view body, std::int64_t declared = -1)
{
    return chunk("RIFF", std::string(form) + std::string(body), declared);
}

std::string wave(std::string_view body, std::int64_t declared = -1)
{
    return riff("WAVE", body, declared);
}

std::string dataHeader(std::uint32_t declared)
{
    return "data" + le32(declared);
}

void write(const fs::path &dir, const std::string &name, const std::string &bytes)
{
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / name).c_str());
}

void waveSeeds(const fs::path &dir)
{
    const std::string stereo = format(2, 44100, 16);
    const std::string list = chunk("LIST", "INFOISFT" + le32(5) + std::string("tool\0", 5));
    write(dir, "stereo-1s", wave(chunk("fmt ", stereo) + dataHeader(176400)));
    write(dir, "mono8-half",
        wave(chunk("fmt ", format(1, 22050, 8)) + chunk("data", std::string(64, '\x80'), 11025)));
    write(dir, "odd-data", wave(chunk("fmt ", format(1, 8000, 16)) + dataHeader(8001)));
    write(dir, "three-gb", wave(chunk("fmt ", stereo) + dataHeader(3000000000u)));
    write(dir, "list-before-fmt", wave(list + chunk("fmt ", stereo) + dataHeader(1000)));
    write(dir, "list-between",
        wave(chunk("fmt ", stereo) + list + chunk("fact", le32(4)) + dataHeader(1000)));
    write(dir, "fmt-odd-size", wave(chunk("fmt ", stereo + "\x01") + dataHeader(400)));
    write(dir, "fmt-18", wave(chunk("fmt ", stereo + le16(0)) + dataHeader(400)));
    write(dir, "fmt-40-extensible",
        wave(chunk("fmt ", format(2, 48000, 24, 0xFFFE) + le16(22) + std::string(22, '\x01'))
            + dataHeader(288000)));
    write(dir, "fmt-short", wave(chunk("fmt ", stereo.substr(0, 14)) + dataHeader(100)));
    write(dir, "fmt-at-end", wave(chunk("fmt ", stereo.substr(0, 16))).substr(0, 12 + 8 + 16));
    write(dir, "data-before-fmt", wave(dataHeader(100) + chunk("fmt ", stereo)));
    write(dir, "lower-case-form", riff("wave", chunk("fmt ", stereo) + dataHeader(100)));
    write(dir, "junk-before-riff",
        chunk("JUNK", "abc") + wave(chunk("fmt ", stereo) + dataHeader(100)));
    write(dir, "riff-other-form",
        riff("AVI ", chunk("fmt ", stereo)) + wave(chunk("fmt ", stereo) + dataHeader(100)));
    write(dir, "zero-channels", wave(chunk("fmt ", format(0, 44100, 16)) + dataHeader(100)));
    write(dir, "zero-rate", wave(chunk("fmt ", format(2, 0, 16)) + dataHeader(100)));
    write(dir, "zero-bits", wave(chunk("fmt ", format(2, 44100, 0, 0x55)) + dataHeader(100)));
    write(dir, "high-rate", wave(chunk("fmt ", format(1, 0x80000000u, 8)) + dataHeader(100)));
    write(dir, "riff-size-short", wave(chunk("fmt ", stereo) + dataHeader(100), 20));
    write(dir, "riff-size-huge", wave(chunk("fmt ", stereo) + dataHeader(100), 0xFFFFFFFF));
    write(dir, "chunk-size-huge",
        wave(chunk("LIST", "ab", 0xFFFFFFFF) + chunk("fmt ", stereo) + dataHeader(1)));
    write(dir, "one-bit", wave(chunk("fmt ", format(7, 1, 1)) + dataHeader(0xFFFFFFFF)));
    write(dir, "empty", "");
    write(dir, "riff-only", "RIFF");
    // Long chunk chains: a header region of empty chunks, and a file that needs exactly the
    // reader's budget of chunk headers (the form, 4,093 empty ones, "fmt " and "data").
    write(dir, "empty-chunks-64k", "RIFF" + le32(0xFFFFFFFF) + "WAVE" + std::string(65536, '\0'));
    std::string empties;
    for (int i = 0; i < 4093; ++i)
        empties += chunk("JUNK", "");
    write(dir, "chunks-at-budget", wave(empties + chunk("fmt ", stereo) + dataHeader(100)));
}

void decimalSeeds(const fs::path &dir)
{
    // First byte: separator index (0 ",", 1 ".", 2 "·") plus 3 times a count of decimals.
    struct Seed
    {
        int separator;
        int decimals;
        std::string_view text;
    };
    const Seed seeds[] = {
        { 0, 3, "3,072E7" },
        { 1, 3, "3.072E7" },
        { 2, 3,
            "3\xC2\xB7"
            "072E7" },
        { 0, 3, "1E7" },
        { 0, 1, "0,5" },
        { 1, 1, "0,5" },
        { 0, 1, "0.5" },
        { 0, 3, "  -12,5e-3  " },
        { 1, 9, "+.5" },
        { 0, 0, "-," },
        { 0, 2, "," },
        { 0, 3, "0,000" },
        { 1, 3, "0,000" },
        { 0, 3, "-0,0004" },
        { 0, 3, "9999999,6" },
        { 0, 3, "12345678" },
        { 1, 3, "123.45678" },
        { 1, 2, "1234567.89" },
        { 1, 3, "1.7976931348623157e308" },
        { 1, 3, "1.18973149535723176e4932" },
        { 1, 3, "1.2e4932" },
        { 1, 3, "3.6e-4951" },
        { 1, 3, "1e-4960" },
        { 1, 3, "1e99999999999999999999" },
        { 0, 3, "1E" },
        { 0, 3, "1E+" },
        { 0, 3, "e5" },
        { 0, 3, "1 000" },
        { 0, 3, "1.000,5" },
        { 0, 3, "" },
        { 0, 3, "-" },
        { 0, 3, "abc" },
        { 0, 3, "0x1p3" },
        { 1, 3, "inf" },
        { 1, 3, "nan" },
        { 0, 3, "\t1" },
        { 0, 9, "0,000000000000000000000000000001" },
        { 2, 3, "1\xC2" },
        { 0, 3, "00000000000000000000000000000000000000000123,4560000000000000000E-20" },
    };
    int index = 0;
    for (const Seed &seed : seeds) {
        std::string bytes(1, char(seed.separator + 3 * seed.decimals));
        bytes += seed.text;
        write(dir, "text-" + std::to_string(index++), bytes);
    }
    // Long pastes: a million digits with decimals, and long runs of zeros around a one.
    write(dir, "long-digits", std::string(1, char(0 + 3 * 3)) + std::string(1000000, '7') + ",25");
    write(dir, "long-zeros",
        std::string(1, char(1 + 3 * 3)) + std::string(50000, '0') + "1." + std::string(50000, '0')
            + "1e-3");
}

void editSeeds(const fs::path &dir)
{
    // Step bytes: 0-9 digit, 10 separator, 11 other separator, 12 "-", 13 Backspace, 14 Delete,
    // 15-18 Left/Right/Home/End (+32 with Shift), 19 Ctrl+A, 20 Ctrl+C, 21 Ctrl+X,
    // 22 Ctrl+V <length> <alphabet indices>, 23 Ctrl+V of the clipboard, 24 setValue <kind>
    // <bytes>, 25 setText <kind> <digit> <decimals> <digits> <exponent>, 26 setDecimals <n>,
    // 27 setSelection <start> <length>, 28 other character <index>, 29 Enter (+32 Esc),
    // 30 shortcut <index>, 31 typeText <length> <alphabet indices>.
    // Alphabet: "0".."9" 0-9, "," 10, "." 11, "-" 12, "E" 13, " " 14, "e" 15, "+" 16, "a" 17.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
        { "type-120", { 3, 0, 19, 1, 2, 0 } },
        { "type-decimals", { 3, 1, 19, 1, 10, 2, 5, 13, 13, 13, 14 } },
        { "minus-and-back", { 2, 0, 12, 5, 12, 17, 14, 13 } },
        { "select-and-type",
            { 3, 0, 1, 2, 3, 4, 17, 16 + 32, 16 + 32, 7, 18, 15 + 32, 15 + 32, 13 } },
        { "cut-paste", { 3, 0, 1, 2, 10, 5, 19, 21, 23, 23, 20, 22, 5, 1, 10, 5, 12, 13 } },
        { "paste-foreign", { 1, 1, 22, 6, 12, 1, 11, 5, 13, 7, 31, 4, 9, 10, 9, 9 } },
        { "exponent-then-type", { 3, 0, 25, 0, 2, 3, 0, 7, 2, 7, 12, 12, 15, 3 } },
        { "exponent-other-sep", { 3, 0, 25, 6, 2, 3, 0, 7, 2, 7, 12, 13 } },
        { "zero-text-point", { 3, 1, 25, 7, 12, 14, 1 } },
        { "set-value-decimals", { 3, 0, 24, 2, 0x39, 0x30, 26, 0, 26, 9, 13, 10, 14 } },
        { "set-value-large", { 1, 0, 24, 1, 0, 0, 0, 0, 0, 0, 0xE0, 0x7F, 5, 5, 13 } },
        { "no-decimals", { 0, 0, 5, 10, 5, 13, 13, 13, 12, 14 } },
        { "shortcuts", { 3, 0, 1, 2, 30, 0, 30, 3, 30, 5, 30, 6, 30, 7, 30, 4, 29, 29 + 32 } },
        { "selection-program", { 3, 0, 1, 2, 3, 27, 1, 4, 12, 27, 0, 9, 10, 28, 0, 28, 1 } },
    };
    for (const auto &[name, bytes] : seeds)
        write(dir, name, std::string(bytes.begin(), bytes.end()));
}

void entrySeeds(const fs::path &dir)
{
    // Step bytes (low four bits): 0-2 digit (high four bits, mod 10), 3 "0", 4 separator,
    // 5 "-", 6 character <alphabet index>, 7 Backspace, 8 Delete, 9 removal of the selection,
    // 10 selection <start> <length>, 11 caret <position>, 12 program text <kind> <digit>
    // <decimals> <digits> <exponent>, 13 paste <length> <characters>, 14 long paste <length>
    // <characters> <scale> <count> (length (count + 1) * 2^(scale mod 8), or for a scale of 224
    // and more 2^(scale mod 21), at most 1,000,000),
    // 15 paste of the rest.
    // Byte 1: separator ("," "." U+066B by value mod 3); the length limit: below 192 small
    // (12 + value mod 32), 192-239 2,048, 240 and up 32,767.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
        { "type-120", { 3, 0xF0, 10, 0, 5, 0x10, 0x20, 3 } },
        { "decimals-and-back", { 3, 1, 10, 0, 5, 0x70, 4, 0x20, 0x50, 7, 7, 8, 5, 5 } },
        { "paste-long-digits", { 3, 0xF0, 10, 0, 5, 14, 3, 1, 2, 3, 251, 0xFF } },
        { "paste-long-minus", { 3, 0xC1, 12, 0, 3, 2, 0, 7, 5, 14, 0, 12, 7, 0xFF } },
        { "paste-on-exponent", { 3, 0xC0, 12, 0, 2, 3, 0, 7, 2, 7, 13, 4, 12, 12, 12, 1 } },
        { "small-limit", { 2, 0x00, 10, 0, 4, 14, 1, 9, 8, 0x00, 5, 5 } },
        { "arabic-separator", { 2, 2, 0x40, 4, 0x20, 6, 18, 0x30, 15, 1, 18, 5, 12 } },
        { "selection-then-rest", { 3, 0xC0, 0x10, 0x20, 10, 1, 3, 9, 15, 0, 10, 12, 3, 17 } },
    };
    for (const auto &[name, bytes] : seeds)
        write(dir, name, std::string(bytes.begin(), bytes.end()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    for (const char *target :
        { "fuzz_waveinfo", "fuzz_parsedecimal", "fuzz_numericedit", "fuzz_numericedit_widget" })
        fs::create_directories(root / target);
    waveSeeds(root / "fuzz_waveinfo");
    decimalSeeds(root / "fuzz_parsedecimal");
    editSeeds(root / "fuzz_numericedit_widget");
    entrySeeds(root / "fuzz_numericedit");
    return 0;
}
