// SPDX-License-Identifier: MIT
#pragma once

// The bridge between the program and the loop analysis module (metrilo_analysis), which the
// program loads only when a loop is first analysed: the module brings the audio decoders and the
// onset detection with it, which start-up never needs.
//
// The module exports one C function, metrilo_analysis_analyze(), that decodes an audio file and
// fits its measure count. Program and module are built together from this header; the interface
// version guards against a module left over from another build.

#include "core/looptempo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LoopAnalysisRequest
{
    double beatsPerMeasure = 4; // quarter beats in a measure: 4/4 = 4, 7/8 = 3.5
    double minBpm = metrilo::kDefaultAnalysisMinBpm; // preferred tempo range, inclusive
    double maxBpm = metrilo::kDefaultAnalysisMaxBpm;
    // A longer file is analysed over its start and over windows further in, spread to its end.
    double maxAnalysedSeconds = 180;
    // At most this many samples (frames x channels) are decoded, so a file of many channels
    // or a very high rate is read only so far: 3 minutes of 192 kHz stereo. A sample takes at
    // most 8 bytes in a file, so this also bounds the bytes read.
    std::int64_t maxAnalysedSamples = 180LL * 192000 * 2;
    // When given, another thread may set it at any time: the analysis then stops within a
    // few milliseconds and reports `cancelled`.
    const std::atomic<bool> *cancel = nullptr;
    // Take the tempo that the file states as the answer where the onsets agree with it (see
    // metrilo::LoopTempoRequest::preferTag); its octave is preferred either way.
    bool preferTags = false;
};

struct LoopAnalysisReport
{
    // Empty when the file was read; otherwise one line naming the file and what is wrong.
    std::string error;
    double seconds = 0; // frames / sampleRate
    std::int64_t frames = 0;
    int sampleRate = 0;
    int channels = 0;
    bool excerpt = false; // not every frame was analysed: the start and windows further in
    bool cancelled = false; // stopped by the request's cancel flag; nothing else holds
    // The container declares more frames than it holds: `frames` are those present.
    bool truncated = false;
    double declaredSeconds = 0; // the length the header declares, when truncated
    metrilo::LoopTempo tempo; // tempo.steady() false: no steady beat, the length alone holds
    // The span the tempo was fitted over, in frames from the file's start (end exclusive).
    std::int64_t spanStartFrame = 0;
    std::int64_t spanEndFrame = 0;
    // The tempo that the file states (acid or basc chunk, ID3, Vorbis comment, MP4 tmpo, its
    // name): 0 when it states none that can be trusted; `tagSource` names where it was found
    // ("acid", "basc", "id3", "vorbis", "mp4", "name"; empty with none). One note for each
    // stated value that was not trusted (a tempo of 0, NaN, text that is no number).
    double tagBpm = 0;
    std::string tagSource;
    std::vector<std::string> tagNotes;
};

// Raised whenever the types above or the function's arguments change.
constexpr int kLoopAnalysisInterfaceVersion = 4;

// The function's exported name and type. `path` is the file's name in the system's encoding.
// Fills `report` and never throws; a wrong `interfaceVersion` is reported as an error.
constexpr const char *kLoopAnalysisFunctionName = "metrilo_analysis_analyze";
using LoopAnalysisFunction = void (*)(int interfaceVersion, const char *path,
    const LoopAnalysisRequest *request, LoopAnalysisReport *report);

// The file name extensions of the formats the module reads, lower case, without the dot.
constexpr std::array<std::string_view, 12> kLoopFileExtensions { "wav", "wave", "aif", "aiff",
    "aifc", "flac", "ogg", "oga", "opus", "mp3", "w64", "rf64" };
