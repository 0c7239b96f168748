// SPDX-License-Identifier: MIT
#include "core/tempo.h"

#include "core/tables.h"

#include "rowname.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

using namespace metrilo;

namespace {

// Combined with the case lists below, so each row of those tables becomes two tests, one for each
// separator.
const auto kSeparators = ::testing::Values(std::string(","), std::string("."));

// Expected texts are written with a comma and tried with each separator.
std::string withSeparator(std::string_view commaText, const std::string &separator)
{
    // Only commas change, so "3,072E7" becomes "3.072E7" and "120" stays as it is. The same
    // conversion serves the typed input and the expected output.
    std::string text;
    for (char c : commaText) {
        if (c == ',')
            text.append(separator);
        else
            text.push_back(c);
    }
    return text;
}

// A row of a table that runs with each separator: the row's own name, then the separator's.
template <typename Case>
std::string caseAndSeparatorName(
    const ::testing::TestParamInfo<std::tuple<Case, std::string>> &info)
{
    // The unqualified rowName is found by argument-dependent lookup when the template is
    // instantiated, so each case type needs its overload in its own namespace, declared before the
    // table that uses it. The separator part keeps the two runs of a row from getting the same
    // name, which gtest does not accept.
    return rowName(std::get<0>(info.param)) + "_" + rowname::separatorName(std::get<1>(info.param));
}

std::string signatureName(int timeSignature)
{
    // Goes by the table's own text, so a changed table entry also changes the test names.
    return rowname::fromText(kTimeSignatureTexts.at(static_cast<std::size_t>(timeSignature)));
}

// Positions in the tables as the lists show them.
constexpr int k44 = 0;
constexpr int k34 = 1;
constexpr int k78 = 7;
// These three index the note value table, not the signatures: kSixteenth and k34 are both 1 but
// mean "1/16" in one table and "3/4" in the other.
constexpr int kSixteenth = 1;
constexpr int kQuarter = 3;
constexpr int kEighthTriplet = 6;

} // namespace

// ---- Tempo and time conversion ----

struct ConversionCase
{
    std::int32_t measures;
    int timeSignature;
    std::string_view divisorText; // a time in seconds or a tempo in BPM, as typed
    // Written with a comma, like the input, and converted to the separator under test before the
    // comparison.
    std::string_view expected;
};

void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << c.measures << " measures of " << kTimeSignatureTexts.at(std::size_t(c.timeSignature))
        << " over " << c.divisorText << " write " << c.expected;
}

std::string rowName(const ConversionCase &c)
{
    return std::to_string(c.measures) + "MeasuresOf" + signatureName(c.timeSignature) + "Over"
        + rowname::fromText(c.divisorText);
}

class ConvertTempoTable : public ::testing::TestWithParam<std::tuple<ConversionCase, std::string>>
{
};

// The quotient is measures x beats x 60 / divisor. Time and tempo change places in that formula,
// so one function serves both directions: one 4/4 measure is 240 / 2 = 120 BPM for 2 seconds, and
// 240 / 120 = 2 seconds for 120 BPM.
TEST_P(ConvertTempoTable, writesTheQuotientWithSevenDigits)
{
    const auto &[c, separator] = GetParam();
    // The text is parsed to the extended type and then rounded to double, so the divisor under
    // test has double precision even though the quotient may need a wider range.
    const auto divisor
        = static_cast<double>(ParseDecimal(withSeparator(c.divisorText, separator), separator));
    EXPECT_EQ(ConvertTempoText(c.measures, BeatsPerMeasure(c.timeSignature), divisor, separator),
        withSeparator(c.expected, separator));
}

