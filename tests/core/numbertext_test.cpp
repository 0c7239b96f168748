// SPDX-License-Identifier: MIT
#include "core/numbertext.h"

#include "rowname.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

using namespace metrilo;

namespace {

// Texts in the tables below are written with a comma; each case runs with these separators.
const auto kSeparators = ::testing::Values(std::string(","), std::string("."),
    std::string("\u066B")); // two-byte Arabic separator

// Puts the separator under test in place of each comma and copies the other bytes unchanged. The
// separator is appended as a whole string, so a two-byte one works too: "1,2,3" then gains two
// bytes in all. A table text that needs a literal comma under another separator can't go through
// here.
std::string withSeparator(std::string_view commaText, const std::string &separator)
{
    std::string text;
    for (char c : commaText) {
        if (c == ',')
            text.append(separator);
        else
            text.push_back(c);
    }
    return text;
}

// Name function for suites whose parameter is the bare separator. GoogleTest wants unique names of
// letters, digits and underscores, so the separator itself can't serve as the name.
std::string separatorName(const ::testing::TestParamInfo<std::string> &info)
{
    return rowname::separatorName(info.param);
}

// Has to stand above the template below. A std::string_view argument brings in no lookup of this
// file's namespaces, so the template finds this overload only because it is already declared
// there.
std::string rowName(std::string_view text)
{
    return rowname::fromText(text);
}

// A row of a table that runs with each separator: the row's own name, then the separator's.
template <typename Case>
std::string caseAndSeparatorName(
    const ::testing::TestParamInfo<std::tuple<Case, std::string>> &info)
{
    // The overloads for the row structs are declared further down and are found through the
    // argument's namespace when the template is instantiated, so such an overload must sit beside
    // its struct. The separator's part is needed because Combine runs a row once per separator,
    // and the row name alone would repeat.
    return rowName(std::get<0>(info.param)) + "_" + rowname::separatorName(std::get<1>(info.param));
}

} // namespace

// ---- FormatFixed ----

struct FixedCase
{
    // Held as Extended, so that rows such as 999999999999999999 reach the function with digits a
    // double would already have rounded away.
    Extended value;
    // Significant digits kept before the cut to three decimals. It also sets where the exponent
    // form begins: 12345678 is written 1,234568E7 at 7 digits, while at 18 digits that form starts
    // only at 10^18.
    int precision;
    std::string_view expected; // comma-separated
};

// GoogleTest finds this printer through the namespace of FixedCase. Without it a failing row would
// be shown as raw bytes.
void PrintTo(const FixedCase &c, std::ostream *os)
{
    *os << rowname::exact(c.value) << " at precision " << c.precision << " writes " << c.expected;
}

// The precision is part of the name because some values, such as 12345.678 and 9999999.6, appear
// once at 7 and once at 18 digits.
std::string rowName(const FixedCase &c)
{
    return rowname::fromNumber(c.value) + "At" + std::to_string(c.precision);
}

class FormatFixedTable : public ::testing::TestWithParam<std::tuple<FixedCase, std::string>>
{
};

TEST_P(FormatFixedTable, writesRoundedFixedOrExponentText)
{
    const auto &[c, separator] = GetParam();
    // Both sides get the same separator, so one comma-written row checks three texts. The decimals
    // stay fixed at 3 throughout this table.
    EXPECT_EQ(FormatFixed(c.value, c.precision, 3, separator), withSeparator(c.expected, separator))
        << "value " << static_cast<double>(c.value) << " precision " << c.precision;
}

// Just below 0.0005: its 18-digit text is already 5000..., which the cut then rounds up.
const Extended kJustBelowHalfThousandth = std::nextafter(std::nextafter(0.0005L, 0.0L), 0.0L);

