// SPDX-License-Identifier: MIT
#include "core/clickpattern.h"

#include <cmath>
#include <numeric>

namespace metrilo {

namespace {

constexpr int kMaxBeats = 16;

bool isNoteValue(int value)
{
    return value == 2 || value == 4 || value == 8 || value == 16;
}

bool inRange(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

bool groupingFits(const std::vector<int> &grouping, int beats)
{
    if (grouping.empty())
        return false;
    int sum = 0;
    for (const int group : grouping) {
        if (group < 1 || group > kMaxBeats)
            return false;
        sum += group;
    }
    return sum == beats;
}

} // namespace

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
    return 1;
}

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
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value < 1 || value > kMaxBeats)
            return std::nullopt;
        groups.push_back(value);
        sum += value;
        if (sum > kMaxBeats)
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

ClickPattern NormalizedPattern(ClickPattern pattern)
{
    const ClickPattern defaults;
    if (pattern.beats < 1 || pattern.beats > kMaxBeats || !isNoteValue(pattern.noteValue)) {
        pattern.beats = defaults.beats;
        pattern.noteValue = defaults.noteValue;
    }
    if (!groupingFits(pattern.grouping, pattern.beats))
        pattern.grouping = DefaultGrouping(pattern.beats, pattern.noteValue);
    bool levelsFit = pattern.levels.size() == static_cast<std::size_t>(pattern.beats);
    for (const ClickLevel level : pattern.levels)
        levelsFit = levelsFit && level <= ClickLevel::Silent;
    if (!levelsFit)
        pattern.levels = DefaultLevels(pattern.grouping);
    if (pattern.subdivision > Subdivision::Sixteenth)
        pattern.subdivision = defaults.subdivision;
    if (pattern.subdivisionLevel == ClickLevel::Accent
        || pattern.subdivisionLevel > ClickLevel::Silent)
        pattern.subdivisionLevel = defaults.subdivisionLevel;
    if (pattern.swingPercent < 50 || pattern.swingPercent > 75)
        pattern.swingPercent = defaults.swingPercent;
    if (pattern.countInMeasures < 0 || pattern.countInMeasures > 2)
        pattern.countInMeasures = defaults.countInMeasures;

    TempoTrainer &trainer = pattern.trainer;
    const TempoTrainer trainerDefaults;
    if (trainer.mode > TrainerMode::Ramp)
        trainer.mode = trainerDefaults.mode;
    if (!inRange(trainer.startBpm, 20, 400))
        trainer.startBpm = trainerDefaults.startBpm;
    if (!inRange(trainer.targetBpm, 20, 400))
        trainer.targetBpm = trainerDefaults.targetBpm;
    if (!inRange(trainer.stepBpm, 0, 100) || trainer.stepBpm == 0)
        trainer.stepBpm = trainerDefaults.stepBpm;
    if (trainer.everyMeasures < 1 || trainer.everyMeasures > 64)
        trainer.everyMeasures = trainerDefaults.everyMeasures;
    if (trainer.rampMeasures < 2 || trainer.rampMeasures > 999)
        trainer.rampMeasures = trainerDefaults.rampMeasures;

    if (pattern.gapPlayMeasures < 0 || pattern.gapPlayMeasures > 16)
        pattern.gapPlayMeasures = defaults.gapPlayMeasures;
    if (pattern.gapMuteMeasures < 0 || pattern.gapMuteMeasures > 16)
        pattern.gapMuteMeasures = defaults.gapMuteMeasures;
    return pattern;
}

bool IsValidPattern(const ClickPattern &pattern)
{
    return NormalizedPattern(pattern) == pattern;
}

} // namespace metrilo
