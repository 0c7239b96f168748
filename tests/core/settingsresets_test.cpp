// SPDX-License-Identifier: MIT
#include "core/settingsresets.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace metrilo;

namespace {

// One row feeds the stored texts to MetronomeSettingsResets and MetronomeSettingsFromTexts and
// lists the replacements expected. An empty reset list means that each stored text was accepted.
struct ResetRow
{
    // Becomes part of the gtest test name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char *name;
    std::map<std::string, std::string> stored;
    std::vector<std::string> reset; // "Name:stored->used", in the order of the names
};

void PrintTo(const ResetRow &row, std::ostream *out)
{
    *out << row.name;
}

class SettingsResets : public ::testing::TestWithParam<ResetRow>
{
};

TEST_P(SettingsResets, namesEachValueNotTakenWithWhatWasUsed)
{
    const ResetRow &row = GetParam();
    // A name absent from the row gives nullopt, which is different from an empty stored text. The
    // key is copied to a std::string because this map has no lookup by string_view.
    const StoredText text = [&row](std::string_view name) -> std::optional<std::string> {
        const auto found = row.stored.find(std::string(name));
        return found == row.stored.end() ? std::nullopt : std::optional(found->second);
    };
    std::vector<std::string> said;
    for (const SettingReset &reset : MetronomeSettingsResets(text))
        said.push_back(reset.name + ":" + reset.stored + "->" + reset.used);
    // The vectors are compared in order, so the order of the resets is checked too: "wrongWord"
    // wants Subdivision before Sound, although the stored map sorts Sound first.
    EXPECT_EQ(said, row.reset);
    // What is said to be used is what the settings hold.
    std::map<std::string, std::string> written;
    for (const auto &[name, value] : MetronomeSettingsTexts(MetronomeSettingsFromTexts(text)))
        written[name] = value;
    for (const SettingReset &reset : MetronomeSettingsResets(text))
        EXPECT_EQ(written[reset.name], reset.used) << reset.name;
}

// A text counts as taken by its value, not its spelling: "060" and "90.50" cause no reset.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsResets,
    ::testing::Values(ResetRow { "nothingStored", {}, {} },
        ResetRow { "goodValues",
            { { "Signature", "7/8" }, { "Grouping", "2+2+3" }, { "Swing", "60" },
                { "TrainerStart", "90.5" }, { "Volume", "40" } },
            {} },
        ResetRow { "otherSpellingOfTheSameValue",
            { { "Swing", "060" }, { "TrainerStart", "90.50" } }, {} },
        ResetRow { "notANumber", { { "TrainerStart", "nan" } }, { "TrainerStart:nan->80" } },
        ResetRow { "huge", { { "Volume", "1e308" } }, { "Volume:1e308->100" } },
        ResetRow { "trainerFromOneToHundredThousand",
            { { "Trainer", "ramp" }, { "TrainerStart", "1" }, { "TrainerTarget", "100000" } },
            { "TrainerStart:1->80", "TrainerTarget:100000->120" } },
        ResetRow { "wrongWord", { { "Sound", "cowbell" }, { "Subdivision", "quintuplet" } },
            { "Subdivision:quintuplet->none", "Sound:cowbell->woodblock" } },
        ResetRow { "groupingOfAnotherSignature",
            { { "Signature", "4/4" }, { "Grouping", "2+2+3" } }, { "Grouping:2+2+3->1+1+1+1" } }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
