// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace metrilo {

// What a file cut short declares and holds, as the command line and the window say it:
// "truncated: the header declares 8.000 s, 4.000 s are present". The seconds have three
// decimals, or as many more (up to nine) as it takes for the two to read apart; rounded to
// nearest, with a point.
std::string TruncationText(double declaredSeconds, double presentSeconds);

} // namespace metrilo
