// SPDX-License-Identifier: MIT
#include "core/clickvoices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace metrilo {

namespace {

// Synthesises the metronome's clicks. ClickWave() takes a voice's numbers from shapeOf(), sums two
// decaying partials and, for some voices, noise, then fades the end and scales the whole to the
// level's gain. It keeps no state between calls, so equal arguments give equal samples.
struct VoiceShape
{
    double lengthSeconds;
    double decaySeconds; // time constant of the exponential decay
    double pitchHz; // of the normal click; the accent is `accentRatio` higher
    double accentRatio;
    double overtone; // share of the second partial (at 2.76 x, a block's overtone)
    double noise; // share of noise
};

VoiceShape shapeOf(ClickVoice voice)
{
    switch (voice) {
    case ClickVoice::WoodBlock:
        return { 0.030, 0.0070, 1050, 1.5, 0.35, 0.0 };
    case ClickVoice::Beep:
        return { 0.035, 0.0200, 880, 2.0, 0.0, 0.0 };
    case ClickVoice::Rim:
        return { 0.020, 0.0035, 1700, 1.5, 0.25, 0.25 };
    case ClickVoice::Soft:
        return { 0.040, 0.0110, 520, 1.5, 0.15, 0.0 };
    }
    return shapeOf(ClickVoice::WoodBlock);
}

} // namespace

std::string_view ClickVoiceName(ClickVoice voice)
{
    switch (voice) {
    case ClickVoice::WoodBlock:
        return "Wood block";
    case ClickVoice::Beep:
        return "Beep (high/low)";
    case ClickVoice::Rim:
        return "Rim click";
    case ClickVoice::Soft:
        return "Soft (headphones)";
    }
    // The same fallback as in shapeOf(), so name and sound agree for a value outside the
    // enumerators.
    return "Wood block";
}

double ClickLevelGain(ClickLevel level)
{
    switch (level) {
    case ClickLevel::Accent:
        return 1.0;
    case ClickLevel::Normal:
        return 0.6;
    case ClickLevel::Soft:
        return 0.35;
    case ClickLevel::Silent:
        return 0.0;
    }
    return 0.0;
}

std::vector<float> ClickWave(ClickVoice voice, ClickLevel level, int sampleRate)
{
    if (level == ClickLevel::Silent || sampleRate <= 0)
        return {};
    const VoiceShape shape = shapeOf(voice);
    const double rate = sampleRate;
    // At least two frames, since the fade brings the last one to zero: a single frame would be
    // silent.
    const auto frames = std::max<std::size_t>(
        2, static_cast<std::size_t>(std::lround(shape.lengthSeconds * rate)));
    // Only the accent changes pitch, 1050 to 1575 Hz for the wood block; a soft click differs from
    // a normal one in gain alone.
    const double pitchHz = shape.pitchHz * (level == ClickLevel::Accent ? shape.accentRatio : 1.0);
    const double fadeFrames = std::max(1.0, 0.003 * rate); // the last 3 ms fade out
    std::vector<double> wave(frames);
    std::uint32_t seed = 0x9E3779B9u; // fixed: every load makes the same click
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t_s = static_cast<double>(i) / rate;
        // Cosines start at their crest: the first frame is the click's loudest.
        double v = std::cos(2 * std::numbers::pi * pitchHz * t_s)
            + shape.overtone * std::cos(2 * std::numbers::pi * 2.76 * pitchHz * t_s);
        if (shape.noise > 0) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed, scaled to [-1, 1). Frame 0 takes 1.0 instead, so the
            // noise peaks together with the cosines.
            const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            v = (1 - shape.noise) * v + shape.noise * (i == 0 ? 1.0 : white) * 1.5;
        }
        v *= std::exp(-t_s / shape.decaySeconds);
        const double left = static_cast<double>(frames - 1 - i);
        // The decay alone does not reach zero: a beep still has about 17% of its envelope after 35
        // ms, and a cut there would be heard as a second click.
        v *= std::min(1.0, left / fadeFrames);
        wave[i] = v;
        peak = std::max(peak, std::abs(v));
    }
    // Dividing by the peak makes loudness independent of the voice's mix: an accent peaks at 0.98,
    // a normal click at 0.588.
    const double gain = ClickLevelGain(level) * 0.98 / std::max(peak, 1e-9);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(wave[i] * gain);
    return out;
}

} // namespace metrilo
