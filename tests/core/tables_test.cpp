// SPDX-License-Identifier: MIT
#include "core/tables.h"

#include "rowname.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace metrilo;

// Beats are counted in quarter notes, so the expected number is the upper figure times 4 over the
// lower one: 7/8 gives 7 x 4 / 8 = 3.5.
struct BeatsCase
{
    int position;
    std::string_view text;
    double beats;
};

void PrintTo(const BeatsCase &c, std::ostream *os)
{
    *os << "entry " << c.position << ": " << c.text << ", " << c.beats << " beats";
}

class TimeSignatureTable : public ::testing::TestWithParam<BeatsCase>
{
};

TEST_P(TimeSignatureTable, textAndBeatsPerMeasure)
{
    const BeatsCase &c = GetParam();
    EXPECT_EQ(kTimeSignatureTexts.at(static_cast<std::size_t>(c.position)), c.text);
    // Exact comparison is fine here, because the expected values are multiples of one half and
    // have exact doubles.
    EXPECT_EQ(BeatsPerMeasure(c.position), c.beats);
}

INSTANTIATE_TEST_SUITE_P(AllEntries, TimeSignatureTable,
    ::testing::Values(BeatsCase { 0, "4/4", 4 }, BeatsCase { 1, "3/4", 3 },
        BeatsCase { 2, "2/4", 2 }, BeatsCase { 3, "1/4", 1 }, BeatsCase { 4, "1/8", 0.5 },
        BeatsCase { 5, "3/8", 1.5 }, BeatsCase { 6, "5/8", 2.5 }, BeatsCase { 7, "7/8", 3.5 }),
    [](const ::testing::TestParamInfo<BeatsCase> &info) {
        // A gtest name cannot hold the slash of "4/4", so the text is not used as it stands.
        return rowname::fromText(info.param.text);
    });

// The factor is the note's part of a whole note, and a triplet has two thirds of the plain value:
// 1/8T is 0.125 x 2 / 3 = 1/12, written below as 0x1.5555555555555p-4.
struct FactorCase
{
    int position;
    std::string_view text;
    double factor;
};

// A stream prints six significant digits by default, which would make two factors that differ in
// the last bit look equal in a failure message.
void PrintTo(const FactorCase &c, std::ostream *os)
{
    *os << "entry " << c.position << ": " << c.text << ", factor " << rowname::exact(c.factor);
}

class NoteValueTable : public ::testing::TestWithParam<FactorCase>
{
};

TEST_P(NoteValueTable, textAndFactor)
{
    const FactorCase &c = GetParam();
    EXPECT_EQ(kNoteValueTexts.at(static_cast<std::size_t>(c.position)), c.text);
    // Compared bit for bit, with no tolerance, so computing a triplet in another order of
    // operations can fail this check.
    EXPECT_EQ(NoteFactor(c.position), c.factor);
}

// The triplets are the doubles nearest to the fractions (0x3FC5555555555555 for 1/6), which
// differ from 0.25 * 2 / 3 computed in double in the last bit for some entries.
INSTANTIATE_TEST_SUITE_P(AllEntries, NoteValueTable,
    ::testing::Values(FactorCase { 0, "1/32", 0.03125 }, FactorCase { 1, "1/16", 0.0625 },
        FactorCase { 2, "1/8", 0.125 }, FactorCase { 3, "1/4", 0.25 }, FactorCase { 4, "1/2", 0.5 },
        FactorCase { 5, "1/16T", 0x1.5555555555555p-5 },
        FactorCase { 6, "1/8T", 0x1.5555555555555p-4 },
        FactorCase { 7, "1/4T", 0x1.5555555555555p-3 },
        FactorCase { 8, "1/2T", 0x1.5555555555555p-2 }, FactorCase { 9, "3/8", 0.375 },
        FactorCase { 10, "3/4", 0.75 }, FactorCase { 11, "4/4", 1.0 }),
    [](const ::testing::TestParamInfo<FactorCase> &info) {
        return rowname::fromText(info.param.text);
    });
