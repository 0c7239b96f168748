// SPDX-License-Identifier: MIT
#include "core/delaytable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Expected texts are written with a comma; each case runs with a comma and with a point.
std::string withSeparator(std::string_view commaText, std::string_view separator)
{
    // Copies commaText and puts the separator in place of each comma, so "375,000" with "."
    // becomes "375.000". With "," the text comes back unchanged. Other characters pass through, so
    // a comma in an expected text must stand for the decimal sign.
    std::string text;
    for (char c : commaText) {
        if (c == ',')
            text.append(separator);
        else
            text.push_back(c);
    }
    return text;
}

// Brings a computed value to the three-decimal form of the expected texts, so the tests compare
// rounded text instead of floating-point values.
std::string text3(Extended value, std::string_view separator)
{
    return FormatFixed(value, 18, 3, separator);
}

// One input and the values it must give. All outputs describe the same duration: a dotted eighth
// at 120 BPM lasts 250 ms times 1.5, which is 375 ms, or 375 * 44.1 = 16537.5 samples at 44.1 kHz,
// or 1000 / 375 = 2.667 Hz.
struct DelayCase
{
    // Becomes the suffix of the generated test name, so it must be unique in its suite and hold
    // nothing but letters, digits and underscores.
    const char *name;
    double bpm;
    int denominator;
    NoteKind kind;
    double sampleRate;
    const char *ms; // three decimals, half up
    // The sample count before it is rounded to a whole number; the text still rounds it to three
    // decimals, so 15503.90625 reads "15503,906" while samples holds 15504.
    const char *exactSamples;
    std::int64_t samples;
    const char *hz;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DelayCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const DelayCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoteDelayTable : public ::testing::TestWithParam<DelayCase>
{
};

} // namespace

TEST_P(NoteDelayTable, givesMillisecondsSamplesAndHertz)
{
    const DelayCase &c = GetParam();
    const auto delay = NoteDelayAt(c.bpm, c.denominator, c.kind, c.sampleRate);
    // A fatal check: it leaves the test here when there is no value, so the lines below never read
    // an empty optional.
    ASSERT_TRUE(delay.has_value());
    EXPECT_EQ(delay->denominator, c.denominator);
    EXPECT_EQ(delay->kind, c.kind);
    EXPECT_EQ(delay->samples, c.samples);
    for (std::string_view separator : { ",", "." }) {
        SCOPED_TRACE(std::string(separator));
        EXPECT_EQ(text3(delay->ms, separator), withSeparator(c.ms, separator));
        EXPECT_EQ(text3(delay->exactSamples, separator), withSeparator(c.exactSamples, separator));
        EXPECT_EQ(text3(delay->hz, separator), withSeparator(c.hz, separator));
    }
}

// The cases cover each note kind, several sample rates, a fractional tempo and values that end on
// a rounding edge. The dotted eighth at 128 BPM is 60000 / 128 / 2 * 1.5 = 351.5625 ms, which must
// round up to "351,563".
INSTANTIATE_TEST_SUITE_P(KnownValues, NoteDelayTable,
    ::testing::Values(DelayCase { "dottedEighthAt120", 120, 8, NoteKind::Dotted, 44100, "375,000",
                          "16537,500", 16538, "2,667" },
        DelayCase { "quarterTripletAt120", 120, 4, NoteKind::Triplet, 44100, "333,333", "14700,000",
            14700, "3,000" },
        DelayCase { "quarterAt120At48k", 120, 4, NoteKind::Straight, 48000, "500,000", "24000,000",
            24000, "2,000" },
        DelayCase { "dottedEighthAt128", 128, 8, NoteKind::Dotted, 44100, "351,563", "15503,906",
            15504, "2,844" },
        DelayCase { "wholeAt120At96k", 120, 1, NoteKind::Straight, 96000, "2000,000", "192000,000",
            192000, "0,500" },
        DelayCase { "sixtyFourthAt120", 120, 64, NoteKind::Straight, 44100, "31,250", "1378,125",
            1378, "32,000" },
        DelayCase { "doubleDottedSixteenthAt88k2", 120, 16, NoteKind::DoubleDotted, 88200,
            "218,750", "19293,750", 19294, "4,571" },
        DelayCase { "quarterQuintupletAt120", 120, 4, NoteKind::Quintuplet, 44100, "400,000",
            "17640,000", 17640, "2,500" },
        DelayCase { "eighthTripletAt90", 90, 8, NoteKind::Triplet, 48000, "222,222", "10666,667",
            10667, "4,500" },
        DelayCase { "dottedHalfAt100", 100, 2, NoteKind::Dotted, 44100, "1800,000", "79380,000",
            79380, "0,556" },
        DelayCase { "fractionalTempo", 97.5, 4, NoteKind::Straight, 44100, "615,385", "27138,462",
            27138, "1,625" }),
    [](const ::testing::TestParamInfo<DelayCase> &info) { return std::string(info.param.name); });

