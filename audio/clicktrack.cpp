// SPDX-License-Identifier: MIT
#include "audio/clicktrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPlainGain = 0.7;
constexpr double kAccentGain = 1.0;
// The accent sounds a fifth higher than the plain click.
constexpr double kAccentPitch = 1.5;

} // namespace

ClickTrack::ClickTrack(int sampleRate)
    : m_rate(std::max(1, sampleRate))
    , m_plain(clickWave(m_rate, false))
    , m_accent(clickWave(m_rate, true))
{
}

// A bright tone burst with a sharp attack and an exponential decay: short enough to mark the
// beat exactly, with no tail to blur the next one.
std::vector<float> ClickTrack::clickWave(int sampleRate, bool accent)
{
    const int frames = std::max(1, sampleRate * kClickMilliseconds / 1000);
    const double tau = 0.0012 * sampleRate; // decay time constant in frames
    const double pitch = accent ? kAccentPitch : 1.0;
    const double gain = accent ? kAccentGain : kPlainGain;
    std::vector<float> wave(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double tone = 0.6 * std::sin(2 * std::numbers::pi * 2200.0 * pitch * t)
            + 0.4 * std::sin(2 * std::numbers::pi * 3500.0 * pitch * t);
        // The last frames fade to zero so the click ends without a step.
        const double fade = std::min(1.0, static_cast<double>(frames - i) / (frames / 8.0 + 1));
        wave[static_cast<size_t>(i)] = static_cast<float>(gain * tone * std::exp(-i / tau) * fade);
    }
    // A first sample at full swing gives the attack its edge (and a recording its onset).
    wave[0] = static_cast<float>(gain * 0.98);
    return wave;
}

void ClickTrack::start(
    std::uint64_t firstFrame, std::uint32_t periodMilliseconds, int beatsPerMeasure)
{
    m_running = true;
    m_first = firstFrame;
    m_period = std::max<std::uint32_t>(1, periodMilliseconds);
    m_measure = std::max(0, beatsPerMeasure);
    m_oldest = 0;
    m_decided = 0;
    m_stopFrame = UINT64_MAX;
}

void ClickTrack::stop()
{
    // Clicks already begun (below m_decided) play out; the rest never start.
    if (m_running)
        m_stopFrame = m_decided > 0 ? clickFrame(m_decided - 1) + 1 : m_first;
}

std::uint64_t ClickTrack::clickFrame(std::uint64_t k) const
{
    // k x P is the time in milliseconds: exact in 64 bits for any run shorter than millennia.
    return m_first + (k * m_period * static_cast<std::uint64_t>(m_rate) + 500) / 1000;
}

bool ClickTrack::isAccent(std::uint64_t k) const
{
    return m_measure > 0 && k % static_cast<std::uint64_t>(m_measure) == 0;
}

void ClickTrack::render(float *out, std::uint64_t position, std::size_t frames)
{
    std::fill(out, out + frames, 0.0f);
    if (!m_running)
        return;
    const std::uint64_t end = position + frames;
    const std::uint64_t length = m_plain.size();
    // Clicks that ended before this block are done with.
    while (clickFrame(m_oldest) + length <= position && m_oldest < m_decided)
        ++m_oldest;
    for (std::uint64_t k = m_oldest;; ++k) {
        const std::uint64_t start = clickFrame(k);
        if (start >= end || start >= m_stopFrame)
            break;
        if (k >= m_decided) {
            // Clicks passed over whole by a jump forward count as decided and silent.
            while (m_decided < k)
                m_heard[m_decided++ % kDecisions] = false;
            m_heard[k % kDecisions] = m_audible && start + length > position;
            m_decided = k + 1;
        }
        if (!m_heard[k % kDecisions] || start + length <= position)
            continue;
        const std::vector<float> &wave = isAccent(k) ? m_accent : m_plain;
        const std::uint64_t from = std::max(start, position);
        const std::uint64_t to = std::min(start + length, end);
        for (std::uint64_t f = from; f < to; ++f) {
            float &sample = out[f - position];
            sample = std::clamp(sample + wave[f - start], -1.0f, 1.0f);
        }
    }
}