// Rounding runs in two stages: first to the significant digits, then to three decimals. At
// precision 7, 12345.678 becomes 12345.68 and is filled up to 12345,680, while precision 18 keeps
// 12345,678. The choice of form follows the first stage: 9999999.6 at 7 digits rounds to 10000000,
// which has eight integer digits, and is written 1E7. Large numbers can switch to the exponent
// form; small ones can't, so 1e-30 ends as 0,000.
INSTANTIATE_TEST_SUITE_P(Examples, FormatFixedTable,
    ::testing::Combine(
        ::testing::Values(
            // Seven significant digits, three decimals.
            FixedCase { 123.45678L, 7, "123,457" }, FixedCase { 12345.678L, 7, "12345,680" },
            FixedCase { 1234567.89L, 7, "1234568,000" }, FixedCase { 9999999.0L, 7, "9999999,000" },
            FixedCase { 120.0L, 7, "120,000" }, FixedCase { 2.0L, 7, "2,000" },
            // A rounded zero carries no sign.
            FixedCase { 0.0004L, 7, "0,000" }, FixedCase { -0.0004L, 7, "0,000" },
            FixedCase { -0.0006L, 7, "-0,001" }, FixedCase { 0.0L, 7, "0,000" },
            FixedCase { -0.0L, 7, "0,000" }, FixedCase { 1e-30L, 7, "0,000" },
            FixedCase { -1e-30L, 18, "0,000" },
            // Exponent form from ten million on at precision 7.
            FixedCase { 9999999.6L, 7, "1E7" }, FixedCase { 10000000.0L, 7, "1E7" },
            FixedCase { 12345678.0L, 7, "1,234568E7" },
            FixedCase { -12345678.0L, 7, "-1,234568E7" }, FixedCase { 100000000.0L, 7, "1E8" },
            FixedCase { 30720000.0L, 7, "3,072E7" },
            // Precision 18: the decimals survive, exponent form only from 10^18.
            FixedCase { 12345.678L, 18, "12345,678" }, FixedCase { 1234567.89L, 18, "1234567,890" },
            FixedCase { 9999999.6L, 18, "9999999,600" },
            FixedCase { 999999999999999999.0L, 18, "999999999999999999,000" },
            FixedCase { 1e18L, 18, "1E18" },
            // Half up at the cut, with a carry into the integer digits.
            FixedCase { 2.0625L, 7, "2,063" }, FixedCase { -2.0625L, 7, "-2,063" },
            FixedCase { 0.0025L, 7, "0,003" }, FixedCase { 0.9996L, 7, "1,000" },
            FixedCase { 99.9996L, 7, "100,000" }, FixedCase { 0.05L, 7, "0,050" },
            // The 18-digit text rounds ties to even before the cut.
            FixedCase { 1000000000000000015.0L, 18, "1,00000000000000002E18" },
            FixedCase { 1000000000000000025.0L, 18, "1,00000000000000002E18" },
            FixedCase { 1000000000000000035.0L, 18, "1,00000000000000004E18" },
            FixedCase { kJustBelowHalfThousandth, 7, "0,001" },
            FixedCase { 0.000499999L, 7, "0,000" }),
        kSeparators),
    caseAndSeparatorName<FixedCase>);

// These texts carry neither decimals nor a separator, whatever arguments are passed. They are for
// output only: ParseDecimal refuses "INF", as its table of refused texts shows.
TEST(FormatFixed, overflowingValuesAreWrittenAsInfinityOrNotANumber)
{
    constexpr Extended kInfinity = std::numeric_limits<Extended>::infinity();
    EXPECT_EQ(FormatFixed(kInfinity, 7, 3, ","), "INF");
    EXPECT_EQ(FormatFixed(-kInfinity, 7, 3, ","), "-INF");
    EXPECT_EQ(FormatFixed(std::numeric_limits<Extended>::quiet_NaN(), 18, 3, "."), "NAN");
}

// The expected text relies on the exponent range of Extended, whose largest value is about
// 1.19E4932, far above a double's 1.8E308. At the other end the smallest denormal simply falls to
// zero at the cut to three decimals.
TEST(FormatFixed, largestExtendedValueIsWrittenInExponentForm)
{
    EXPECT_EQ(FormatFixed(std::numeric_limits<Extended>::max(), 7, 3, ","), "1,189731E4932");
    EXPECT_EQ(FormatFixed(std::numeric_limits<Extended>::denorm_min(), 18, 3, ","), "0,000");
}

// ---- ZeroText ----

class SeparatorTable : public ::testing::TestWithParam<std::string>
{
};

// ZeroText must give the very text that FormatFixed gives for zero, so the two can be mixed and
// compared as strings. Reading it back with the same separator closes the circle.
TEST_P(SeparatorTable, zeroTextUsesTheSeparatorAndReadsBackAsZero)
{
    const std::string &separator = GetParam();
    const std::string zero = ZeroText(separator);
    EXPECT_EQ(zero, "0" + separator + "000");
    EXPECT_EQ(zero, FormatFixed(0.0L, 7, 3, separator));
    EXPECT_EQ(ParseDecimal(zero, separator), 0.0L);
}