// A tempo, note value and sample rate of which at least one is unusable. The note kind is not part
// of the case, because the test always passes Straight.
struct RejectCase
{
    const char *name;
    double bpm;
    int denominator;
    double sampleRate;
};

void PrintTo(const RejectCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoteDelayRejects : public ::testing::TestWithParam<RejectCase>
{
};

TEST_P(NoteDelayRejects, givesNoValue)
{
    const RejectCase &c = GetParam();
    EXPECT_FALSE(NoteDelayAt(c.bpm, c.denominator, NoteKind::Straight, c.sampleRate).has_value());
    // DelayTable takes no denominator, so it must come out empty just for a bad tempo or rate. The
    // cases with a bad denominator have a good tempo and rate and would give a filled table, so
    // they skip this check.
    if (c.denominator == 4) {
        EXPECT_TRUE(DelayTable(c.bpm, c.sampleRate).empty());
    }
}

// NaN and infinity need cases of their own: NaN compares false with everything and infinity is
// above zero, so a plain test for "zero or less" would accept both. 128 is the first power of two
// past the shortest note, 1/64.
INSTANTIATE_TEST_SUITE_P(BadInput, NoteDelayRejects,
    ::testing::Values(RejectCase { "zeroTempo", 0, 4, 44100 },
        RejectCase { "negativeTempo", -120, 4, 44100 },
        RejectCase { "infiniteTempo", std::numeric_limits<double>::infinity(), 4, 44100 },
        RejectCase { "nanTempo", std::numeric_limits<double>::quiet_NaN(), 4, 44100 },
        RejectCase { "zeroRate", 120, 4, 0 }, RejectCase { "negativeRate", 120, 4, -48000 },
        RejectCase { "thirdNote", 120, 3, 44100 }, RejectCase { "noteZero", 120, 0, 44100 },
        RejectCase { "note128", 120, 128, 44100 }),
    [](const ::testing::TestParamInfo<RejectCase> &info) { return std::string(info.param.name); });

TEST(DelayTable, holdsEveryNoteInEveryKindInOrder)
{
    const auto rows = DelayTable(133, 48000);
    // Seven note values in five kinds make 35 rows. The check is fatal because the loops below
    // index rows without testing the bounds.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDelayNoteCount * kNoteKindCount));
    std::size_t row = 0;
    for (int denominator : { 1, 2, 4, 8, 16, 32, 64 }) {
        for (NoteKind kind : kNoteKinds) {
            SCOPED_TRACE(DelayNoteText(denominator) + " " + std::string(NoteKindName(kind)));
            EXPECT_EQ(rows[row].denominator, denominator);
            EXPECT_EQ(rows[row].kind, kind);
            // A table row must match the single lookup for the same note. At 133 BPM the durations
            // are not round numbers (a whole note is 240000 / 133 = 1804.511 ms), so the
            // comparison is made on text with three decimals.
            const auto alone = NoteDelayAt(133, denominator, kind, 48000);
            ASSERT_TRUE(alone.has_value());
            EXPECT_EQ(text3(rows[row].ms, "."), text3(alone->ms, "."));
            ++row;
        }
    }
}

// Relations every row must keep, whatever the tempo: the values describe one duration.
TEST(DelayTable, rowsAgreeWithEachOther)
{
    for (double bpm : { 40.0, 97.3, 120.0, 174.0, 300.0 }) {
        const auto rows = DelayTable(bpm, 44100);
        ASSERT_FALSE(rows.empty());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const NoteDelay &d = rows[i];
            SCOPED_TRACE(std::to_string(bpm) + " row " + std::to_string(i));
            // The frequency is the inverse of the duration, with 1000 ms to the second: 500 ms
            // goes with 2 Hz.
            EXPECT_NEAR(static_cast<double>(d.ms * d.hz), 1000.0, 1e-9);
            // At 44100 Hz one millisecond holds 44.1 samples. The numbers get large here: a
            // double-dotted whole note at 40 BPM lasts 10500 ms, or 463050 samples.
            EXPECT_NEAR(
                static_cast<double>(d.exactSamples), static_cast<double>(d.ms * 44.1), 1e-7);
            // Rounding to the nearest whole sample moves the value by half a sample at most. The
            // limit itself is allowed because an exact half, such as 16537.5, does occur.
            EXPECT_LE(std::fabs(static_cast<double>(d.exactSamples) - double(d.samples)), 0.5);
        }
        // Per note value: a dot adds half, two dots three quarters, three triplets fill the
        // time of two, five quintuplets that of four; the next note value lasts half as long.
        for (int note = 0; note < kDelayNoteCount; ++note) {
            // The rows of a note value come in kNoteKinds order.
            const auto at = [&](NoteKind kind) {
                // Takes the column from kNoteKinds itself instead of assuming enum values. The row
                // is then note * kNoteKindCount + column: 1/8 dotted is note 3, column 1, so row 3
                // * 5 + 1 = 16.
                const auto place = std::find(kNoteKinds.begin(), kNoteKinds.end(), kind);
                const auto column = static_cast<std::size_t>(place - kNoteKinds.begin());
                const NoteDelay &row = rows[std::size_t(note * kNoteKindCount) + column];
                // Guards the index arithmetic, since a wrong row would make the ratios below
                // meaningless. It is not a fatal check because GoogleTest allows those just in
                // functions that return void, and this lambda returns a value.
                EXPECT_EQ(row.kind, kind);
                return static_cast<double>(row.ms);
            };
            const double straight = at(NoteKind::Straight);
            EXPECT_NEAR(at(NoteKind::Dotted), straight * 1.5, 1e-9);
            EXPECT_NEAR(at(NoteKind::DoubleDotted), straight * 1.75, 1e-9);
            // Multiplied out on both sides, so the expected value needs no division by three: at
            // 120 BPM three quarter triplets of 333.333 ms fill 1000 ms, as two quarters do.
            EXPECT_NEAR(at(NoteKind::Triplet) * 3, straight * 2, 1e-9);
            EXPECT_NEAR(at(NoteKind::Quintuplet) * 5, straight * 4, 1e-9);
            // A whole note is four beats of 60000 / bpm ms, and 1 << note is the denominator. At
            // 120 BPM note 3 gives 2000 / 8 = 250 ms.
            EXPECT_NEAR(straight, 240000.0 / bpm / (1 << note), 1e-9);
        }
    }
}

