// SPDX-License-Identifier: MIT
#include "core/metronomesettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace metrilo {

// Builds a measure of quarter pulses, each a group of its own. The clamp raises 0 to the smallest
// allowed measure, and because the accent below tests the argument and not the clamped count, that
// measure stays unaccented.
ClickPattern PlainBeatPattern(int beatsPerMeasure)
{
    ClickPattern pattern;
    pattern.beats = std::clamp(beatsPerMeasure, kMinPulsesPerMeasure, kMaxPulsesPerMeasure);
    pattern.noteValue = 4;
    pattern.grouping.assign(static_cast<std::size_t>(pattern.beats), 1);
    pattern.levels.assign(static_cast<std::size_t>(pattern.beats), ClickLevel::Normal);
    if (beatsPerMeasure > 0)
        pattern.levels.front() = ClickLevel::Accent;
    return pattern;
}

ClickPattern SongMeasurePattern(double beatsPerMeasure, bool accentFirstBeat)
{
    // A whole count stays in quarters: 4 gives four pulses of note value 4. A count with a half is
    // doubled into eighths: 3.5 gives 7 pulses of note value 8.
    const bool quarters = beatsPerMeasure == static_cast<int>(beatsPerMeasure);
    ClickPattern pattern = PlainBeatPattern(
        quarters ? static_cast<int>(beatsPerMeasure) : static_cast<int>(beatsPerMeasure * 2));
    pattern.noteValue = quarters ? 4 : 8;
    if (!accentFirstBeat)
        pattern.levels.front() = ClickLevel::Normal;
    return pattern;
}

ClickPattern SongPattern(
    const MetronomeSettings &settings, double beatsPerMeasure, bool accentFirstBeat)
{
    ClickPattern pattern = SongMeasurePattern(beatsPerMeasure, accentFirstBeat);
    const ClickPattern &own = settings.pattern;
    // Levels hold one entry per pulse, so the user's own fit only when both parts of the signature
    // match: a 7/8 pattern applies to a song of 3.5 quarter beats but not to one of 4. Where it
    // applies, its levels also replace the accent that accentFirstBeat asked for.
    if (settings.songGrouping && own.beats == pattern.beats && own.noteValue == pattern.noteValue) {
        pattern.grouping = own.grouping;
        pattern.levels = own.levels;
    }
    // These fields do not depend on the number of pulses, so they carry over even when the
    // signatures differ.
    pattern.subdivision = own.subdivision;
    pattern.subdivisionLevel = own.subdivisionLevel;
    pattern.swingPercent = own.swingPercent;
    pattern.countInMeasures = own.countInMeasures;
    pattern.trainer = own.trainer;
    pattern.gapPlayMeasures = own.gapPlayMeasures;
    pattern.gapMuteMeasures = own.gapMuteMeasures;
    return NormalizedPattern(pattern);
}

bool IsBareSongPattern(const ClickPattern &pattern, double beatsPerMeasure, bool accentFirstBeat)
{
    // SongPattern returns its result normalized, so the bare measure must be normalized too before
    // the two can compare equal.
    return pattern == NormalizedPattern(SongMeasurePattern(beatsPerMeasure, accentFirstBeat));
}

double VolumeGain(int volumePercent)
{
    // The cast makes this a floating-point division; in integers, each volume below 100 would give
    // 0.
    return std::clamp(volumePercent, 0, kMaxVolumePercent) / static_cast<double>(kMaxVolumePercent);
}

bool PulsesFollowTheBeat(const ClickPattern &pattern)
{
    // Eighth pulses are shorter than the quarter beat and a trainer changes the tempo during the
    // run, so either one breaks the even grid.
    return pattern.noteValue == 4 && pattern.trainer.mode == TrainerMode::Off;
}

namespace {

// Here and in the tables below, the position of an entry is the number of its enum value: writing
// indexes by the enum, and reading casts the position back. The order must therefore follow the
// enum, and a changed text makes values stored under the old one fall back to their defaults.
constexpr std::array<std::string_view, 4> kSubdivisionNames { "none", "eighth", "triplet",
    "sixteenth" };
constexpr std::array<std::string_view, 3> kTrainerNames { "off", "step", "ramp" };
constexpr std::array<std::string_view, kClickVoiceCount> kVoiceNames { "woodblock", "beep", "rim",
    "soft" };
constexpr std::array<char, 4> kLevelLetters { 'A', 'N', 'S', 'X' };
constexpr std::array<std::string_view, 4> kLevelNames { "accent", "normal", "soft", "silent" };

template <std::size_t N>
std::optional<std::size_t> indexOf(
    const std::array<std::string_view, N> &names, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text)
            return i;
    }
    return std::nullopt;
}

