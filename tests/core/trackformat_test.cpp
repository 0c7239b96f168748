// SPDX-License-Identifier: MIT
#include "core/trackformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Checks the choice of file container for a track and the text that gives a size in bytes. A
// track's frame count and its FLAC flag go into ChooseTrackFormat, whose container, upper size
// bound and size-known flag must agree with each other. The size rows are independent of that and
// go straight through ByteSizeText.
struct FormatRow
{
    const char *name;
    bool flac;
    std::uint64_t frames;
    TrackContainer container;
};

void PrintTo(const FormatRow &row, std::ostream *out)
{
    *out << row.name;
}

class TrackFormatChoice : public ::testing::TestWithParam<FormatRow>
{
};

// The RIFF size field counts the file less 8 bytes: a float track of f frames takes 4 f bytes
// of samples and its headers.
TEST_P(TrackFormatChoice, wavePastTheRiffLimitBecomesRf64)
{
    const FormatRow &row = GetParam();
    const TrackFormat format = ChooseTrackFormat(row.flac, row.frames);
    EXPECT_EQ(format.container, row.container);
    // The bound may be generous but must hold at least 4 bytes a frame, or 3 for FLAC.
    EXPECT_GE(format.maxBytes, row.frames * (row.flac ? 3 : 4));
    // How far FLAC compresses depends on the sound, so its final size is not known up front.
    EXPECT_EQ(format.sizeKnown, !row.flac);
    if (format.container == TrackContainer::Wav) {
        EXPECT_LE(format.maxBytes - 8, 0xFFFFFFFFull);
    }
}

constexpr std::uint64_t kTenHours = 48000ull * 36000;
// The largest f for which 4 f plus the header allowance, less 8, still fits in 32 bits. The
// division rounds down, so one frame more is past the limit and must give Rf64.
constexpr std::uint64_t kLastWaveFrames = (0xFFFFFFFFull + 8 - kTrackHeaderAllowance) / 4;

INSTANTIATE_TEST_SUITE_P(Track, TrackFormatChoice,
    ::testing::Values(FormatRow { "oneSecond", false, 48000, TrackContainer::Wav },
        FormatRow { "lastWave", false, kLastWaveFrames, TrackContainer::Wav },
        FormatRow { "firstRf64", false, kLastWaveFrames + 1, TrackContainer::Rf64 },
        FormatRow { "tenHours", false, kTenHours, TrackContainer::Rf64 },
        FormatRow { "tenHoursFlac", true, kTenHours, TrackContainer::Flac },
        FormatRow { "empty", false, 0, TrackContainer::Wav }),
    [](const auto &info) { return std::string(info.param.name); });

struct SizeRow
{
    const char *name;
    std::uint64_t bytes;
    const char *text;
};

void PrintTo(const SizeRow &row, std::ostream *out)
{
    *out << row.name;
}

class ByteSize : public ::testing::TestWithParam<SizeRow>
{
};

TEST_P(ByteSize, readsInDecimalUnitsWithOneDecimal)
{
    EXPECT_EQ(ByteSizeText(GetParam().bytes), GetParam().text);
}

// The unit is settled after rounding: 999,950 bytes are 999.95 kB, which would round to 1000.0 kB
// and so become 1.0 MB, while 999,949 stay at 999.9 kB. Below 1000 the count is whole, and 1 takes
// the singular.
INSTANTIATE_TEST_SUITE_P(Track, ByteSize,
    ::testing::Values(SizeRow { "one", 1, "1 byte" }, SizeRow { "bytes", 999, "999 bytes" },
        SizeRow { "kilo", 1000, "1.0 kB" }, SizeRow { "roundsHalfUp", 1250, "1.3 kB" },
        SizeRow { "carriesToNextUnit", 999950, "1.0 MB" },
        SizeRow { "justBelowCarry", 999949, "999.9 kB" },
        SizeRow { "tenHourTrack", 48000ull * 36000 * 4, "6.9 GB" },
        SizeRow { "largest", UINT64_MAX, "18.4 EB" }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
