// SPDX-License-Identifier: MIT
#include "core/truncationtext.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Checks the message about a file that holds less sound than its header declares. Each row gives
// both lengths in seconds and the exact sentence expected from TruncationText.
struct TruncationCase
{
    const char *name;
    double declaredSeconds;
    double presentSeconds;
    const char *expected;
};

void PrintTo(const TruncationCase &c, std::ostream *os)
{
    *os << c.name;
}

class TruncationTextTest : public ::testing::TestWithParam<TruncationCase>
{
};

// Both lengths share one number of decimals, from three up to nine, raised until the two texts
// differ. One frame short of 4 s is 3.999977 s: three and four decimals show 4.000 and 4.0000 for
// both, five show 3.99998. A gap of 1e-12 s is still hidden at nine, so the texts come out equal.
const TruncationCase kCases[] = {
    { "halfOfEightSeconds", 8, 4, "truncated: the header declares 8.000 s, 4.000 s are present" },
    { "roundedToNearest", 8.0004999, 3.99951,
        "truncated: the header declares 8.000 s, 4.000 s are "
        "present" },
    // 176,399 of 176,400 frames at 44.1 kHz.
    { "oneFrameShort", 4, 176399.0 / 44100,
        "truncated: the header declares 4.00000 s, 3.99998 s are present" },
    { "tinyLengths", 0.0001, 0.00002,
        "truncated: the header declares 0.0001 s, 0.0000 s are present" },
    { "nineDecimalsAtMost", 1, 1 - 1e-12,
        "truncated: the header declares 1.000000000 s, 1.000000000 s are present" },
};

} // namespace

TEST_P(TruncationTextTest, givesTheSecondsWithEnoughDecimalsToDiffer)
{
    EXPECT_EQ(metrilo::TruncationText(GetParam().declaredSeconds, GetParam().presentSeconds),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TruncationTextTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<TruncationCase> &info) {
        return std::string(info.param.name);
    });