// Accepts the text only as a whole: from_chars stops at the first character it cannot use, so
// "12x" leaves rest short of end, and a number too large for int sets the error. Leading spaces
// and a plus sign are refused. Both bounds are inclusive.
std::optional<int> wholeNumber(const std::optional<std::string> &text, int low, int high)
{
    if (!text)
        return std::nullopt;
    int value = 0;
    const char *end = text->data() + text->size();
    const auto [rest, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || rest != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> decimalNumber(const std::optional<std::string> &text, double low, double high)
{
    if (!text || text->empty())
        return std::nullopt;
    double value = 0;
    const char *end = text->data() + text->size();
    const auto [rest, error] = std::from_chars(text->data(), end, value);
    // from_chars also reads "inf" and "nan". NaN compares false with both bounds and would pass
    // them, hence the finite test.
    if (error != std::errc() || rest != end || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string bpmText(double bpm)
{
    // Thousandths at most, without trailing zeros.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", bpm);
    std::string text(buffer);
    // The loop stops at the point at the latest, so zeros of the whole part survive: 120 goes from
    // "120.000" over "120." to "120".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

// MetronomeSettingsFromTexts asks for these same names, so a new setting needs an entry here and a
// read there. The enum values index the name tables unchecked and must lie within them.
std::vector<std::pair<std::string, std::string>> MetronomeSettingsTexts(
    const MetronomeSettings &settings)
{
    const ClickPattern &p = settings.pattern;
    std::string levels;
    for (const ClickLevel level : p.levels)
        levels += kLevelLetters[static_cast<std::size_t>(level)];
    const TempoTrainer &t = p.trainer;
    return {
        { "FollowSong", settings.followSong ? "1" : "0" },
        { "SongGrouping", settings.songGrouping ? "1" : "0" },
        { "Signature", TimeSignatureText({ p.beats, p.noteValue }) },
        { "Grouping", GroupingText(p.grouping) },
        { "Levels", levels },
        { "Subdivision", std::string(kSubdivisionNames[static_cast<std::size_t>(p.subdivision)]) },
        { "SubdivisionLevel",
            std::string(kLevelNames[static_cast<std::size_t>(p.subdivisionLevel)]) },
        { "Swing", std::to_string(p.swingPercent) },
        { "CountIn", std::to_string(p.countInMeasures) },
        { "Trainer", std::string(kTrainerNames[static_cast<std::size_t>(t.mode)]) },
        { "TrainerStart", bpmText(t.startBpm) },
        { "TrainerStep", bpmText(t.stepBpm) },
        { "TrainerTarget", bpmText(t.targetBpm) },
        { "TrainerEvery", std::to_string(t.everyMeasures) },
        { "TrainerMeasures", std::to_string(t.rampMeasures) },
        { "GapPlay", std::to_string(p.gapPlayMeasures) },
        { "GapMute", std::to_string(p.gapMuteMeasures) },
        { "Sound", std::string(kVoiceNames[static_cast<std::size_t>(settings.voice)]) },
        { "Volume", std::to_string(settings.volumePercent) },
        { "FollowTempo", settings.followTempo ? "1" : "0" },
    };
}

std::vector<std::string> MetronomeSettingNames()
{
    std::vector<std::string> names;
    // Taking the names from the texts of default settings keeps the list and its order in step
    // with what is written.
    for (const auto &[name, value] : MetronomeSettingsTexts(MetronomeSettings()))
        names.push_back(name);
    return names;
}

MetronomeSettings MetronomeSettingsFromTexts(const StoredText &text)
{
    MetronomeSettings settings;
    ClickPattern &p = settings.pattern;
    if (const auto follow = wholeNumber(text("FollowSong"), 0, 1))
        settings.followSong = *follow == 1;
    if (const auto own = wholeNumber(text("SongGrouping"), 0, 1))
        settings.songGrouping = *own == 1;
    if (const auto follow = wholeNumber(text("FollowTempo"), 0, 1))
        settings.followTempo = *follow == 1;
    // Read before the grouping, whose default is worked out from it. Numerator and denominator are
    // taken together or not at all.
    if (const auto text_ = text("Signature")) {
        if (const auto signature = ParseTimeSignature(*text_);
            signature && IsPatternSignature(*signature)) {
            p.beats = signature->numerator;
            p.noteValue = signature->denominator;
        }
    }
    // Stays in place when the Grouping text is missing or cannot be parsed. Whether a parsed
    // grouping fits the number of beats is left to NormalizedPattern below.
    p.grouping = DefaultGrouping(p.beats, p.noteValue);
    if (const auto grouping = text("Grouping")) {
        if (const auto groups = ParseGrouping(*grouping))
            p.grouping = *groups;
    }
    // The default levels belong to the default signature, so they are dropped first. One unknown
    // letter discards the whole text: "ANQN" adds two levels and then clears them.
    // NormalizedPattern deals with the empty list.
    p.levels.clear();
    if (const auto levels = text("Levels")) {
        for (const char letter : *levels) {
            const auto *found = std::find(kLevelLetters.begin(), kLevelLetters.end(), letter);
            if (found == kLevelLetters.end()) {
                p.levels.clear();
                break;
            }
            p.levels.push_back(static_cast<ClickLevel>(found - kLevelLetters.begin()));
        }
    }
    if (const auto sub = text("Subdivision")) {
        if (const auto i = indexOf(kSubdivisionNames, *sub))
            p.subdivision = static_cast<Subdivision>(*i);
    }
    if (const auto level = text("SubdivisionLevel")) {
        // Position 0 is the accent, which is not accepted for subdivision clicks; the default
        // stays.
        if (const auto i = indexOf(kLevelNames, *level); i && *i > 0)
            p.subdivisionLevel = static_cast<ClickLevel>(*i);
    }
    if (const auto swing = wholeNumber(text("Swing"), kMinSwingPercent, kMaxSwingPercent))
        p.swingPercent = *swing;
    if (const auto countIn = wholeNumber(text("CountIn"), 0, kMaxCountInMeasures))
        p.countInMeasures = *countIn;
    TempoTrainer &t = p.trainer;
    if (const auto mode = text("Trainer")) {
        if (const auto i = indexOf(kTrainerNames, *mode))
            t.mode = static_cast<TrainerMode>(*i);
    }
    if (const auto bpm = decimalNumber(text("TrainerStart"), kMinTrainerBpm, kMaxTrainerBpm))
        t.startBpm = *bpm;
    // The lower bound is the smallest step that the three decimals of bpmText can show; it also
    // shuts out zero and negative steps.
    if (const auto bpm = decimalNumber(text("TrainerStep"), 0.001, kMaxTrainerStepBpm))
        t.stepBpm = *bpm;
    if (const auto bpm = decimalNumber(text("TrainerTarget"), kMinTrainerBpm, kMaxTrainerBpm))
        t.targetBpm = *bpm;
    if (const auto every
        = wholeNumber(text("TrainerEvery"), kMinTrainerEveryMeasures, kMaxTrainerEveryMeasures))
        t.everyMeasures = *every;
    if (const auto measures
        = wholeNumber(text("TrainerMeasures"), kMinRampMeasures, kMaxRampMeasures))
        t.rampMeasures = *measures;
    if (const auto play = wholeNumber(text("GapPlay"), 0, kMaxGapMeasures))
        p.gapPlayMeasures = *play;
    if (const auto mute = wholeNumber(text("GapMute"), 0, kMaxGapMeasures))
        p.gapMuteMeasures = *mute;
    if (const auto voice = text("Sound")) {
        if (const auto i = indexOf(kVoiceNames, *voice))
            settings.voice = static_cast<ClickVoice>(*i);
    }
    if (const auto volume = wholeNumber(text("Volume"), 0, kMaxVolumePercent))
        settings.volumePercent = *volume;
    // Must come last, as it needs the final signature, grouping and levels together. p refers to
    // settings.pattern, so the assignment changes the settings returned below.
    p = NormalizedPattern(p);
    return settings;
}

} // namespace metrilo
