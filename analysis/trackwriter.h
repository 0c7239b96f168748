// SPDX-License-Identifier: MIT
#pragma once

// The analysis module's second export: writes a mono click track to a WAV (RF64 past 4 GiB) or
// FLAC file through libsndfile, which the program itself does not link. The samples come block by
// block from the caller, so a long track never sits in memory whole.

#include <cstddef>
#include <cstdint>
#include <string>

struct TrackWriteRequest
{
    int sampleRate = 48000; // 44100 or 48000
    bool flac = false; // FLAC (24 bit) instead of WAV (32-bit float)
    std::uint64_t frames = 0; // the track's length
    // Fills `frames` samples in [-1, 1], block after block; false cancels the writing.
    bool (*fill)(void *context, float *out, std::size_t frames) = nullptr;
    void *context = nullptr;
};

struct TrackWriteReport
{
    // Empty on success; else the cause in our own words, a phrase to follow "NAME: " ("the
    // disk is full"). After any failure or a cancel the old file is as it was.
    std::string error;
    bool cancelled = false;
    bool rf64 = false; // a wave file too large for RIFF's 32-bit sizes was written as RF64
};

// Raised whenever the types above or the function's arguments change.
constexpr int kTrackWriteInterfaceVersion = 2;

// The function's exported name and type. `path` is the file's name in the system's encoding;
// an existing file is replaced through the atomic writer (core/atomicfile.h): a symbolic link
// is followed, a FIFO, device or folder refused before anything is written, and a wave file
// checked against the disk's free space first. Never throws.
constexpr const char *kTrackWriteFunctionName = "metrilo_analysis_write_track";
using TrackWriteFunction = void (*)(int interfaceVersion, const char *path,
    const TrackWriteRequest *request, TrackWriteReport *report);