// Compares texts and not numbers, because writing drops digits: 123.45678 becomes 123,457 and
// can't return to its first value. What must hold is that a second writing changes nothing.
// 9999999.6, for instance, gives 1E7, reads as ten million and gives 1E7 again.
TEST_P(SeparatorTable, writtenTextsReadBackToTheRoundedValue)
{
    const std::string &separator = GetParam();
    for (Extended value :
        { 123.45678L, 30720000.0L, 12345678.0L, 1e8L, -0.0006L, 9999999.6L, 0.15L, 1e18L }) {
        const std::string text = FormatFixed(value, 7, 3, separator);
        const Extended back = ParseDecimal(text, separator);
        EXPECT_EQ(FormatFixed(back, 7, 3, separator), text) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(AllSeparators, SeparatorTable, kSeparators, separatorName);

// A text is bound to the separator it was written with: a zero written with a comma is an error
// under a point, not a zero and not a partly read number.
TEST(ZeroText, commaZeroTextIsRefusedWithAPointSeparator)
{
    // A try block instead of EXPECT_THROW, because the message is compared as well. FAIL() is
    // reached only when the call returns, so a text that is wrongly accepted can't let the test
    // pass.
    try {
        ParseDecimal("0,000", ".");
        FAIL() << "0,000 was read with a point separator";
    } catch (const ConversionError &error) {
        EXPECT_STREQ(error.what(), "'0,000' ist kein gültiger Gleitkommawert");
    }
}

// ---- ZeroPad ----

struct PadCase
{
    std::uint32_t value;
    // The least number of characters, not an exact one: 123 at width 2 stays "123", and 0 at width
    // 0 still writes its one digit.
    int width;
    std::string_view expected;
};

void PrintTo(const PadCase &c, std::ostream *os)
{
    *os << c.value << " padded to " << c.width << " writes " << c.expected;
}

class ZeroPadTable : public ::testing::TestWithParam<PadCase>
{
};

TEST_P(ZeroPadTable, fillsWithZerosButNeverShortens)
{
    const PadCase &c = GetParam();
    EXPECT_EQ(ZeroPad(c.value, c.width), c.expected);
}

// The last row takes the largest 32-bit unsigned value: its ten digits at width 12 get two zeros
// in front.
INSTANTIATE_TEST_SUITE_P(Examples, ZeroPadTable,
    ::testing::Values(PadCase { 7, 2, "07" }, PadCase { 5, 3, "005" }, PadCase { 123, 2, "123" },
        PadCase { 0, 0, "0" }, PadCase { 0, 3, "000" }, PadCase { 59, 2, "59" },
        PadCase { 4294967295u, 12, "004294967295" }),
    [](const ::testing::TestParamInfo<PadCase> &info) {
        // The width belongs in the name because the value 0 occurs at two widths.
        return std::to_string(info.param.value) + "Width" + std::to_string(info.param.width);
    });

// With 255 characters and two digits, positions 0 to 252 hold zeros and the number starts at 253.
// The last check makes sure nothing but zeros stands before it.
TEST(ZeroPad, widestWidthIs255Characters)
{
    const std::string text = ZeroPad(42, 255);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(253), "42");
    EXPECT_EQ(text.find_first_not_of('0'), 253u);
}

// ---- FormatSongTime ----

struct SongTimeCase
{
    // A fraction of a minute counts in sixtieths: 2.5 is two minutes and thirty seconds, and 1/60
    // is one second.
    Extended minutes;
    // Seconds have two digits and milliseconds three. Minutes are neither filled up nor limited in
    // length. The point is fixed, as the function takes no separator.
    std::string_view expected;
};

void PrintTo(const SongTimeCase &c, std::ostream *os)
{
    *os << rowname::exact(c.minutes) << " minutes write " << c.expected;
}

class FormatSongTimeTable : public ::testing::TestWithParam<SongTimeCase>
{
};

TEST_P(FormatSongTimeTable, writesMinutesSecondsAndMilliseconds)
{
    const SongTimeCase &c = GetParam();
    EXPECT_EQ(FormatSongTime(c.minutes), c.expected) << static_cast<double>(c.minutes);
}

// Rounding to whole milliseconds must come before the split into fields. 0.9999999 minutes are
// 59.999994 seconds, which round to 60.000 and have to appear as 1:00.000, never as 0:60.000. The
// ties are exact in binary: 3/64 minute is 2812.5 ms and goes down to the even 2812, while 1/64
// minute is 937.5 ms and goes up to the even 938. A negative length that rounds to zero loses its
// sign.
INSTANTIATE_TEST_SUITE_P(Examples, FormatSongTimeTable,
    ::testing::Values(SongTimeCase { 4.0L, "4:00.000" }, SongTimeCase { 2.5L, "2:30.000" },
        SongTimeCase { 10.0L / 3, "3:20.000" }, SongTimeCase { 1.0L / 60, "0:01.000" },
        // Milliseconds carry into the seconds, and the seconds into a minute.
        SongTimeCase { 0.9999999L, "1:00.000" }, SongTimeCase { 0.0L, "0:00.000" },
        // Just below a whole minute: the milliseconds carry through the seconds.
        SongTimeCase { std::nextafter(1.0L, 0.0L), "1:00.000" },
        SongTimeCase { std::nextafter(66.0L, 0.0L), "66:00.000" },
        // Exact half milliseconds go to the even neighbour.
        SongTimeCase { 3.0L / 64, "0:02.812" }, SongTimeCase { 1.0L / 64, "0:00.938" },
        // Negative lengths: a sign before the text of the magnitude.
        SongTimeCase { -2.5L, "-2:30.000" }, SongTimeCase { -4.0L, "-4:00.000" },
        SongTimeCase { -1e-9L, "0:00.000" }, SongTimeCase { -0.0L, "0:00.000" },
        // No wrap-around at 65536 minutes.
        SongTimeCase { 65535.5L, "65535:30.000" }, SongTimeCase { 65536.0L, "65536:00.000" },
        SongTimeCase { 70000.25L, "70000:15.000" },
        SongTimeCase { 1e20L, "100000000000000000000:00.000" }),
    [](const ::testing::TestParamInfo<SongTimeCase> &info) {
        return rowname::fromNumber(info.param.minutes) + "Minutes";
    });

// ---- ParseInteger ----

struct IntegerCase
{
    std::string_view text;
    std::int32_t value;
};

void PrintTo(const IntegerCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" reads " << c.value;
}

class ParseIntegerTable : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ParseIntegerTable, readsDigitsWithOptionalSign)
{
    EXPECT_EQ(ParseInteger(GetParam().text), GetParam().value);
}

