// SPDX-License-Identifier: MIT
#include "commandmode.h"

#include "core/atomicfile.h"
#include "core/temporange.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

bool CommandLine::isSet(std::string_view option) const
{
    return std::any_of(options.begin(), options.end(),
        [option](const auto &given) { return given.first == option; });
}

std::string CommandLine::value(std::string_view option, std::string_view fallback) const
{
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->first == option)
            return it->second;
    }
    return std::string(fallback);
}

// Through C's streams, not the C++ ones: the window's start then never sets up the C++
// standard streams and their locale (a tenth of a million instructions, and the library pages
// they touch). Written at once, so a message is not split among other output.
void writeError(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int reportUsageError(std::string_view message)
{
    writeError(std::string(kProgram) + ": " + std::string(message) + "\nTry '"
        + std::string(kProgram) + " --help'.\n");
    return 2;
}

std::string tempoUsageError(std::string_view option, std::string_view given)
{
    return std::string(option) + " wants " + metrilo::TempoRangeText() + ", such as 120, not '"
        + std::string(given) + "'";
}

int reportFailure(std::string_view message)
{
    writeError(std::string(kProgram) + ": " + std::string(message) + "\n");
    return 1;
}

int finishOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    return reportFailure("standard output: " + metrilo::SystemErrorText(errno));
}
