// SPDX-License-Identifier: MIT
#pragma once

#include "core/timesignature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace metrilo {

// The limits of a pattern, each in its unit; both ends are inside.
inline constexpr int kMinPulsesPerMeasure = 1; // pulses: the signature's numerator
inline constexpr int kMaxPulsesPerMeasure = 16; // pulses: also the largest group
inline constexpr int kMinSwingPercent = 50; // percent of a pair: straight
inline constexpr int kMaxSwingPercent = 75; // percent of a pair: a dotted feel
inline constexpr int kMaxCountInMeasures = 2; // measures of plain pulses before the pattern
inline constexpr double kMinTrainerBpm = 20; // BPM: the trainer's slowest start or target
inline constexpr double kMaxTrainerBpm = 400; // BPM: the trainer's fastest start or target
inline constexpr double kMaxTrainerStepBpm = 100; // BPM a step, which is always above 0
inline constexpr int kMinTrainerEveryMeasures = 1; // measures per step
inline constexpr int kMaxTrainerEveryMeasures = 64; // measures per step
inline constexpr int kMinRampMeasures = 2; // measures from the start tempo to the target
inline constexpr int kMaxRampMeasures = 999; // measures from the start tempo to the target
inline constexpr int kMaxGapMeasures = 16; // measures heard, or silent, in a gap

// Whether a signature's denominator is a note value a pattern plays: 2, 4, 8 or 16.
bool IsPatternNoteValue(int noteValue);

// Whether a pattern plays the signature: pulses within the pattern's limits, a pattern note
// value below them.
bool IsPatternSignature(TimeSignature signature);

// How loud one click of the metronome is. The order is from loud to quiet; `Silent` keeps its
// place in time without a sound.
enum class ClickLevel : std::uint8_t { Accent, Normal, Soft, Silent };

// How many clicks each pulse of the measure is split into: 1, 2, 3 or 4.
enum class Subdivision : std::uint8_t { None, Eighth, Triplet, Sixteenth };

// How the tempo changes from measure to measure.
enum class TrainerMode : std::uint8_t {
    Off, // the run's own tempo throughout
    Step, // from the start tempo by a step every N measures up (or down) to the target
    Ramp, // linearly from the start tempo to the target over N measures, then the target
};

// The tempo trainer. Tempos in BPM (quarter notes per minute), measures counted after the
// count-in. Every change lands on the first frame of a measure.
struct TempoTrainer
{
    TrainerMode mode = TrainerMode::Off;
    double startBpm = 80; // [kMinTrainerBpm, kMaxTrainerBpm]
    double stepBpm = 5; // (0, kMaxTrainerStepBpm], towards the target
    int everyMeasures = 2; // [kMinTrainerEveryMeasures, kMaxTrainerEveryMeasures]
    double targetBpm = 120; // [kMinTrainerBpm, kMaxTrainerBpm]
    int rampMeasures = 16; // [kMinRampMeasures, kMaxRampMeasures]: measures of the ramp

    bool operator==(const TempoTrainer &) const = default;
};

// One measure of the metronome and how a run plays it. Pulses are the signature's note value
// (quarters in x/4, eighths in x/8); a tempo always counts quarter notes per minute, so an
// eighth pulse lasts half a beat.
struct ClickPattern
{
    int beats = 4; // numerator, [kMinPulsesPerMeasure, kMaxPulsesPerMeasure]
    int noteValue = 4; // denominator: IsPatternNoteValue
    // Pulses per group, in order, summing to `beats`; each group's first pulse is stressed.
    std::vector<int> grouping { 1, 1, 1, 1 };
    // One level per pulse.
    std::vector<ClickLevel> levels { ClickLevel::Accent, ClickLevel::Normal, ClickLevel::Normal,
        ClickLevel::Normal };
    Subdivision subdivision = Subdivision::None;
    // Level of the clicks between pulses (never `Accent`).
    ClickLevel subdivisionLevel = ClickLevel::Soft;
    // Where the second click of each pair of eighths or sixteenths falls, in percent of the
    // pair: 50 is straight, 66 a triplet feel, [kMinSwingPercent, kMaxSwingPercent]. Triplets
    // are never swung.
    int swingPercent = 50;
    int countInMeasures = 0; // [0, kMaxCountInMeasures]
    TempoTrainer trainer;
    // Gap: after `gapPlayMeasures` heard measures, `gapMuteMeasures` silent ones, over and over.
    // Both [0, kMaxGapMeasures]; either 0 means no gap.
    int gapPlayMeasures = 0;
    int gapMuteMeasures = 0;

    bool operator==(const ClickPattern &) const = default;
};

// Clicks per pulse for a subdivision: 1, 2, 3 or 4.
int ClicksPerPulse(Subdivision subdivision);

// The usual grouping of a signature: x/8 signatures in groups of three with a two at the end
// where three does not fit (5/8 is 3+2, 7/8 2+2+3, 6/8 3+3, 12/8 3+3+3+3); other note values
// one pulse per group.
std::vector<int> DefaultGrouping(int beats, int noteValue);

// The groupings a musician picks from for a signature, the default first: 7/8 gives 2+2+3,
// 3+2+2 and 2+3+2, 5/8 gives 3+2 and 2+3; others only the default.
std::vector<std::vector<int>> GroupingChoices(int beats, int noteValue);

// The levels a grouping implies: the first pulse accented, every other group's first pulse
// normal, the rest soft. With groups of one pulse every pulse after the first is normal.
std::vector<ClickLevel> DefaultLevels(const std::vector<int> &grouping);

// "2+2+3" for {2, 2, 3}.
std::string GroupingText(const std::vector<int> &grouping);
// {2, 2, 3} for "2+2+3" (spaces allowed around the numbers); empty when the text is not groups
// of 1 to 16 pulses joined by "+", or sums above 16.
std::optional<std::vector<int>> ParseGrouping(std::string_view text);

// The next level in the cycle accent, normal, soft, silent, accent...
ClickLevel NextLevel(ClickLevel level);

// The pattern with every value that is out of its range, or does not fit the others (a
// grouping that does not sum to the beats, levels of another count), replaced by its default.
// A valid pattern comes back unchanged.
ClickPattern NormalizedPattern(ClickPattern pattern);

// Whether the pattern is valid as it stands (NormalizedPattern would change nothing).
bool IsValidPattern(const ClickPattern &pattern);

} // namespace metrilo
