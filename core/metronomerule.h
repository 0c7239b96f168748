// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <cstdint>
#include <optional>

namespace metrilo {

// Milliseconds between beats at `tempoBpm`: 60000 / tempoBpm in Extended, rounded half to even,
// the low 32 bits kept. Empty when the quotient does not fit a 64-bit integer (a tempo a hair
// above zero) or is not finite. A tempo of exactly 0 is the caller's case.
std::optional<std::uint32_t> MetronomeInterval(Extended tempoBpm);

} // namespace metrilo