// The 7/8 row shows beats as quarter notes: 3.5 x 60 / 1.75 = 120. Large results change to
// exponent form, as 128 x 240 / 0.001 = 3.072E7 does, and a negative divisor keeps its sign.
INSTANTIATE_TEST_SUITE_P(Examples, ConvertTempoTable,
    ::testing::Combine(
        ::testing::Values(
            // Tempo from a time.
            ConversionCase { 1, k44, "2,000", "120,000" },
            ConversionCase { 1, k78, "1,75", "120,000" },
            ConversionCase { 128, k44, "0,001", "3,072E7" },
            ConversionCase { 4, k44, "7,3", "131,507" },
            // Time from a tempo.
            ConversionCase { 2, k34, "90,000", "4,000" }, ConversionCase { 1, k44, "120", "2,000" },
            ConversionCase { 128, k44, "3,072E7", "0,001" },
            ConversionCase { 999, k44, "0,001", "2,3976E8" },
            // A measure count of 0 is a computed zero, not the zero text.
            ConversionCase { 0, k44, "2,000", "0,000" },
            ConversionCase { 1, k44, "-2,000", "-120,000" }),
        kSeparators),
    caseAndSeparatorName<ConversionCase>);

// Both zeros count as a zero divisor, and -0.0 must not put a minus sign in the text. With 0
// measures as well, the quotient would be 0 / 0, yet the zero text is still what is written.
TEST(ConvertTempo, zeroDivisorWritesZeroText)
{
    EXPECT_EQ(ConvertTempoText(4, 4.0, 0.0, ","), "0,000");
    EXPECT_EQ(ConvertTempoText(4, 4.0, -0.0, "."), "0.000");
    EXPECT_EQ(ConvertTempoText(0, 4.0, 0.0, "."), ZeroText("."));
}

// The quotient is 240 / 1e-310 = 2.4e312, while a double ends near 1.8e308, so a division done in
// double would give infinity.
TEST(ConvertTempo, divisorBeyondDoubleRangeStaysFinite)
{
    // 1E-310 is a subnormal double; the quotient only fits the extended range.
    EXPECT_EQ(ConvertTempoText(1, 4.0, 1e-310, ","), "2,4E312");
}

// ---- Time stretch ----

struct StretchCase
{
    std::string_view timeText;
    std::string_view newTimeText;
    // Turns the ratio over, but not the direction in the caption.
    bool reverse;
    // False when the divisor of the ratio is zero; the percentage text must then be empty.
    bool hasPercent;
    std::string_view percent;
    // Holds no decimal separator, so it is compared as it stands in both runs.
    std::string_view caption;
};

void PrintTo(const StretchCase &c, std::ostream *os)
{
    *os << c.timeText << " s to " << c.newTimeText << " s" << (c.reverse ? " reversed" : "")
        << " writes \"" << c.percent << "\" and \"" << c.caption << '"';
}

// Several rows share both times and differ only in the reverse flag, so without the suffix their
// names would collide.
std::string rowName(const StretchCase &c)
{
    return rowname::fromText(c.timeText) + "To" + rowname::fromText(c.newTimeText)
        + (c.reverse ? "Reversed" : "");
}

class StretchPercentTable : public ::testing::TestWithParam<std::tuple<StretchCase, std::string>>
{
};

// The percentage is time / new time x 100, or new time / time x 100 when reversed: 10 to 12
// seconds gives 83.333 or 120. The caption comes from comparing the two times, so a longer new
// time is slower in both cases.
TEST_P(StretchPercentTable, percentAndDirectionFromTheTexts)
{
    const auto &[c, separator] = GetParam();
    const std::string timeText = withSeparator(c.timeText, separator);
    const std::string newTimeText = withSeparator(c.newTimeText, separator);
    const Extended time = ParseDecimal(timeText, separator);
    const Extended newTime = ParseDecimal(newTimeText, separator);
    // The times go in twice: the extended values give the percentage and the doubles decide the
    // direction.
    const StretchResult result = StretchPercent(newTime, time, static_cast<double>(newTime),
        static_cast<double>(time), c.reverse, separator);
    EXPECT_EQ(result.hasPercent, c.hasPercent);
    if (c.hasPercent)
        EXPECT_EQ(result.percentText, withSeparator(c.percent, separator));
    else
        EXPECT_EQ(result.percentText, "");
    EXPECT_EQ(result.caption, c.caption);
}

