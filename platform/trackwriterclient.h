// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

// The program's way to the analysis module's track writer: loads the module on first use (as
// the loop analysis does) and writes a mono WAV (32-bit float) or FLAC (24-bit) file.
namespace TrackWriterClient {

// Fills `frames` samples; false cancels.
using Fill = std::function<bool(float *out, std::size_t frames)>;

struct Result
{
    // Empty: written. Else the cause in our words, to follow "FILE: " ("the disk is full").
    QString error;
    bool cancelled = false;
    bool rf64 = false; // a wave file past 4 GiB, written in the 64-bit RF64 form
};

// Writes `frames` frames at `sampleRate` to `file`, FLAC when the name ends in ".flac" (any
// case), else WAV (RF64 past 4 GiB). An existing file (at the end of a symbolic link, if it is
// one) is replaced only by a complete new one: a cancelled or failed write leaves it byte for
// byte and no temporary file behind. FIFOs, devices and folders are refused before anything
// is written, as is a wave file larger than the disk's free space.
Result write(const QString &file, int sampleRate, std::uint64_t frames, const Fill &fill);

} // namespace TrackWriterClient
