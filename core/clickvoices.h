// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"

#include <array>
#include <string_view>
#include <vector>

namespace metrilo {

// The metronome's sounds, all made in code when first needed: no sample file is read.
enum class ClickVoice : std::uint8_t {
    WoodBlock, // a hollow knock, about 1 kHz
    Beep, // a pure high/low beep pair: the accent an octave above the others
    Rim, // a bright, noisy rim-like click
    Soft, // a low, rounded tick for headphones
};

constexpr int kClickVoiceCount = 4;

// The voice's name as a menu or list shows it ("Wood block").
std::string_view ClickVoiceName(ClickVoice voice);

// The gain of a level at full volume: accent 1, normal 0.6 (-4.4 dB), soft 0.35 (-9.1 dB),
// silent 0.
double ClickLevelGain(ClickLevel level);

// One click of `voice` at `level` and full volume, at `sampleRate` (> 0) frames per second:
// 20 to 40 ms long, its first frame at its loudest (the attack is the onset), its last fading
// to zero. An accent sounds higher than the normal and soft clicks as well as louder. Empty for
// `Silent`. Peaks stay within [-1, 1].
std::vector<float> ClickWave(ClickVoice voice, ClickLevel level, int sampleRate);

} // namespace metrilo
