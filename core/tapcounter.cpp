// SPDX-License-Identifier: MIT
#include "core/tapcounter.h"

namespace metrilo {

TapCounter::TapCounter(std::uint32_t creationTickMs)
    : m_lastTapTick(creationTickMs)
{
}

TapCounter::Result TapCounter::tap(std::uint32_t tickMs)
{
    ++m_tapCount;
    if (m_tapCount == 1) {
        m_firstTapTick = tickMs;
        return { Outcome::FirstTap };
    }

    // Unsigned differences are taken modulo 2^32, so a wrap of the tick counter between two
    // taps still gives the true interval.
    const std::uint32_t sinceLastMs = tickMs - m_lastTapTick;
    if (sinceLastMs > kTimeoutMs) {
        m_lastTapTick = tickMs;
        m_tapCount = 1;
        m_firstTapTick = tickMs;
        return { Outcome::TimedOut, 0 };
    }

    const std::uint32_t elapsedMs = tickMs - m_firstTapTick;
    if (elapsedMs == 0) {
        // Every tap of the series fell on one tick: no tempo to speak of, so the tap is
        // not counted at all.
        --m_tapCount;
        return { Outcome::Ignored };
    }

    // n taps span n - 1 intervals; the formula below is 60000 * (n - 1) / elapsedMs.
    const std::int64_t n = m_tapCount;
    const Extended meanIntervalMs = static_cast<Extended>(elapsedMs) / static_cast<Extended>(n - 1);
    const Extended readingBpm
        = static_cast<Extended>(n * 60000) / (static_cast<Extended>(elapsedMs) + meanIntervalMs);
    m_lastTapTick = tickMs;
    return { Outcome::Reading, readingBpm };
}

TapCounter::Result TapCounter::reset()
{
    m_tapCount = 0;
    return { Outcome::Reset, 0 };
}

std::int32_t TapCounter::tapCount() const
{
    return m_tapCount;
}

std::uint32_t TapCounter::firstTapTick() const
{
    return m_firstTapTick;
}

std::uint32_t TapCounter::lastTapTick() const
{
    return m_lastTapTick;
}

double AdjustTempo(double tempoBpm, bool up)
{
    double result = up ? tempoBpm + 0.1 : tempoBpm - 0.1;
    // Written as "not at least 0" so that a NaN also lands on 0: the display never gets a
    // negative or meaningless tempo.
    if (!(result >= 0))
        result = 0;
    else if (result > kMaxAdjustTempoBpm)
        result = kMaxAdjustTempoBpm;
    return result;
}

} // namespace metrilo