// Both ends of the 32-bit range must be read. The lowest value is written as a subtraction because
// 2147483648 by itself doesn't fit a 32-bit int literal. Leading zeros don't select another base,
// so "007" is 7.
INSTANTIATE_TEST_SUITE_P(Accepted, ParseIntegerTable,
    ::testing::Values(IntegerCase { "0", 0 }, IntegerCase { "1", 1 }, IntegerCase { "128", 128 },
        IntegerCase { "007", 7 }, IntegerCase { "999", 999 }, IntegerCase { "-5", -5 },
        IntegerCase { "+5", 5 }, IntegerCase { "2147483647", 2147483647 },
        IntegerCase { "-2147483648", -2147483647 - 1 }),
    [](const ::testing::TestParamInfo<IntegerCase> &info) { return rowName(info.param.text); });

class ParseIntegerRefused : public ::testing::TestWithParam<std::string_view>
{
};

// The message has to quote the input unchanged, blanks and sign included, so " 1" appears as "'
// 1'" and an empty text as two quotes with nothing between them.
TEST_P(ParseIntegerRefused, failsWithTheTextAsItStood)
{
    const std::string_view text = GetParam();
    try {
        ParseInteger(text);
        FAIL() << "'" << text << "' was read";
    } catch (const ConversionError &error) {
        EXPECT_EQ(
            std::string(error.what()), "'" + std::string(text) + "' ist kein gültiger Integerwert");
    }
}

// Stricter than ParseDecimal, which accepts blanks around the number. 2147483648 and -2147483649
// lie one step outside the range, and the twenty nines exceed 64 bits too, so an overflow on the
// way must also end in the error.
INSTANTIATE_TEST_SUITE_P(Refused, ParseIntegerRefused,
    ::testing::Values("", "-", "+", " 1", "1 ", "12a", "1.0", "1,0", "0x10", "--1", "2147483648",
        "-2147483649", "99999999999999999999"),
    [](const ::testing::TestParamInfo<std::string_view> &info) { return rowName(info.param); });

// ---- ParseDecimal ----

