// SPDX-License-Identifier: MIT
#include "core/settingsresets.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace metrilo {

namespace {

// The whole text as a finite number ("060", "+40", "90.50"), else nothing. Only to tell a
// number spelt otherwise from one that was replaced.
std::optional<double> numberIn(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::vector<SettingReset> MetronomeSettingsResets(const StoredText &text)
{
    // The texts the settings as read are written as: a stored text that differs from its
    // name's, other than in the spelling of the same number, was not taken.
    std::map<std::string, std::string, std::less<>> written;
    for (auto &[name, value] : MetronomeSettingsTexts(MetronomeSettingsFromTexts(text)))
        written.emplace(name, value);
    std::vector<SettingReset> resets;
    for (const std::string &name : MetronomeSettingNames()) {
        const std::optional<std::string> stored = text(name);
        const auto used = written.find(name);
        if (!stored || used == written.end() || *stored == used->second)
            continue;
        const std::optional<double> storedNumber = numberIn(*stored);
        const std::optional<double> usedNumber = numberIn(used->second);
        if (storedNumber && usedNumber && *storedNumber == *usedNumber)
            continue;
        resets.push_back({ name, *stored, used->second });
    }
    return resets;
}

} // namespace metrilo
