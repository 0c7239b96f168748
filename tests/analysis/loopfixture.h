// SPDX-License-Identifier: MIT
#pragma once

// Drum loops made at test time: a kick, a snare and hi-hats in a time signature, cut at whole
// measures, written through libsndfile in the common formats. Nothing is kept in the repository.

#include <string>
#include <vector>

struct LoopShape
{
    double bpm = 120; // quarter beats per minute
    int numerator = 4;
    int denominator = 4;
    int measures = 4;
    int sampleRate = 44100;
    int channels = 2;
    double swing = 0; // how far the off-beat hi-hat moves late, as a share of its pulse
    int format = 0; // libsndfile major format and subtype; 0: 16-bit WAV
    // How loud the hi-hats are against the kick and the snare (1: as the drums' own mix).
    double hatGain = 1;
    // 4/4 only: a breakbeat instead of the backbeat (kick on 1 and 3, snare on 2 and 4): kicks
    // on the first, third, eleventh and twelfth sixteenths, the snare on the fifth and
    // thirteenth with quiet ghost notes on the eighth and sixteenth, hi-hats on the eighths.
    bool breakbeat = false;

    double beatsPerMeasure() const { return numerator * 4.0 / denominator; }
    double seconds() const { return measures * beatsPerMeasure() * 60 / bpm; }
    long frames() const; // the loop's length rounded to whole frames
};

// Interleaved samples of the loop, -1..1.
std::vector<float> renderLoop(const LoopShape &shape);

// Writes interleaved samples; false when libsndfile refuses.
bool writeAudio(const std::string &path, const std::vector<float> &samples, int sampleRate,
    int channels, int format);

bool writeLoop(const std::string &path, const LoopShape &shape);

// `seconds` of silence or of white noise, mono 16-bit WAV.
bool writeSilence(const std::string &path, double seconds, int sampleRate);
bool writeWhiteNoise(const std::string &path, double seconds, int sampleRate);

// A fresh folder under the system's temporary folder, removed by the caller.
std::string makeTemporaryFolder();
