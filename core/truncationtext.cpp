// SPDX-License-Identifier: MIT
#include "core/truncationtext.h"

#include <cstdio>

namespace metrilo {

namespace {

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

std::string TruncationText(double declaredSeconds, double presentSeconds)
{
    int decimals = 3;
    // A file one frame short would read "4.000 s, 4.000 s": more decimals show the difference.
    while (decimals < 9 && fixed(declaredSeconds, decimals) == fixed(presentSeconds, decimals))
        ++decimals;
    return "truncated: the header declares " + fixed(declaredSeconds, decimals) + " s, "
        + fixed(presentSeconds, decimals) + " s are present";
}

} // namespace metrilo