struct DecimalCase
{
    std::string_view text; // comma-separated
    // Compared for exact equality, so it is written as a long double literal: 0.1 as a double
    // would differ from the 0.1L that the parser must return.
    Extended value;
};

void PrintTo(const DecimalCase &c, std::ostream *os)
{
    *os << '"' << c.text << "\" reads " << rowname::exact(c.value);
}

std::string rowName(const DecimalCase &c)
{
    // The text is enough for a unique name, since it occurs once in the table; the value adds
    // nothing.
    return rowName(c.text);
}

class ParseDecimalTable : public ::testing::TestWithParam<std::tuple<DecimalCase, std::string>>
{
};

TEST_P(ParseDecimalTable, readsTheAcceptedFormCorrectlyRounded)
{
    const auto &[c, separator] = GetParam();
    const Extended value = ParseDecimal(withSeparator(c.text, separator), separator);
    EXPECT_EQ(value, c.value) << c.text;
    // Equality treats -0.0 and 0.0 as the same, so the sign needs its own check. "-0" and
    // "-1E-5000" must both give the negative zero.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
}

// Digits may be missing on one side of the separator or on both: "," is zero, and so is "-,E5"
// with its sign kept. Too small a number isn't an error: 1E-5000 reads as zero, whereas 1E5000 is
// among the refused texts. Size is judged after the exponent is applied, so 0,0000000001E+10 is
// exactly 1.
INSTANTIATE_TEST_SUITE_P(Accepted, ParseDecimalTable,
    ::testing::Combine(
        ::testing::Values(DecimalCase { "0,000", 0.0L }, DecimalCase { "120,000", 120.0L },
            DecimalCase { "1,750", 1.75L }, DecimalCase { "128,5", 128.5L },
            DecimalCase { "0,1", 0.1L }, DecimalCase { "83,333", 83.333L },
            // The exponent texts that FormatFixed writes.
            DecimalCase { "1E7", 1e7L }, DecimalCase { "3,072E7", 30720000.0L },
            DecimalCase { "1,234568E7", 12345680.0L }, DecimalCase { "-1,5e-3", -0.0015L },
            DecimalCase { "1E+2", 100.0L }, DecimalCase { "2e0", 2.0L },
            // Blanks around, a sign, digits on one side of the separator only.
            DecimalCase { "  -1,5  ", -1.5L }, DecimalCase { "+2", 2.0L },
            DecimalCase { ",5", 0.5L }, DecimalCase { "5,", 5.0L }, DecimalCase { ",", 0.0L },
            DecimalCase { "-0", -0.0L }, DecimalCase { "-,E5", -0.0L },
            DecimalCase { "0012,50", 12.5L },
            // Correct rounding of long digit strings and the range's ends.
            DecimalCase { "12345678901234567890123", 12345678901234567890123.0L },
            DecimalCase { "0,000000000000000000000000000000000000001", 1e-39L },
            DecimalCase { "1,18973149535723176502E4932", std::numeric_limits<Extended>::max() },
            DecimalCase { "3,36210314311209350626E-4932", std::numeric_limits<Extended>::min() },
            DecimalCase { "1E-5000", 0.0L }, DecimalCase { "-1E-5000", -0.0L },
            DecimalCase { "0,0000000001E+10", 1.0L }, DecimalCase { "100000000000E-10", 10.0L }),
        kSeparators),
    caseAndSeparatorName<DecimalCase>);

class ParseDecimalRefused
    : public ::testing::TestWithParam<std::tuple<std::string_view, std::string>>
{
};

TEST_P(ParseDecimalRefused, failsWithTheTextAsItStood)
{
    const auto &[commaText, separator] = GetParam();
    // Built before the call because the message quotes the text with the separator in use, not
    // with the table's comma.
    const std::string text = withSeparator(commaText, separator);
    try {
        ParseDecimal(text, separator);
        FAIL() << "'" << text << "' was read";
    } catch (const ConversionError &error) {
        EXPECT_EQ(std::string(error.what()), "'" + text + "' ist kein gültiger Gleitkommawert");
    }
}

