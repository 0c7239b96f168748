// SPDX-License-Identifier: MIT
#include "commandmode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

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

int reportUsageError(std::string_view message)
{
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return 2;
}

int reportFailure(std::string_view message)
{
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

std::string readNameList(
    const std::string &source, bool nulSeparated, std::vector<std::string> &names)
{
    const char separator = nulSeparated ? '\0' : '\n';
    std::ifstream file;
    std::istream *in = &std::cin;
    if (source != "-") {
        file.open(source, std::ios::binary);
        if (!file)
            return source + ": " + std::strerror(errno);
        in = &file;
    }
    for (std::string name; std::getline(*in, name, separator);) {
        if (!name.empty())
            names.push_back(std::move(name));
    }
    if (in->bad())
        return (source == "-" ? std::string("standard input") : source) + ": read error";
    return {};
}
