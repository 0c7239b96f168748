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
    QString error; // empty: written
    bool cancelled = false;
};

// Writes `frames` frames at `sampleRate` to `file` (replacing it), FLAC when the name ends in
// ".flac" (any case), else WAV. A cancelled or failed write leaves no file behind.
Result write(const QString &file, int sampleRate, std::uint64_t frames, const Fill &fill);

} // namespace TrackWriterClient