TEST(DelayTable, roundsHalfSamplesUp)
{
    // 1/8 dotted at 120 BPM is 16537.5 samples at 44.1 kHz, 1/64 at 120 is 1378.125.
    EXPECT_EQ(NoteDelayAt(120, 8, NoteKind::Dotted, 44100)->samples, 16538);
    EXPECT_EQ(NoteDelayAt(120, 64, NoteKind::Straight, 44100)->samples, 1378);
    // 1/64 at 120 BPM at 8 kHz: 250 samples exactly; at 8004 Hz 250.125.
    EXPECT_EQ(NoteDelayAt(120, 64, NoteKind::Straight, 8000)->samples, 250);
    EXPECT_EQ(NoteDelayAt(120, 64, NoteKind::Straight, 8004)->samples, 250);
    // 31.25 ms at 8016 Hz is exactly 250.5 samples, so this half must go up to 251.
    EXPECT_EQ(NoteDelayAt(120, 64, NoteKind::Straight, 8016)->samples, 251);
}

struct KindNameCase
{
    NoteKind kind;
    const char *name;
};

void PrintTo(const KindNameCase &c, std::ostream *out)
{
    *out << c.name;
}

// The plain TEST further down shares this suite name. They do not clash, because the parameterized
// tests run under the prefix "AllKinds/".
class NoteKindNames : public ::testing::TestWithParam<KindNameCase>
{
};

