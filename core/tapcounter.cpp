// SPDX-License-Identifier: MIT
#include "core/tapcounter.h"

namespace metrilo {

TapCounter::TapCounter(std::uint32_t creationTick)
    : m_lastTapTick(creationTick)
{
}

TapCounter::Result TapCounter::tap(std::uint32_t tick)
{
    ++m_tapCount;
    if (m_tapCount == 1) {
        m_firstTapTick = tick;
        return { Outcome::FirstTap };
    }

    // Unsigned differences are taken modulo 2^32, so a wrap of the tick counter between two
    // taps still gives the true interval.
    const std::uint32_t sinceLast = tick - m_lastTapTick;
    if (sinceLast > kTimeoutMs) {
        m_lastTapTick = tick;
        m_tapCount = 1;
        m_firstTapTick = tick;
        return { Outcome::TimedOut, 0 };
    }

    const std::uint32_t elapsed = tick - m_firstTapTick;
    if (elapsed == 0) {
        // Every tap of the series fell on one tick: no tempo to speak of, so the tap is
        // not counted at all.
        --m_tapCount;
        return { Outcome::Ignored };
    }

    // n taps span n - 1 intervals; the formula below is 60000 * (n - 1) / elapsed.
    const std::int64_t n = m_tapCount;
    const Extended q = static_cast<Extended>(elapsed) / static_cast<Extended>(n - 1);
    const Extended reading
        = static_cast<Extended>(n * 60000) / (static_cast<Extended>(elapsed) + q);
    m_lastTapTick = tick;
    return { Outcome::Reading, reading };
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

double AdjustTempo(double tempo, bool up)
{
    double result = up ? tempo + 0.1 : tempo - 0.1;
    // Written as "not at least 0" so that a NaN also lands on 0: the display never gets a
    // negative or meaningless tempo.
    if (!(result >= 0))
        result = 0;
    else if (result > kMaxAdjustTempo)
        result = kMaxAdjustTempo;
    return result;
}

} // namespace metrilo
