// SPDX-License-Identifier: MIT
#include "core/clickpattern.h"

#include <cmath>
#include <numeric>

namespace metrilo {

namespace {

// Both ends count as inside. NaN and the infinities fail, so NormalizedPattern() replaces them
// with defaults.
bool inRange(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// Each group is checked as well as the sum, since {5, -1} also adds up to 4 but is no grouping of
// 4 beats.
bool groupingFits(const std::vector<int> &grouping, int beats)
{
    if (grouping.empty())
        return false;
    int sum = 0;
    for (const int group : grouping) {
        if (group < 1 || group > kMaxPulsesPerMeasure)
            return false;
        sum += group;
    }
    return sum == beats;
}

} // namespace

bool IsPatternNoteValue(int noteValue)
{
    return noteValue == 2 || noteValue == 4 || noteValue == 8 || noteValue == 16;
}

bool IsPatternSignature(TimeSignature signature)
{
    return signature.numerator >= kMinPulsesPerMeasure
        && signature.numerator <= kMaxPulsesPerMeasure && IsPatternNoteValue(signature.denominator);
}

int ClicksPerPulse(Subdivision subdivision)
{
    switch (subdivision) {
    case Subdivision::None:
        return 1;
    case Subdivision::Eighth:
        return 2;
    case Subdivision::Triplet:
        return 3;
    case Subdivision::Sixteenth:
        return 4;
    }
    // Reached only by a value outside the enumeration, for example one cast from a number; it
    // counts as no subdivision.
    return 1;
}

// The groups add up to `beats`, as groupingFits() demands. Only eighth-note measures of 5 or more
// beats are bundled; others get one group per beat, so 4/4 is 1+1+1+1. Fewer than 1 beat gives an
// empty grouping.
std::vector<int> DefaultGrouping(int beats, int noteValue)
{
    if (beats < 1)
        return {};
    if (noteValue != 8 || beats < 5)
        return std::vector<int>(static_cast<std::size_t>(beats), 1);
    // Threes, with two twos in front or one two at the end where threes do not fit: 7/8 is
    // 2+2+3, 5/8 3+2, 8/8 3+3+2, as commonly felt.
    switch (beats % 3) {
    case 0:
        return std::vector<int>(static_cast<std::size_t>(beats / 3), 3);
    // The smallest count to get here is 7, so `beats - 4` leaves at least one three: 7 gives (7 -
    // 4) / 3 = 1, and 10 gives 2+2+3+3.
    case 1: {
        std::vector<int> groups { 2, 2 };
        groups.insert(groups.end(), static_cast<std::size_t>((beats - 4) / 3), 3);
        return groups;
    }
    default: {
        std::vector<int> groups(static_cast<std::size_t>(beats / 3), 3);
        groups.push_back(2);
        return groups;
    }
    }
}

// The default comes first and the list is never empty. Only 5/8 and 7/8 have alternatives, each a
// reordering of the same twos and threes.
std::vector<std::vector<int>> GroupingChoices(int beats, int noteValue)
{
    std::vector<std::vector<int>> choices { DefaultGrouping(beats, noteValue) };
    if (noteValue == 8 && beats == 7) {
        choices.push_back({ 3, 2, 2 });
        choices.push_back({ 2, 3, 2 });
    } else if (noteValue == 8 && beats == 5) {
        choices.push_back({ 2, 3 });
    }
    return choices;
}

// Gives one level per beat: 2+2+3 becomes Accent, Soft, Normal, Soft, Normal, Soft, Soft. An empty
// grouping gives no levels.
std::vector<ClickLevel> DefaultLevels(const std::vector<int> &grouping)
{
    std::vector<ClickLevel> levels;
    for (const int group : grouping) {
        for (int i = 0; i < group; ++i)
            levels.push_back(i == 0 ? ClickLevel::Normal : ClickLevel::Soft);
    }
    if (!levels.empty())
        levels.front() = ClickLevel::Accent;
    return levels;
}

std::string GroupingText(const std::vector<int> &grouping)
{
    std::string text;
    for (const int group : grouping) {
        if (!text.empty())
            text += '+';
        text += std::to_string(group);
    }
    return text;
}

// Reads what GroupingText() writes, with spaces allowed around the numbers. It does not know the
// measure's beats, so whether the sum fits them is left to NormalizedPattern().
std::optional<std::vector<int>> ParseGrouping(std::string_view text)
{
    std::vector<int> groups;
    std::size_t i = 0;
    int sum = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };
    for (;;) {
        skipSpaces();
        int value = 0;
        std::size_t digits = 0;
        // Three digits at most keep `value` from overflowing. A fourth is left in the text and
        // refused below as not being '+': "0012" reads as 1 and then fails at the '2'.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        // No digits covers empty text, a leading '+', and a trailing one, as "3+" comes back here
        // with nothing left to read.
        if (digits == 0 || value < 1 || value > kMaxPulsesPerMeasure)
            return std::nullopt;
        groups.push_back(value);
        sum += value;
        // Tested after each number, so a very long text ends early and `sum` stays small.
        if (sum > kMaxPulsesPerMeasure)
            return std::nullopt;
        skipSpaces();
        if (i == text.size())
            return groups;
        if (text[i] != '+')
            return std::nullopt;
        ++i;
    }
}

ClickLevel NextLevel(ClickLevel level)
{
    switch (level) {
    case ClickLevel::Accent:
        return ClickLevel::Normal;
    case ClickLevel::Normal:
        return ClickLevel::Soft;
    case ClickLevel::Soft:
        return ClickLevel::Silent;
    case ClickLevel::Silent:
        return ClickLevel::Accent;
    }
    return ClickLevel::Normal;
}

// Repairs each setting on its own and keeps those that are valid. The order matters: the grouping
// is judged against the final beats, and default levels are built from the final grouping.
ClickPattern NormalizedPattern(ClickPattern pattern)
{
    const ClickPattern defaults;
    // Beats and note value are replaced as a pair, so a bad note value also discards a valid beat
    // count.
    if (pattern.beats < kMinPulsesPerMeasure || pattern.beats > kMaxPulsesPerMeasure
        || !IsPatternNoteValue(pattern.noteValue)) {
        pattern.beats = defaults.beats;
        pattern.noteValue = defaults.noteValue;
    }
    if (!groupingFits(pattern.grouping, pattern.beats))
        pattern.grouping = DefaultGrouping(pattern.beats, pattern.noteValue);
    // There must be one level per beat; a single unknown level replaces the whole list, not just
    // that beat.
    bool levelsFit = pattern.levels.size() == static_cast<std::size_t>(pattern.beats);
    for (const ClickLevel level : pattern.levels)
        levelsFit = levelsFit && level <= ClickLevel::Silent;
    if (!levelsFit)
        pattern.levels = DefaultLevels(pattern.grouping);
    if (pattern.subdivision > Subdivision::Sixteenth)
        pattern.subdivision = defaults.subdivision;
    // An accent is a known level but not allowed on the clicks between beats; Normal, Soft and
    // Silent are.
    if (pattern.subdivisionLevel == ClickLevel::Accent
        || pattern.subdivisionLevel > ClickLevel::Silent)
        pattern.subdivisionLevel = defaults.subdivisionLevel;
    if (pattern.swingPercent < kMinSwingPercent || pattern.swingPercent > kMaxSwingPercent)
        pattern.swingPercent = defaults.swingPercent;
    if (pattern.countInMeasures < 0 || pattern.countInMeasures > kMaxCountInMeasures)
        pattern.countInMeasures = defaults.countInMeasures;

    // A reference, so the repairs below land in the pattern that is returned.
    TempoTrainer &trainer = pattern.trainer;
    const TempoTrainer trainerDefaults;
    if (trainer.mode > TrainerMode::Ramp)
        trainer.mode = trainerDefaults.mode;
    // Start and target are checked separately and not against each other, so a start above the
    // target is kept.
    if (!inRange(trainer.startBpm, kMinTrainerBpm, kMaxTrainerBpm))
        trainer.startBpm = trainerDefaults.startBpm;
    if (!inRange(trainer.targetBpm, kMinTrainerBpm, kMaxTrainerBpm))
        trainer.targetBpm = trainerDefaults.targetBpm;
    // inRange() includes its lower end, so a step of 0 has to be excluded separately.
    if (!inRange(trainer.stepBpm, 0, kMaxTrainerStepBpm) || trainer.stepBpm == 0)
        trainer.stepBpm = trainerDefaults.stepBpm;
    if (trainer.everyMeasures < kMinTrainerEveryMeasures
        || trainer.everyMeasures > kMaxTrainerEveryMeasures)
        trainer.everyMeasures = trainerDefaults.everyMeasures;
    if (trainer.rampMeasures < kMinRampMeasures || trainer.rampMeasures > kMaxRampMeasures)
        trainer.rampMeasures = trainerDefaults.rampMeasures;

    // Unlike the trainer's measure counts, which have minimums of their own, 0 is accepted for
    // both gap lengths.
    if (pattern.gapPlayMeasures < 0 || pattern.gapPlayMeasures > kMaxGapMeasures)
        pattern.gapPlayMeasures = defaults.gapPlayMeasures;
    if (pattern.gapMuteMeasures < 0 || pattern.gapMuteMeasures > kMaxGapMeasures)
        pattern.gapMuteMeasures = defaults.gapMuteMeasures;
    return pattern;
}

// Valid means that normalizing changes nothing, so a rule added to NormalizedPattern() applies
// here without a second copy.
bool IsValidPattern(const ClickPattern &pattern)
{
    return NormalizedPattern(pattern) == pattern;
}

} // namespace metrilo
