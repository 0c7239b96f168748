// SPDX-License-Identifier: MIT
#pragma once

namespace metrilo {

// 80-bit x87 extended on x86-64; falls back to double where the platform has nothing wider.
using Extended = long double;

} // namespace metrilo
