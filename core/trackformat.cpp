// SPDX-License-Identifier: MIT
#include "core/trackformat.h"

#include <iterator>

namespace metrilo {

namespace {

// The RIFF size field holds the file's size less its first 8 bytes.
constexpr std::uint64_t kLargestRiffFile = 0xFFFFFFFFull + 8;
constexpr std::uint64_t kFloatBytes = 4;
constexpr std::uint64_t kFlacBytes = 3;
constexpr std::uint64_t kMostFrames = std::uint64_t(1) << 62;

} // namespace

TrackFormat ChooseTrackFormat(bool flac, std::uint64_t frames)
{
    if (frames > kMostFrames)
        frames = kMostFrames;
    TrackFormat format;
    if (flac) {
        format.container = TrackContainer::Flac;
        format.maxBytes = frames * kFlacBytes + kTrackHeaderAllowance;
        format.sizeKnown = false;
        return format;
    }
    format.maxBytes = frames * kFloatBytes + kTrackHeaderAllowance;
    format.sizeKnown = true;
    format.container
        = format.maxBytes > kLargestRiffFile ? TrackContainer::Rf64 : TrackContainer::Wav;
    return format;
}

std::string ByteSizeText(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char *kUnits[] = { "kB", "MB", "GB", "TB", "PB", "EB" };
    // In tenths of the unit, rounded half up, by integers: no locale's decimal comma, no
    // double's rounding. 999.95 kB is "1.0 MB", not "1000.0 kB".
    const auto tenthsOf = [bytes](std::uint64_t divisor) {
        return bytes / divisor + (bytes % divisor >= divisor / 2 ? 1 : 0);
    };
    std::uint64_t divisor = 100;
    std::size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && tenthsOf(divisor) >= 10000) {
        divisor *= 1000;
        ++unit;
    }
    const std::uint64_t tenths = tenthsOf(divisor);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

} // namespace metrilo
