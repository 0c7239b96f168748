// SPDX-License-Identifier: MIT
#include "core/metronomerule.h"

#include <cmath>

namespace metrilo {

namespace {

// Nearest whole number, an exact half going to the even neighbour. Done by hand so the
// result does not depend on the floating-point rounding mode of the thread.
Extended roundHalfToEven(Extended x)
{
    const Extended below = std::floor(x);
    const Extended fraction = x - below; // exact: both lie within one binade's grid
    if (fraction > 0.5L)
        return below + 1;
    if (fraction < 0.5L)
        return below;
    return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

} // namespace

std::optional<std::uint32_t> MetronomeInterval(Extended tempoBpm)
{
    const Extended intervalMs = 60000.0L / tempoBpm;
    if (!std::isfinite(intervalMs))
        return std::nullopt;

    const Extended rounded = roundHalfToEven(intervalMs);
    // The 64-bit range is [-2^63, 2^63); both bounds are exact powers of two.
    constexpr Extended kTwoTo63 = 9223372036854775808.0L;
    if (rounded < -kTwoTo63 || rounded >= kTwoTo63)
        return std::nullopt;

    // Only the low 32 bits become the timer's period.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded));
}

} // namespace metrilo
