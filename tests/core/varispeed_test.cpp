// SPDX-License-Identifier: MIT
#include "core/varispeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Checks the conversions between a change of tempo and the pitch shift that comes with it when a
// recording is played faster or slower. A tempo pair becomes semitones, which are written as text
// or split into whole semitones and cents; going the other way, a tempo and a shift give the new
// tempo. Tables hold known values, a round trip ties both directions together, and the last tests
// cover input that must give no value. Expected shift texts are stored with a comma, which is
// replaced here by the separator under test.
std::string withSeparator(std::string_view commaText, std::string_view separator)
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

// Serves each of the case tables here, as their rows all have a name. GoogleTest wants these names
// unique within a table and made of letters, digits and underscores.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

struct ShiftCase
{
    const char *name;
    double fromBpm;
    double toBpm;
    const char *expected; // with a comma
};

void PrintTo(const ShiftCase &c, std::ostream *out)
{
    *out << c.name;
}

class VarispeedTable : public ::testing::TestWithParam<ShiftCase>
{
};

} // namespace

TEST_P(VarispeedTable, writesShiftWithSemitonesAndCents)
{
    const ShiftCase &c = GetParam();
    const auto semitones = VarispeedSemitones(c.fromBpm, c.toBpm);
    // Ends the test when there is no value, since the loop below dereferences it.
    ASSERT_TRUE(semitones.has_value());
    // Running both separators shows that the text follows the argument and has no fixed decimal
    // sign.
    for (std::string_view separator : { ",", "." }) {
        EXPECT_EQ(VarispeedText(*semitones, separator), withSeparator(c.expected, separator));
    }
}

// The shift is 12 * log2(to / from): 100 to 120 gives 3.1564, so 3 semitones and 15.6 cents,
// written as 16. From 96 to 100 it is 0.707, nearer to 1 than to 0, so the cents turn negative: 1
// semitone less 29 cents. A part that is zero has no sign.
INSTANTIATE_TEST_SUITE_P(KnownValues, VarispeedTable,
    ::testing::Values(ShiftCase { "up100To120", 100, 120, "+3,156 semitones (+3 st +16 ct)" },
        ShiftCase { "down120To100", 120, 100, "-3,156 semitones (-3 st -16 ct)" },
        ShiftCase { "unchanged", 100, 100, "0,000 semitones (0 st 0 ct)" },
        ShiftCase { "up96To100RoundsToNextSemitone", 96, 100, "+0,707 semitones (+1 st -29 ct)" },
        ShiftCase { "doubleIsAnOctave", 100, 200, "+12,000 semitones (+12 st 0 ct)" },
        ShiftCase { "halfIsAnOctaveDown", 120, 60, "-12,000 semitones (-12 st 0 ct)" },
        ShiftCase { "smallUp", 120, 121, "+0,144 semitones (0 st +14 ct)" },
        ShiftCase { "fractionalTempos", 87.5, 92.25, "+0,915 semitones (+1 st -8 ct)" }),
    caseName<ShiftCase>);

// The two expected parts carry their own signs and add up to the input within rounding: 2.8 is 3
// semitones and -20 cents.
struct SplitCase
{
    const char *name;
    Extended semitones;
    int expectedSemitones;
    int expectedCents;
};

void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name;
}

class SplitSemitonesTable : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitSemitonesTable, takesNearestSemitoneAndCentsWithinFifty)
{
    const SplitCase &c = GetParam();
    const SemitonesAndCents split = SplitSemitones(c.semitones);
    EXPECT_EQ(split.semitones, c.expectedSemitones);
    EXPECT_EQ(split.cents, c.expectedCents);
    // Both ends are allowed, because a half stays with the semitone nearer zero: 3.5 gives 3 and
    // 50, -3.5 gives -3 and -50.
    EXPECT_GE(split.cents, -50);
    EXPECT_LE(split.cents, 50);
}

INSTANTIATE_TEST_SUITE_P(Examples, SplitSemitonesTable,
    ::testing::Values(SplitCase { "threePointOneFiveSix", 3.156L, 3, 16 },
        SplitCase { "upToTheNextSemitone", 2.8L, 3, -20 },
        SplitCase { "halfUpStaysNearerZero", 3.5L, 3, 50 },
        SplitCase { "halfDownStaysNearerZero", -3.5L, -3, -50 },
        SplitCase { "belowMinusHalf", -0.7L, -1, 30 },
        SplitCase { "underOneCentIsZero", 0.004L, 0, 0 },
        SplitCase { "centsRoundHalfAwayFromZero", 0.1251L, 0, 13 },
        SplitCase { "justBelowAnOctave", 11.51L, 12, -49 },
        SplitCase { "minusTwelveAndAHalf", -12.5L, -12, -50 },
        SplitCase { "notANumberIsZero", std::numeric_limits<Extended>::quiet_NaN(), 0, 0 }),
    caseName<SplitCase>);