// Blanks are accepted around a number but not inside it, and a tab isn't accepted even at the
// ends. "E5" fails although "-,E5" is read: without a digit, at least the separator must be there.
// The exponent of 23 nines doesn't fit any built-in integer type, yet has to end in the same error
// as 1E5000.
INSTANTIATE_TEST_SUITE_P(Refused, ParseDecimalRefused,
    ::testing::Combine(
        ::testing::Values("", " ", "-", "+", "E5", "-E5", "1E", "1E+", "1,2,3", "1 000", "1,5x",
            "abc", "inf", "nan", "INF", "infinity", "0x10", "\t1", "1\t", "--1", "+-1", "1e5 5",
            "1,,5", "1E5000", "-1E5000", "1E99999999999999999999999", "1,2E3,4"),
        kSeparators),
    caseAndSeparatorName<std::string_view>);

struct OtherSeparatorCase
{
    std::string_view separator;
    // Passed on as written, without withSeparator(), which would turn the foreign symbol into the
    // right one and leave nothing to test.
    std::string_view text;
};

void PrintTo(const OtherSeparatorCase &c, std::ostream *os)
{
    *os << rowName(c.text) << " with the separator " << rowname::separatorName(c.separator);
}

class ParseDecimalOtherSeparator : public ::testing::TestWithParam<OtherSeparatorCase>
{
};

TEST_P(ParseDecimalOtherSeparator, refusesTheOtherDecimalSymbol)
{
    const OtherSeparatorCase &c = GetParam();
    EXPECT_THROW(ParseDecimal(c.text, c.separator), ConversionError) << c.text;
}

// The last text is split in two literals because a hex escape takes in every hex digit that
// follows, so the 5 would otherwise become part of it. D9 is the first of the two UTF-8 bytes of
// U+066B; a match on that byte alone must not count as the separator.
INSTANTIATE_TEST_SUITE_P(Examples, ParseDecimalOtherSeparator,
    ::testing::Values(OtherSeparatorCase { ".", "0,5" }, OtherSeparatorCase { ",", "0.5" },
        OtherSeparatorCase { ".", "0,000" }, OtherSeparatorCase { ",", "3.072E7" },
        OtherSeparatorCase { "\u066B", "0,5" }, OtherSeparatorCase { "\u066B", "0.5" },
        // Only the first byte of the two-byte separator.
        OtherSeparatorCase { "\u066B",
            "0\xD9"
            "5" }),
    [](const ::testing::TestParamInfo<OtherSeparatorCase> &info) {
        // The separator leads the name because "0,5" is tried with more than one of them.
        return rowname::separatorName(info.param.separator) + "_" + rowName(info.param.text);
    });

// The process's C locale must not change how numbers are read or written.
TEST(NumberText, readingAndWritingIgnoreTheProcessLocale)
{
    // Copied into a string, since later setlocale calls may overwrite the buffer that the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char *german = nullptr;
    // Platforms name the same locale differently. A refused name returns null and leaves the
    // locale as it was, so the loop can go on to the next one.
    for (const char *name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252" }) {
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    }
    // Reached with the locale still unchanged, so there is nothing to restore before skipping.
    if (!german)
        GTEST_SKIP() << "no German locale installed";
    // The four calls run while the process's decimal symbol is a comma. A C library function such
    // as strtod would stop at the point in "1.5" here and return 1.
    const Extended point = ParseDecimal("1.5", ".");
    const Extended comma = ParseDecimal("1,5", ",");
    const std::string pointText = FormatFixed(1234.5678L, 7, 3, ".");
    const std::string exponentText = FormatFixed(30720000.0L, 7, 3, ".");
    // The results are kept and compared only after the old locale is back, so that the checks and
    // later tests run under the usual settings.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(point, 1.5L);
    EXPECT_EQ(comma, 1.5L);
    EXPECT_EQ(pointText, "1234.568");
    EXPECT_EQ(exponentText, "3.072E7");
}

// ---- FormatDecimals ----

struct DecimalsCase
{
    double value;
    // Digits after the separator. With 0 the separator goes as well: 5.0 writes "5".
    int decimals;
    std::string_view expected; // comma-separated
};

void PrintTo(const DecimalsCase &c, std::ostream *os)
{
    *os << rowname::exact(c.value) << " with " << c.decimals << " decimals writes " << c.expected;
}

// The number of decimals keeps names apart where one value appears twice, as 0.0 does with 3 and
// with 2.
std::string rowName(const DecimalsCase &c)
{
    return rowname::fromNumber(c.value) + "At" + std::to_string(c.decimals);
}

class FormatDecimalsTable : public ::testing::TestWithParam<std::tuple<DecimalsCase, std::string>>
{
};

