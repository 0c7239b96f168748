// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"
#include "core/clickvoices.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace metrilo {

inline constexpr int kMaxVolumePercent = 100; // percent of full scale: the click as loud as it gets

// The gain of a volume in percent, from 0 to 1; a percentage out of range is taken at its
// nearer end.
double VolumeGain(int volumePercent);

// Everything the metronome plays besides its tempo, as kept between runs.
struct MetronomeSettings
{
    // True: the measure follows the song's time signature and the "accent first beat" option,
    // as the bare metronome always has; false: `pattern` is played.
    bool followSong = true;
    // True when the pattern's grouping and levels are the user's own (always so for a measure
    // chosen in the settings); with `followSong`, false when the song's own measure gives them (its
    // beats, the first accented as the "accent first beat" option says). The subdivision, count-in,
    // trainer and gap of `pattern` apply to the song's measure either way.
    bool songGrouping = false;
    ClickPattern pattern;
    ClickVoice voice = ClickVoice::WoodBlock;
    int volumePercent = kMaxVolumePercent; // [0, kMaxVolumePercent]
    // "Follow tempo changes while playing": a run of its own takes a new tempo on the display
    // from its next pulse; off, the period is fixed at the start.
    bool followTempo = false;

    bool operator==(const MetronomeSettings &) const = default;
};

// The window's measure: `beatsPerMeasure` quarter beats with the first accented, or (0) one
// plain beat per measure, every click alike.
ClickPattern PlainBeatPattern(int beatsPerMeasure);

// The song's measure as a pattern of its own, for what needs whole measures (a shared
// session's bar, a click track): `beatsPerMeasure` quarter beats (a signature's, 0.5 steps for
// the x/8 ones), counted in quarters, or in eighths when the count is not whole; the first
// pulse accented when `accentFirstBeat`, all others normal.
ClickPattern SongMeasurePattern(double beatsPerMeasure, bool accentFirstBeat);

// What the metronome plays while it follows the song: the song's measure (as
// SongMeasurePattern gives it) with the grouping and levels of `settings.pattern` where
// `settings.songGrouping` holds and its signature is the song's, and with its subdivision,
// swing, count-in, trainer and gap.
ClickPattern SongPattern(
    const MetronomeSettings &settings, double beatsPerMeasure, bool accentFirstBeat);

// Whether SongPattern gives the song's bare measure: nothing of the settings applies to it.
bool IsBareSongPattern(const ClickPattern &pattern, double beatsPerMeasure, bool accentFirstBeat);

// Whether the pattern's pulses come on an even grid of the window's beat period (quarter
// pulses, no trainer): then the lamp's timer needs no schedule of its own.
bool PulsesFollowTheBeat(const ClickPattern &pattern);

// The settings as named texts, in a fixed order, as the settings file keeps them:
// FollowSong 1|0, SongGrouping 1|0, Signature "7/8", Grouping "2+2+3", Levels one letter per pulse
// (A accent, N normal, S soft, X silent), Subdivision none|eighth|triplet|sixteenth,
// SubdivisionLevel normal|soft|silent, Swing 50..75, CountIn 0..2, Trainer off|step|ramp,
// TrainerStart, TrainerStep, TrainerTarget (BPM, a full stop before decimals), TrainerEvery,
// TrainerMeasures, GapPlay, GapMute, Sound woodblock|beep|rim|soft, Volume 0..100, FollowTempo 1|0.
std::vector<std::pair<std::string, std::string>> MetronomeSettingsTexts(
    const MetronomeSettings &settings);

// The stored text of a name, or nothing when it is missing.
using StoredText = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the settings back from their texts. Each value that is missing, unreadable or out of
// its range takes its default; every other value is kept. A grouping or levels that do not fit
// the signature take the signature's defaults.
MetronomeSettings MetronomeSettingsFromTexts(const StoredText &text);

// The names MetronomeSettingsTexts writes.
std::vector<std::string> MetronomeSettingNames();

} // namespace metrilo
