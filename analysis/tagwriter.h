// SPDX-License-Identifier: MIT
#pragma once

// The module's third export: writes a loop's tempo into the file itself, where every DAW and
// sampler looks for it. A WAV file gets an acid chunk (tempo, beats, meter; the flags and root
// note of one it has are kept), an AIFF file a basc chunk (beats and meter: its tempo is its
// beats over its length), FLAC, Ogg Vorbis and Opus files a BPM comment, an MP3 an ID3v2.4 TBPM
// frame (a whole number, as the frame requires) with a TXXX "BPM" frame holding the exact
// value, an MP4 file its tmpo atom. Only the tags change: the audio's bytes stay as they are.
//
// Every write goes through the atomic writer (core/atomicfile.h): the file is copied to a
// temporary beside it, the copy changed and synced, and renamed over the original, which keeps
// its permissions, owner and (unless `touch`) modification time. A read-only file, a full
// disk, or a file changed while it was written leaves the original as it was.

#include <string>

struct TempoWriteRequest
{
    double bpm = 0; // quarter beats per minute, > 0
    double beats = 0; // the quarter beats that the loop holds at that tempo
    int numerator = 4; // the meter
    int denominator = 4;
    bool touch = false; // true: the file's modification time becomes the time of writing
    bool dryRun = false; // only say what would be written
    // Called just before the new file takes the old one's place (tests change the file there).
    void (*beforeCommit)(void *context) = nullptr;
    void *context = nullptr;
};

struct TempoWriteReport
{
    // Empty on success; else the cause in our own words, a phrase to follow "NAME: ".
    std::string error;
    // What was written, or would be with `dryRun`: "acid chunk: 120 BPM, 8 beats in 4/4".
    std::string written;
};

// Raised whenever the types above or the function's arguments change.
constexpr int kTempoWriteInterfaceVersion = 1;

constexpr const char *kTempoWriteFunctionName = "metrilo_analysis_write_tempo";
using TempoWriteFunction = void (*)(int interfaceVersion, const char *path,
    const TempoWriteRequest *request, TempoWriteReport *report);

// The writing itself, for the module's export, the tests and the benchmark. `path` is the
// file's name in the system's encoding. Never throws.
TempoWriteReport WriteStatedTempo(const char *path, const TempoWriteRequest &request);

// The tempo as the tags' text gives it: up to three decimals, without trailing zeros ("120",
// "139.561").
std::string TempoText(double bpm);