TEST_P(NoteKindNames, writeAndReadBack)
{
    EXPECT_EQ(NoteKindName(GetParam().kind), GetParam().name);
    // An empty optional never equals a kind, so this also fails when the name is not recognised.
    EXPECT_EQ(NoteKindFromName(GetParam().name), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, NoteKindNames,
    ::testing::Values(KindNameCase { NoteKind::Straight, "straight" },
        KindNameCase { NoteKind::Dotted, "dotted" },
        KindNameCase { NoteKind::DoubleDotted, "double-dotted" },
        KindNameCase { NoteKind::Triplet, "triplet" },
        KindNameCase { NoteKind::Quintuplet, "quintuplet" }),
    [](const ::testing::TestParamInfo<KindNameCase> &info) {
        std::string name = info.param.name;
        // Test names may not contain a hyphen, so "double-dotted" runs as "doubledotted". The name
        // under test keeps its hyphen.
        std::erase(name, '-');
        return name;
    });

// Names must match exactly: a capital letter, or a space in place of the hyphen, is enough to be
// refused.
TEST(NoteKindNames, unknownNameReadsAsNothing)
{
    EXPECT_FALSE(NoteKindFromName("Dotted").has_value());
    EXPECT_FALSE(NoteKindFromName("").has_value());
    EXPECT_FALSE(NoteKindFromName("double dotted").has_value());
}

TEST(DelayNotes, denominatorsAndTexts)
{
    EXPECT_EQ(DelayNoteDenominator(0), 1);
    // Index and denominator are linked by powers of two, so the last index, 6, must give 64.
    EXPECT_EQ(DelayNoteDenominator(kDelayNoteCount - 1), 64);
    EXPECT_EQ(DelayNoteText(1), "1/1");
    EXPECT_EQ(DelayNoteText(64), "1/64");
}

struct TrimCase
{
    const char *name;
    Extended value;
    // The value is first rounded to maxDecimals, then trailing zeros are dropped until minDecimals
    // are left. With 3 and 1, 375 goes from "375,000" to "375,0", while 2.6667 keeps all of
    // "2,667".
    int maxDecimals;
    int minDecimals;
    const char *expected; // with a comma
};

void PrintTo(const TrimCase &c, std::ostream *out)
{
    *out << c.name;
}

class FormatTrimmedTable : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(FormatTrimmedTable, dropsTrailingZerosDownToTheMinimum)
{
    const TrimCase &c = GetParam();
    for (std::string_view separator : { ",", "." }) {
        EXPECT_EQ(FormatTrimmed(c.value, c.maxDecimals, c.minDecimals, separator),
            withSeparator(c.expected, separator));
    }
}

// Rounding comes before trimming and before the sign is decided. 1.9996 carries to 2.000 and is
// trimmed to "2,0"; -0.0001 rounds to zero and so must lose its minus sign.
INSTANTIATE_TEST_SUITE_P(Examples, FormatTrimmedTable,
    ::testing::Values(TrimCase { "wholeKeepsOneDecimal", 375, 3, 1, "375,0" },
        TrimCase { "roundsAtTheLastDecimal", 2.0L / 0.75L, 3, 1, "2,667" },
        TrimCase { "halfSample", 16537.5L, 3, 1, "16537,5" },
        TrimCase { "wholeWithoutDecimals", 2, 3, 0, "2" },
        TrimCase { "roundsUpIntoTheWholeNumber", 1.9996L, 3, 1, "2,0" },
        TrimCase { "roundsDownToTheWholeNumber", 1.0004L, 3, 1, "1,0" },
        TrimCase { "tinyNegativeHasNoSign", -0.0001L, 3, 1, "0,0" },
        TrimCase { "negativeKeepsItsSign", -3.1564L, 3, 1, "-3,156" },
        TrimCase { "noDecimalsAsked", 2.5L, 0, 0, "3" }),
    [](const ::testing::TestParamInfo<TrimCase> &info) { return std::string(info.param.name); });

TEST(DelayTableText, titleHeaderAndAlignedRows)
{
    const auto rows = DelayTable(120, 44100);
    const std::string text = DelayTableText(120, 44100, rows, ",");
    std::vector<std::string> lines;
    // Collects just the pieces that end in a newline, so the line count below also requires the
    // last row to end with one.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), 2 + rows.size());
    EXPECT_EQ(lines[0], "Delays at 120,000 BPM, samples at 44100 Hz");
    // The header fixes the column widths; the loop at the end holds each row to the same length.
    EXPECT_EQ(lines[1], "note  kind                   ms    samples           exact        Hz");
    EXPECT_EQ(lines[2 + 3 * 5 + 1],
        "1/8   dotted            375,000      16538       16537,500     2,667");
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), lines[1].size()) << lines[i];
}

// With a comma as decimal sign, a comma between fields would split "375,000" in two, so the fields
// are then parted by semicolons. Lines end in CR LF, and an empty table still gets its header.
TEST(DelayTableCsv, headerAndFieldSeparatorFollowTheDecimalSeparator)
{
    const auto dotted = NoteDelayAt(120, 8, NoteKind::Dotted, 44100);
    const auto triplet = NoteDelayAt(120, 4, NoteKind::Triplet, 48000);
    const std::vector<NoteDelay> rows { *dotted, *triplet };
    EXPECT_EQ(DelayTableCsv(rows, "."),
        "note,kind,ms,samples,exact samples,hz\r\n"
        "1/8,dotted,375.000,16538,16537.500,2.667\r\n"
        "1/4,triplet,333.333,16000,16000.000,3.000\r\n");
    EXPECT_EQ(DelayTableCsv(rows, ","),
        "note;kind;ms;samples;exact samples;hz\r\n"
        "1/8;dotted;375,000;16538;16537,500;2,667\r\n"
        "1/4;triplet;333,333;16000;16000,000;3,000\r\n");
    EXPECT_EQ(DelayTableCsv({}, "."), "note,kind,ms,samples,exact samples,hz\r\n");
}
