// SPDX-License-Identifier: MIT
#pragma once

// Which stored metronome settings were not taken as they stand, so that the start can say so:
// the name, the text found, and the text of the value used instead.

#include "core/metronomesettings.h"

#include <string>
#include <vector>

namespace metrilo {

struct SettingReset
{
    std::string name; // "TrainerStart"
    std::string stored; // the text found, "1e308"
    std::string used; // the text of the value used instead, "80"
};

// The stored texts that MetronomeSettingsFromTexts did not take as they stand, in the order of
// MetronomeSettingNames(). A text that reads as the value written back ("050" for "50") is
// taken, not reset; a grouping or levels dropped because the signature changed are resets.
std::vector<SettingReset> MetronomeSettingsResets(const StoredText &text);

} // namespace metrilo
