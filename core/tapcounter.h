// SPDX-License-Identifier: MIT
#pragma once

#include "core/temporange.h"

#include "core/numbertext.h"

#include <cstdint>
#include <optional>

namespace metrilo {

// The tap tempo rule, fed with millisecond ticks of a monotonic clock (every tick and time here
// is in milliseconds, every tempo in BPM). Tick differences are taken modulo 2^32, so the rule
// holds across a wrap of the tick counter.
class TapCounter
{
public:
    enum class Outcome {
        Reset, // Ctrl tap: count 0, the display to 0
        FirstTap, // first tap of a series: display unchanged
        TimedOut, // more than 2000 ms after the last counted tap: count 1, display 0
        Reading, // a new reading for the display
        Ignored, // a reading with 0 ms elapsed: nothing changes
    };

    struct Result
    {
        Outcome outcome;
        Extended reading = 0; // the tempo in BPM for Reading, 0 for Reset and TimedOut
    };

    explicit TapCounter(std::uint32_t creationTickMs = 0);

    Result tap(std::uint32_t tickMs);
    Result reset();

    std::int32_t tapCount() const;
    std::uint32_t firstTapTick() const;
    std::uint32_t lastTapTick() const;

    static constexpr std::uint32_t kTimeoutMs = 2000;

private:
    std::int32_t m_tapCount = 0;
    std::uint32_t m_firstTapTick = 0;
    std::uint32_t m_lastTapTick = 0;
};

// The tempo in BPM after one step of the adjust arrows: +-0.1 in double, kept within
// 0..kMaxAdjustTempoBpm.
double AdjustTempo(double tempoBpm, bool up);

inline constexpr double kMaxAdjustTempoBpm = kMaxTempoBpm;

} // namespace metrilo
