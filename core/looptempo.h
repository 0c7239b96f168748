// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"
#include "core/temporange.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace metrilo {

// Why a file has no steady beat.
enum class NoBeatReason {
    None, // it has one
    Silence, // no sample reaches -60 dBFS
    Noise, // sound that changes all the time, without a repeating pulse
    Drone, // sound that hardly changes: no attacks to count
};

// An onset curve that starts later in a long recording than the first one.
struct OnsetWindow
{
    double startSeconds = 0; // time of onsets[0] in the file
    std::vector<float> onsets; // as LoopSignal::onsets
    std::vector<float> lowOnsets; // as LoopSignal::lowOnsets
};

// What the decoder measured of a file: the input of the tempo estimate.
struct LoopSignal
{
    // Onset strength (spectral flux) of the whole band and of the low band (kicks, snares, bass
    // notes), framesPerSecond values a second, from the file's start; the same length.
    std::vector<float> onsets;
    std::vector<float> lowOnsets;
    double framesPerSecond = 0; // > 0
    double lengthSeconds = 0; // the whole file's length (not only what `onsets` covers)
    // The audible span: the first sample and the end of the last sample above -70 dB of the peak.
    double soundStartSeconds = 0;
    double soundEndSeconds = 0;
    // The file without its padding: from the first sample above digital silence to the end of
    // the last one. An export's lead-in and tail are digital silence, a loop's own decay hardly
    // ever is. Both 0 (or an empty span): not known, the whole file.
    double unpaddedStartSeconds = 0;
    double unpaddedEndSeconds = 0;
    // The loop within frames that a codec lengthened by a delay and padding that the file does
    // not state (an MP3 without a gapless tag): it starts at `codecStartSeconds` and lasts
    // between `codecShortestSeconds` and `codecLongestSeconds` (the same when the decoder found
    // its end). Longest 0: the file's frames are its own.
    double codecStartSeconds = 0;
    double codecShortestSeconds = 0;
    double codecLongestSeconds = 0;
    // How far a lossy codec spreads the music's edges into digital silence around it (its
    // quantisation noise before an attack and after a cut): the unpadded span may reach this
    // much further on either side than the music. 0: a lossless file, whose span is exact.
    double codecEdgeSeconds = 0;
    double peakLevel = 0; // the highest absolute sample value, full scale 1
    // Mean onset strength over the mean spectral level: near 0 for a sound that never changes.
    double changeRatio = 0;
    // Windows further into a file that is longer than `onsets`, in time order.
    std::vector<OnsetWindow> later;
};

struct LoopTempoRequest
{
    double beatsPerMeasure = 4; // quarter beats in a measure: 4/4 = 4, 7/8 = 3.5, 15/16 = 3.75
    // the preferred tempo range, inclusive, 0 < minBpm <= maxBpm
    double minBpm = kDefaultAnalysisMinBpm;
    double maxBpm = kDefaultAnalysisMaxBpm;
    // The tempo that the file itself states (a tag, its name), 0 when none is known or trusted.
    // When the onsets agree with it at x1, x2 or x1/2 (within kTagAgreement), its octave is
    // the answer's, inside the range or not; the other readings stay as alternatives.
    double tagBpm = 0;
    // With a tag the onsets agree with at x1 (after the octave above): the tag's own tempo is
    // the answer, with whole measures only when its span holds them at that very tempo.
    bool preferTag = false;
};

// How far the onsets' tempo may lie from a stated one and still agree with it: the makers of
// loops round their labels to whole BPM and often a little further (139.6 labelled 141).
constexpr double kTagAgreement = 0.03;

// One reading of a loop's tempo in quarter beats per minute.
struct LoopReading
{
    double bpm = 0;
    // The whole measures that the fitted span holds at this tempo; 0 when it holds no whole
    // number of them (a signature that does not divide the loop, a song, a loop cut off-beat).
    int measures = 0;
    double beats = 0; // quarter beats in the fitted span at this tempo
    double score = 0; // 0..1, the best reading of a file scores 1 or less
};

// How an alternative reading relates to the answer.
enum class ReadingRelation { Double, Half, ThreeHalves, TwoThirds };

struct LoopAlternative
{
    ReadingRelation relation = ReadingRelation::Double;
    LoopReading reading;
};

struct LoopTempo
{
    NoBeatReason noBeat = NoBeatReason::None; // steady() is true when None
    LoopReading best;
    std::vector<LoopAlternative> alternatives; // x2, x1/2, x3/2, x2/3, in that order
    double confidence = 0; // 0..1; lower outside the preferred range
    // The span the tempo was fitted over, in seconds from the file's start: the whole file for a
    // loop, the music without lead-in and silent tail otherwise.
    double startSeconds = 0;
    double endSeconds = 0;
    bool steady() const { return noBeat == NoBeatReason::None; }
};

// The tempo of a loop or a recording, from its onsets alone and then from its length: see the
// method at the definition. Always gives a tempo when the file has a pulse; `noBeat` says why
// not otherwise. The range only chooses between readings that the onsets find about equally
// good (octaves above all); a tempo outside it is still given, with a lower confidence.
LoopTempo EstimateLoopTempo(const LoopSignal &signal, const LoopTempoRequest &request);

// The name of a relation as the window and the command line show it: "double", "half",
// "three halves", "two thirds".
const char *RelationName(ReadingRelation relation);

// The numbers the window and the command line give for a reading: the span's length, and the
// tempo exact from the span's frame count when the span holds whole measures (4 bars of
// 6.857143 s give 140.000, not the 140.003 of the rounded length); the estimated tempo
// otherwise, with measures 0.
struct LoopNumbers
{
    Extended seconds = 0; // span frames / sample rate
    Extended bpm = 0;
    int measures = 0;
};
LoopNumbers LoopNumbersOf(
    const LoopReading &reading, std::int64_t spanFrames, int sampleRate, double beatsPerMeasure);

} // namespace metrilo
