// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <cstdint>
#include <filesystem>

namespace metrilo {

// The format values of a wave file and how long its sound data plays.
struct TWaveInfo
{
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::int32_t nSamplesPerSec = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint32_t DataSize = 0; // bytes of the "data" chunk's content, as declared
    Extended Duration = 0; // seconds
};

// Reads the headers of a RIFF "WAVE" file (never its sound data, so the cost does not grow
// with it). True with Info filled when the file is a wave file: Duration in seconds is whole
// samples / channels / rate, or 0 with every field 0 for a format with 0 channels, rate or
// bits. False for anything else (not a plain readable file, no "fmt " or no "data" after it
// within the RIFF chunk, a sample rate that reads as negative), with Info not to be used.
bool ReadWaveInfo(const std::filesystem::path &FileName, TWaveInfo &Info);

} // namespace metrilo