struct TempoCase
{
    const char *name;
    double bpm;
    Extended semitones;
    const char *expected; // FormatFixed(.., 7, 3), as the tempo fields are written
};

void PrintTo(const TempoCase &c, std::ostream *out)
{
    *out << c.name;
}

class TempoAfterShiftTable : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P(TempoAfterShiftTable, givesTheTempoOfTheShiftedRecording)
{
    const TempoCase &c = GetParam();
    const auto tempo = TempoAfterShift(c.bpm, c.semitones);
    ASSERT_TRUE(tempo.has_value());
    // Compared as text with three decimals, because most of these tempos are irrational: 96 *
    // 2^(2/12) is 107.7563..., written as 107,756. Trailing zeros stay, as in 60,000.
    EXPECT_EQ(FormatFixed(*tempo, 7, 3, ","), c.expected);
}

INSTANTIATE_TEST_SUITE_P(KnownValues, TempoAfterShiftTable,
    ::testing::Values(TempoCase { "ninetySixUpTwo", 96, 2, "107,756" },
        TempoCase { "octaveDownHalves", 120, -12, "60,000" },
        TempoCase { "octaveUpDoubles", 120, 12, "240,000" },
        TempoCase { "noShift", 133.5, 0, "133,500" },
        TempoCase { "quarterToneUp", 140, 0.5L, "144,102" },
        TempoCase { "threeDown", 100, -3, "84,090" }),
    caseName<TempoCase>);

TEST(Varispeed, shiftAndTempoAreInverse)
{
    for (double from : { 60.0, 96.0, 120.0, 174.5 }) {
        for (double to : { 50.0, 100.0, 128.0, 300.0 }) {
            const auto semitones = VarispeedSemitones(from, to);
            ASSERT_TRUE(semitones.has_value());
            const auto back = TempoAfterShift(from, *semitones);
            ASSERT_TRUE(back.has_value());
            // The tolerance grows with the tempo, about 3e-13 at 300 BPM, which leaves room for a
            // few rounding steps of a double and no more.
            EXPECT_NEAR(static_cast<double>(*back), to, to * 1e-15);
        }
    }
}

TEST(Varispeed, speedRatioMatchesTempoPair)
{
    // A speed of 1.2 is the tempo pair 100 to 120, so it must give the same 3.156. The width of 18
    // adds no leading blanks, and a positive number gets no plus sign here, unlike in
    // VarispeedText.
    EXPECT_EQ(FormatFixed(*SemitonesForSpeed(1.2L), 18, 3, "."), "3.156");
    EXPECT_EQ(FormatFixed(*SemitonesForSpeed(0.5L), 18, 3, "."), "-12.000");
}

struct InvalidCase
{
    const char *name;
    double fromBpm;
    double toBpm;
};

void PrintTo(const InvalidCase &c, std::ostream *out)
{
    *out << c.name;
}

class VarispeedRejects : public ::testing::TestWithParam<InvalidCase>
{
};

TEST_P(VarispeedRejects, givesNoValue)
{
    const InvalidCase &c = GetParam();
    EXPECT_FALSE(VarispeedSemitones(c.fromBpm, c.toBpm).has_value());
}

// Checking for above zero is not enough: infinity passes such a check, and every ordering
// comparison with NaN is false. The bad value appears on either side of the pair.
INSTANTIATE_TEST_SUITE_P(BadTempos, VarispeedRejects,
    ::testing::Values(InvalidCase { "fromZero", 0, 120 }, InvalidCase { "toZero", 120, 0 },
        InvalidCase { "negative", -100, 120 },
        InvalidCase { "infinite", 100, std::numeric_limits<double>::infinity() },
        InvalidCase { "notANumber", std::numeric_limits<double>::quiet_NaN(), 120 }),
    caseName<InvalidCase>);

TEST(Varispeed, tempoAfterShiftRejectsWhatHasNoTempo)
{
    EXPECT_FALSE(TempoAfterShift(0, 2).has_value());
    EXPECT_FALSE(TempoAfterShift(-96, 2).has_value());
    EXPECT_FALSE(TempoAfterShift(96, std::numeric_limits<Extended>::infinity()).has_value());
    // Here both inputs are finite and the result is what overflows: 2^(1000000 / 12) is about
    // 2^83333.
    EXPECT_FALSE(TempoAfterShift(96, 1e6L).has_value()); // beyond any representable tempo
    // A ratio of zero has no logarithm, so there is no shift to give.
    EXPECT_FALSE(SemitonesForSpeed(0).has_value());
}
