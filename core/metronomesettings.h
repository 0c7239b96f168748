// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"
#include "core/clickvoices.h"

namespace metrilo {

// Everything the metronome plays besides its tempo, as kept between runs.
struct MetronomeSettings
{
    // True: the measure follows the song's time signature and the "accent first beat" option,
    // as the bare metronome always has; false: `pattern` is played.
    bool followSong = true;
    ClickPattern pattern;
    ClickVoice voice = ClickVoice::WoodBlock;
    int volumePercent = 100; // [0, 100]

    bool operator==(const MetronomeSettings &) const = default;
};

// The window's measure: `beatsPerMeasure` quarter beats with the first accented, or (0) one
// plain beat per measure, every click alike.
ClickPattern PlainBeatPattern(int beatsPerMeasure);

// Whether the pattern's pulses come on an even grid of the window's beat period (quarter
// pulses, no trainer): then the lamp's timer needs no schedule of its own.
bool PulsesFollowTheBeat(const ClickPattern &pattern);

} // namespace metrilo