// Only the divisor matters for the missing percentage: from 0 to 5 seconds gives 0 / 5 = 0
// percent, but reversed it would be 5 / 0. Without a percentage the caption says no change, even
// though 10 and 0 seconds differ.
INSTANTIATE_TEST_SUITE_P(Examples, StretchPercentTable,
    ::testing::Combine(
        ::testing::Values(StretchCase { "10,000", "12,000", false, true, "83,333", "% (slower)" },
            StretchCase { "10,000", "12,000", true, true, "120,000", "% (slower)" },
            StretchCase { "10,000", "9,500", false, true, "105,263", "% (faster)" },
            StretchCase { "10,000", "9,500", true, true, "95,000", "% (faster)" },
            StretchCase { "10,000", "10,000", false, true, "100,000", "% (No change)" },
            StretchCase { "10,000", "10,000", true, true, "100,000", "% (No change)" },
            StretchCase { "10,000", "10", false, true, "100,000", "% (No change)" },
            // The written new time (seven digits) is what the percentage uses.
            StretchCase { "10,000", "9,524", false, true, "104,998", "% (faster)" },
            // A zero new time, or a zero time when reversed: no percentage.
            StretchCase { "10,000", "0,000", false, false, "", "% (No change)" },
            StretchCase { "10,000", "0,000", true, false, "", "% (No change)" },
            StretchCase { "0,000", "5,000", true, false, "", "% (No change)" },
            StretchCase { "0,000", "5,000", false, true, "0,000", "% (slower)" },
            StretchCase { "1E7", "1,000", false, true, "1E9", "% (faster)" }),
        kSeparators),
    caseAndSeparatorName<StretchCase>);

TEST(StretchPercent, directionComparesTheDoubleValuesNotTheExtendedOnes)
{
    // Two extended values that round to the same double count as no change.
    const Extended time = 10.0L;
    // The next extended value above 10 is far closer to 10 than the next double, so the cast
    // brings it back to 10. This needs a long double wider than double.
    const Extended newTime = std::nextafter(10.0L, 11.0L);
    ASSERT_NE(time, newTime);
    const StretchResult result = StretchPercent(
        newTime, time, static_cast<double>(newTime), static_cast<double>(time), false, ",");
    EXPECT_EQ(result.caption, "% (No change)");
    EXPECT_EQ(result.percentText, "100,000");
}

// ---- Song length ----

struct SongCase
{
    std::int32_t measures;
    int timeSignature;
    double bpm;
    // The same in each run, as SongLengthText takes no separator and writes a dot before the
    // milliseconds.
    std::string_view expected;
};

void PrintTo(const SongCase &c, std::ostream *os)
{
    *os << c.measures << " measures of " << kTimeSignatureTexts.at(std::size_t(c.timeSignature))
        << " at " << rowname::exact(c.bpm) << " BPM write " << c.expected;
}

class SongLengthTable : public ::testing::TestWithParam<SongCase>
{
};

// The length in minutes is measures x beats / BPM: 100 measures of 3/4 at 120 BPM take 300 / 120 =
// 2.5 minutes, written 2:30.000.
TEST_P(SongLengthTable, writesTheDurationText)
{
    const SongCase &c = GetParam();
    EXPECT_EQ(SongLengthText(c.measures, BeatsPerMeasure(c.timeSignature), c.bpm), c.expected);
}

// Minutes are not carried into hours: 999 x 4 / 60 = 66.6 minutes is written 66:36.000.
INSTANTIATE_TEST_SUITE_P(Examples, SongLengthTable,
    ::testing::Values(SongCase { 100, k44, 100.0, "4:00.000" },
        SongCase { 100, k34, 120.0, "2:30.000" }, SongCase { 64, k44, 128.5, "1:59.533" },
        SongCase { 999, k44, 60.0, "66:36.000" }, SongCase { 0, k44, 100.0, "0:00.000" },
        // A zero tempo gives the zero duration text.
        SongCase { 100, k44, 0.0, "0:00.000" },
        // A negative tempo: the sign before the text of the magnitude.
        SongCase { 100, k44, -100.0, "-4:00.000" },
        // 399600 minutes: no wrap-around past 65535.
        SongCase { 999, k44, 0.01, "399600:00.000" }),
    [](const ::testing::TestParamInfo<SongCase> &info) {
        return std::to_string(info.param.measures) + "MeasuresOf"
            + signatureName(info.param.timeSignature) + "At" + rowname::fromNumber(info.param.bpm);
    });

