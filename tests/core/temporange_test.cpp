// SPDX-License-Identifier: MIT
#include "core/temporange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Checks where the accepted tempo range begins and ends, for text and for plain numbers. Each row
// runs through two paths: ReadTempoText, which gives a tempo just for the rows marked as read, and
// strtod followed by FitTempo, which tells on which side of the range the number falls. Two plain
// tests pin the wording of that range and of the default analysis range.
struct RangeRow
{
    const char *name;
    const char *text;
    TempoFit fit; // of the number the text reads as
    bool read; // ReadTempoText gives a tempo
};

void PrintTo(const RangeRow &row, std::ostream *out)
{
    *out << row.name;
}

class TempoRange : public ::testing::TestWithParam<RangeRow>
{
};

TEST_P(TempoRange, takesBothEndsAndNothingBeyond)
{
    const RangeRow &row = GetParam();
    const std::optional<double> bpm = ReadTempoText(row.text);
    EXPECT_EQ(bpm.has_value(), row.read);
    if (row.read) {
        EXPECT_EQ(FitTempo(*bpm), TempoFit::Inside);
    }
    // Parsed apart from ReadTempoText, so that a refused text still shows why it is refused:
    // "999.9000001" must be Above and "nan" NotANumber, though both give no tempo above.
    EXPECT_EQ(FitTempo(std::strtod(row.text, nullptr)), row.fit);
}

INSTANTIATE_TEST_SUITE_P(Tempo, TempoRange,
    ::testing::Values(RangeRow { "smallest", "0.1", TempoFit::Inside, true },
        RangeRow { "largest", "999.9", TempoFit::Inside, true },
        RangeRow { "common", "120", TempoFit::Inside, true },
        RangeRow { "exponent", "1.2e2", TempoFit::Inside, true },
        RangeRow { "justBelow", "0.09999999", TempoFit::Below, false },
        RangeRow { "justAbove", "999.9000001", TempoFit::Above, false },
        RangeRow { "zero", "0", TempoFit::Below, false },
        RangeRow { "negative", "-120", TempoFit::Below, false },
        RangeRow { "subnormal", "4.9e-324", TempoFit::Below, false },
        RangeRow { "huge", "1e308", TempoFit::Above, false },
        RangeRow { "infinite", "inf", TempoFit::Above, false },
        RangeRow { "notANumber", "nan", TempoFit::NotANumber, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TempoRangeText, namesBothEnds)
{
    EXPECT_EQ(TempoRangeText(), "a tempo from 0.1 to 999.9 BPM");
}

TEST(DefaultAnalysisRange, readsAsTheCommandLineWritesIt)
{
    EXPECT_EQ(DefaultAnalysisRangeText(), "70-180");
    // The lower end must be above zero; the two ends may be equal.
    EXPECT_LT(0, kDefaultAnalysisMinBpm);
    EXPECT_LE(kDefaultAnalysisMinBpm, kDefaultAnalysisMaxBpm);
}

} // namespace
