// SPDX-License-Identifier: MIT
#include "core/metronomesettings.h"

#include <algorithm>

namespace metrilo {

ClickPattern PlainBeatPattern(int beatsPerMeasure)
{
    ClickPattern pattern;
    pattern.beats = std::clamp(beatsPerMeasure, 1, 16);
    pattern.noteValue = 4;
    pattern.grouping.assign(static_cast<std::size_t>(pattern.beats), 1);
    pattern.levels.assign(static_cast<std::size_t>(pattern.beats), ClickLevel::Normal);
    if (beatsPerMeasure > 0)
        pattern.levels.front() = ClickLevel::Accent;
    return pattern;
}

bool PulsesFollowTheBeat(const ClickPattern &pattern)
{
    return pattern.noteValue == 4 && pattern.trainer.mode == TrainerMode::Off;
}

} // namespace metrilo
