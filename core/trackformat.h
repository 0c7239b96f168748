// SPDX-License-Identifier: MIT
#pragma once

// The container of an exported click track and the room it needs, decided from its length
// before a byte is written.

#include <cstdint>
#include <string>

namespace metrilo {

enum class TrackContainer {
    Wav, // RIFF "WAVE", 32-bit float samples
    Rf64, // the same samples in the 64-bit form of a wave file, for data past 4 GiB
    Flac, // 24-bit FLAC
};

// Bytes the audio library writes around the samples of a wave file (its format, "fact" and
// peak chunks come to about a hundred); the room allowed for them in every size below.
inline constexpr std::uint64_t kTrackHeaderAllowance = 4096;

struct TrackFormat
{
    TrackContainer container = TrackContainer::Wav;
    // Upper bound of the file's size in bytes. For a wave file that is the size to find free
    // before writing; a FLAC file is smaller by an amount the samples decide.
    std::uint64_t maxBytes = 0;
    // True when maxBytes is (within kTrackHeaderAllowance) what the file will take.
    bool sizeKnown = false;
};

// Mono tracks of `frames` frames: a wave file whose RIFF size field (32 bits, the file's size
// less 8) could not hold the file becomes RF64; FLAC stays FLAC. The sizes never overflow:
// any frame count up to 2^62 is represented.
TrackFormat ChooseTrackFormat(bool flac, std::uint64_t frames);

// A size for a message: "512 bytes", "3.4 MB", "6.9 GB" (decimal units, one decimal).
std::string ByteSizeText(std::uint64_t bytes);

} // namespace metrilo