TEST_P(FormatDecimalsTable, writesHalfAwayFromZeroWithoutExponent)
{
    const auto &[c, separator] = GetParam();
    EXPECT_EQ(FormatDecimals(c.value, c.decimals, separator), withSeparator(c.expected, separator))
        << c.value;
}

// A half is judged on the decimal digits as one would write the number, not on the stored binary
// value. The double 2.675 lies slightly below 2.675, yet it must give 2,68; likewise 0.15 gives
// 0,2. The carry may lengthen the integer part, as 999.95 becomes 1000,0. A result of zero has no
// sign, so -0.0004 is 0,000 while -0.0005 is -0,001.
INSTANTIATE_TEST_SUITE_P(Examples, FormatDecimalsTable,
    ::testing::Combine(
        ::testing::Values(DecimalsCase { 0.0, 3, "0,000" }, DecimalsCase { -0.0, 3, "0,000" },
            DecimalsCase { 100.0, 3, "100,000" }, DecimalsCase { 120.0, 3, "120,000" },
            DecimalsCase { 0.0, 2, "0,00" }, DecimalsCase { 999.9, 1, "999,9" },
            DecimalsCase { 123.45, 1, "123,5" }, DecimalsCase { -123.45, 1, "-123,5" },
            DecimalsCase { 0.15, 1, "0,2" }, DecimalsCase { 2.675, 2, "2,68" },
            DecimalsCase { 999.95, 1, "1000,0" }, DecimalsCase { -0.0004, 3, "0,000" },
            DecimalsCase { -0.0005, 3, "-0,001" }, DecimalsCase { 0.5, 0, "1" },
            DecimalsCase { -0.4, 0, "0" }, DecimalsCase { 5.0, 0, "5" },
            DecimalsCase { 1e-7, 3, "0,000" }, DecimalsCase { 0.123456789, 9, "0,123456789" },
            DecimalsCase { 12345678.0, 3, "12345678,000" },
            DecimalsCase { 1e20, 3, "100000000000000000000,000" },
            DecimalsCase { -3.072e7, 1, "-30720000,0" }),
        kSeparators),
    caseAndSeparatorName<DecimalsCase>);

TEST(FormatDecimals, writtenTextReadsBackToTheValue)
{
    for (double value : { 0.0, 100.0, 123.4, -7.25, 999.9 }) {
        const std::string text = FormatDecimals(value, 1, ",");
        // std::round also takes halves away from zero, so -7.25 is -7.3 on both sides. The cast is
        // needed because the Extended nearest to -7.3 isn't the double nearest to it.
        EXPECT_EQ(static_cast<double>(ParseDecimal(text, ",")), std::round(value * 10) / 10)
            << text;
    }
}

class ParseDoubleTable : public ::testing::TestWithParam<std::tuple<std::string_view, std::string>>
{
};

// A field's value is a double: beyond its range the text is refused, not read as infinite.
TEST_P(ParseDoubleTable, refusesWhatADoubleCannotHold)
{
    const auto &[commaText, separator] = GetParam();
    const std::string text = withSeparator(commaText, separator);
    try {
        ParseDouble(text, separator);
        FAIL() << "'" << text << "' was read";
    } catch (const ConversionError &error) {
        EXPECT_EQ(std::string(error.what()), "'" + text + "' ist kein gültiger Gleitkommawert");
    }
}

// These numbers fit easily in Extended, so the refusal must come from the narrower limit of a
// double. 1,8E308 lies just above the largest double, about 1.7977E308, and would otherwise turn
// into infinity.
INSTANTIATE_TEST_SUITE_P(BeyondDouble, ParseDoubleTable,
    ::testing::Combine(::testing::Values("1E400", "-1,5E309", "2E308", "1,8E308"), kSeparators),
    caseAndSeparatorName<std::string_view>);

// The 17 digits of 1,7976931348623157E308 must hit the largest double itself, so the limit may not
// be drawn too tightly. Below the range there is no refusal: 1E-400 becomes zero.
TEST(ParseDouble, readsTheDoubleRangeUpToItsEnd)
{
    for (const std::string separator : { ",", "." }) {
        EXPECT_EQ(ParseDouble(withSeparator("120,5", separator), separator), 120.5);
        EXPECT_EQ(ParseDouble(withSeparator("-1,7976931348623157E308", separator), separator),
            -std::numeric_limits<double>::max());
        EXPECT_EQ(ParseDouble(withSeparator("1E-400", separator), separator), 0.0);
    }
}
