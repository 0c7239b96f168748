// SPDX-License-Identifier: MIT
#include "core/clickschedule.h"

#include <algorithm>
#include <cmath>

namespace metrilo {

namespace {

// Products of a step count, a swing share and a period's numerator outgrow 64 bits within
// hours; 128 bits hold them for millennia.
__extension__ using Wide = unsigned __int128;

std::uint64_t milliBpm(double bpm)
{
    return static_cast<std::uint64_t>(std::llround(std::clamp(bpm, 0.001, 100000.0) * 1000));
}

BeatPeriod periodOfMilliBpm(std::uint64_t milli, int sampleRate)
{
    // 60 s x rate / bpm = 60000 x rate / milli-BPM frames.
    return { 60000u * static_cast<std::uint64_t>(sampleRate), std::max<std::uint64_t>(1, milli) };
}

bool sameLength(const BeatPeriod &a, const BeatPeriod &b)
{
    return Wide(a.numerator) * b.denominator == Wide(b.numerator) * a.denominator;
}

// The trainer's tempo in milli-BPM for `measure`, counted from the first measure after the
// count-in.
std::uint64_t trainerMilliBpm(const TempoTrainer &trainer, std::uint64_t measure)
{
    const auto startMilliBpm = static_cast<std::int64_t>(milliBpm(trainer.startBpm));
    const auto targetMilliBpm = static_cast<std::int64_t>(milliBpm(trainer.targetBpm));
    if (trainer.mode == TrainerMode::Ramp) {
        const auto last = static_cast<std::uint64_t>(trainer.rampMeasures - 1);
        if (measure >= last)
            return static_cast<std::uint64_t>(targetMilliBpm);
        // Rounded to the nearest milli-BPM, a half away from zero.
        const double share = static_cast<double>(measure) / static_cast<double>(last);
        return static_cast<std::uint64_t>(startMilliBpm
            + std::llround(static_cast<double>(targetMilliBpm - startMilliBpm) * share));
    }
    const auto stepMilliBpm = static_cast<std::int64_t>(milliBpm(trainer.stepBpm));
    const auto steps = static_cast<std::int64_t>(std::min<std::uint64_t>(
        measure / static_cast<std::uint64_t>(trainer.everyMeasures), 1'000'000));
    if (targetMilliBpm >= startMilliBpm)
        return static_cast<std::uint64_t>(
            std::min(targetMilliBpm, startMilliBpm + steps * stepMilliBpm));
    return static_cast<std::uint64_t>(
        std::max(targetMilliBpm, startMilliBpm - steps * stepMilliBpm));
}

// The level of a click of a normalised pattern: of pulse `pulse` of `measure` (count-in
// included) itself, or of a click between it and the next.
ClickLevel levelOf(
    const ClickPattern &pattern, std::uint64_t measure, std::size_t pulse, bool isPulse)
{
    const auto countIn = static_cast<std::uint64_t>(pattern.countInMeasures);
    if (measure < countIn)
        return pulse == 0 ? ClickLevel::Accent : ClickLevel::Normal;
    const std::uint64_t played = measure - countIn;
    const auto cycle
        = static_cast<std::uint64_t>(pattern.gapPlayMeasures + pattern.gapMuteMeasures);
    const bool muted = pattern.gapPlayMeasures > 0 && pattern.gapMuteMeasures > 0
        && played % cycle >= static_cast<std::uint64_t>(pattern.gapPlayMeasures);
    if (muted)
        return ClickLevel::Silent;
    return isPulse ? pattern.levels[pulse] : pattern.subdivisionLevel;
}

} // namespace

BeatPeriod BeatPeriodFromMilliseconds(std::uint32_t periodMilliseconds, int sampleRate)
{
    return { static_cast<std::uint64_t>(std::max<std::uint32_t>(1, periodMilliseconds))
            * static_cast<std::uint64_t>(std::max(1, sampleRate)),
        1000 };
}

BeatPeriod BeatPeriodFromBpm(double bpm, int sampleRate)
{
    return periodOfMilliBpm(milliBpm(bpm), std::max(1, sampleRate));
}

ClickSchedule::ClickSchedule(const ClickPattern &pattern, BeatPeriod period, int sampleRate,
    std::uint64_t firstFrame, SchedulePosition from)
    : m_pattern(NormalizedPattern(pattern))
    , m_basePeriod(period)
    , m_rate(std::max(1, sampleRate))
    , m_clicksPerPulse(ClicksPerPulse(m_pattern.subdivision))
{
    if (m_basePeriod.numerator == 0 || m_basePeriod.denominator == 0)
        m_basePeriod = BeatPeriodFromMilliseconds(500, m_rate);
    m_measure = from.measure;
    m_pulse = std::clamp(from.pulse, 0, m_pattern.beats - 1);
    m_stretchFrame = firstFrame;
    m_stretchPeriod = periodOfMeasure(m_measure);
    m_next = compute();
}

BeatPeriod ClickSchedule::periodOfMeasure(std::uint64_t measure) const
{
    const TempoTrainer &trainer = m_pattern.trainer;
    if (trainer.mode == TrainerMode::Off)
        return m_basePeriod;
    const auto countIn = static_cast<std::uint64_t>(m_pattern.countInMeasures);
    const std::uint64_t played = measure < countIn ? 0 : measure - countIn;
    return periodOfMilliBpm(trainerMilliBpm(trainer, played), m_rate);
}

ScheduledClick ClickSchedule::next()
{
    const ScheduledClick click = m_next;
    m_next = compute();
    return click;
}

std::uint64_t ClickSchedule::frameOfStep(std::uint64_t step) const
{
    // The position in hundredths of a grid step: straight steps are 100 apart, a swung pair
    // puts its second step at 2 x swing hundredths after the first.
    const bool swung
        = (m_clicksPerPulse == 2 || m_clicksPerPulse == 4) && m_pattern.swingPercent != 50;
    const Wide hundredths = swung
        ? Wide(step / 2) * 200 + Wide(step % 2) * 2 * static_cast<unsigned>(m_pattern.swingPercent)
        : Wide(step) * 100;
    // One grid step is a quarter's period x 4 / note value / clicks per pulse.
    const Wide numerator = hundredths * m_stretchPeriod.numerator * 4;
    const Wide denominator = Wide(m_stretchPeriod.denominator)
        * static_cast<unsigned>(m_pattern.noteValue) * static_cast<unsigned>(m_clicksPerPulse)
        * 100;
    return m_stretchFrame
        + static_cast<std::uint64_t>((2 * numerator + denominator) / (2 * denominator));
}

ClickLevel PulseLevel(const ClickPattern &pattern, std::uint64_t pulseNumber)
{
    const ClickPattern normal = NormalizedPattern(pattern);
    const auto beats = static_cast<std::uint64_t>(normal.beats);
    const std::uint64_t measure = pulseNumber / beats;
    const auto pulse = static_cast<std::size_t>(pulseNumber % beats);
    return levelOf(normal, measure, pulse, true);
}

ClickLevel PulseLevelAt(const ClickPattern &pattern, SchedulePosition position)
{
    const ClickPattern normal = NormalizedPattern(pattern);
    const auto pulse = static_cast<std::size_t>(std::clamp(position.pulse, 0, normal.beats - 1));
    return levelOf(normal, position.measure, pulse, true);
}

ScheduledClick ClickSchedule::compute()
{
    const auto countIn = static_cast<std::uint64_t>(m_pattern.countInMeasures);
    for (;;) {
        if (m_pulse == 0 && m_sub == 0) {
            const BeatPeriod period = periodOfMeasure(m_measure);
            if (!sameLength(period, m_stretchPeriod)) {
                // A new tempo starts on the first frame of this measure, as the old one
                // places it.
                m_stretchFrame = frameOfStep(m_stretchStep);
                m_stretchStep = 0;
                m_stretchPeriod = period;
            }
        }
        ScheduledClick click;
        click.frame = frameOfStep(m_stretchStep);
        click.measure = m_measure;
        click.pulseIndex = m_pulse;
        click.subIndex = m_sub;
        click.pulse = m_sub == 0;
        click.countIn = m_measure < countIn;
        const bool emit = !click.countIn || click.pulse;
        click.level = levelOf(m_pattern, m_measure, static_cast<std::size_t>(m_pulse), click.pulse);

        ++m_stretchStep;
        if (++m_sub == m_clicksPerPulse) {
            m_sub = 0;
            if (++m_pulse == m_pattern.beats) {
                m_pulse = 0;
                ++m_measure;
            }
        }
        if (emit)
            return click;
    }
}

} // namespace metrilo