// The separator affects only how the tempo is read. Both spellings must parse to 128.5, and 256 /
// 128.5 minutes is 119.533 seconds.
TEST(SongLength, tempoTextWithEitherSeparatorGivesTheSameLength)
{
    for (const std::string separator : { ",", "." }) {
        const auto bpm
            = static_cast<double>(ParseDecimal(withSeparator("128,500", separator), separator));
        EXPECT_EQ(SongLengthText(64, BeatsPerMeasure(k44), bpm), "1:59.533") << separator;
    }
}

// ---- Note length and frequency ----

struct NoteCase
{
    int timeSignature;
    std::string_view bpmText;
    // Position in the note value table, turned into a factor by NoteFactor.
    int note;
    std::string_view length;
    std::string_view frequency;
};

void PrintTo(const NoteCase &c, std::ostream *os)
{
    *os << kNoteValueTexts.at(std::size_t(c.note)) << " in "
        << kTimeSignatureTexts.at(std::size_t(c.timeSignature)) << " at " << c.bpmText
        << " BPM writes " << c.length << " s and " << c.frequency << " Hz";
}

std::string rowName(const NoteCase &c)
{
    return rowname::fromText(kNoteValueTexts.at(std::size_t(c.note))) + "In"
        + signatureName(c.timeSignature) + "At" + rowname::fromText(c.bpmText);
}

class NoteLengthTable : public ::testing::TestWithParam<std::tuple<NoteCase, std::string>>
{
};

// The length is beats x 60 / BPM x factor, and the frequency is its reciprocal: a sixteenth in 4/4
// at 100 BPM lasts 2.4 x 0.0625 = 0.15 s and gives 6.667 Hz.
TEST_P(NoteLengthTable, writesLengthAndFrequencyWithEighteenDigits)
{
    const auto &[c, separator] = GetParam();
    const auto bpm
        = static_cast<double>(ParseDecimal(withSeparator(c.bpmText, separator), separator));
    const NoteLengthResult result
        = NoteLengthTexts(BeatsPerMeasure(c.timeSignature), bpm, NoteFactor(c.note), separator);
    EXPECT_EQ(result.lengthText, withSeparator(c.length, separator));
    EXPECT_EQ(result.frequencyText, withSeparator(c.frequency, separator));
}

// The factor applies to the whole measure, so a quarter in 3/4 at 120 BPM is 1.5 x 0.25 = 0.375 s,
// not 0.5. In the last row the length is about 0.00000195 s and is written as zero, while the
// frequency is still 512000, so it must not be computed from the rounded text.
INSTANTIATE_TEST_SUITE_P(Examples, NoteLengthTable,
    ::testing::Combine(::testing::Values(NoteCase { k44, "100,000", kSixteenth, "0,150", "6,667" },
                           NoteCase { k44, "120,000", kQuarter, "0,500", "2,000" },
                           NoteCase { k44, "120,000", kEighthTriplet, "0,167", "6,000" },
                           NoteCase { k34, "120,000", kQuarter, "0,375", "2,667" },
                           NoteCase { k44, "-100,000", kSixteenth, "-0,150", "-6,667" },
                           // A zero tempo writes the zero text twice.
                           NoteCase { k44, "0,000", kSixteenth, "0,000", "0,000" },
                           // Precision 18 keeps every digit of a large frequency.
                           NoteCase { k44, "3,072E7", kQuarter, "0,000", "512000,000" }),
        kSeparators),
    caseAndSeparatorName<NoteCase>);

// At zero tempo the length would need a division by zero, so both results must be the zero text,
// with the separator that was passed in.
TEST(NoteLength, zeroTempoWritesZeroTextWithTheSeparator)
{
    const NoteLengthResult result = NoteLengthTexts(4.0, 0.0, NoteFactor(kSixteenth), ".");
    EXPECT_EQ(result.lengthText, "0.000");
    EXPECT_EQ(result.frequencyText, "0.000");
}
