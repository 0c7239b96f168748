// SPDX-License-Identifier: MIT
#include "loopfixture.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

// Builds drum loops in memory and writes them, or plain silence and noise, to audio files.
// renderLoop walks the measures of a LoopShape and has addHit mix each drum into one mono buffer,
// then scales that buffer and copies it to the channels. The file writers all end in writeAudio,
// which reports failure as false. One Noise generator runs through a whole render, so adding or
// reordering snare or hat hits changes the samples of the later ones.
constexpr double kPi = 3.14159265358979323846;

// A repeatable noise source, so every run makes the same files.
struct Noise
{
    std::uint32_t state = 0x12345678u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly: 0 gives -1, 1 << 23 gives 0, and the largest value
        // stays just below 1.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }
};

enum class Hit { Kick, Snare, Hat };

// Adds one hit at `start` seconds; a tail that passes the loop's end comes back at its start,
// as it does when the loop plays round.
void addHit(
    std::vector<float> &mono, int rate, double start, Hit hit, Noise &noise, double gain = 1)
{
    const auto total = static_cast<long>(mono.size());
    // The start must not be negative and the buffer not empty, since the index below is a
    // remainder by its size.
    const auto first = static_cast<long>(std::lround(start * rate));
    const double length = hit == Hit::Kick ? 0.25 : hit == Hit::Snare ? 0.15 : 0.05;
    const auto count = static_cast<long>(length * rate);
    double phase = 0;
    float previous = 0;
    for (long i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        switch (hit) {
        case Hit::Kick: {
            const double frequency = 50 + 90 * std::exp(-t * 30);
            // The pitch falls from 140 Hz towards 50 Hz, so the phase is summed sample by sample;
            // sin(2 * kPi * frequency * t) would bend the sweep.
            phase += 2 * kPi * frequency / rate;
            v = std::sin(phase) * std::exp(-t * 14);
            break;
        }
        case Hit::Snare:
            v = (0.6 * noise.next() + 0.4 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 25) * 0.7;
            break;
        case Hit::Hat: {
            const float white = noise.next();
            v = (white - previous) * std::exp(-t * 80) * 0.2; // a difference is a high pass
            previous = white;
            break;
        }
        }
        // Adds rather than assigns, so hits that overlap mix. In a loop of 88200 frames, a hit
        // starting at 88000 has its sample 200 land on frame 0.
        mono[static_cast<std::size_t>((first + i) % total)] += static_cast<float>(gain * v);
    }
}

} // namespace

long LoopShape::frames() const
{
    return std::lround(seconds() * sampleRate);
}

std::vector<float> renderLoop(const LoopShape &shape)
{
    std::vector<float> mono(static_cast<std::size_t>(shape.frames()), 0.0f);
    Noise noise;
    const int rate = shape.sampleRate;
    // Counted in the signature's own note: quarters in x/4, eighths in x/8.
    const double pulse = 60.0 / shape.bpm * 4.0 / shape.denominator;
    for (int m = 0; m < shape.measures; ++m) {
        const double measureStart = m * shape.numerator * pulse;
        if (shape.breakbeat && shape.numerator == 4 && shape.denominator == 4) {
            const double sixteenth = pulse / 4;
            for (const int s : { 0, 2, 10, 11 })
                addHit(mono, rate, measureStart + s * sixteenth, Hit::Kick, noise);
            for (const int s : { 4, 12 })
                addHit(mono, rate, measureStart + s * sixteenth, Hit::Snare, noise);
            for (const int s : { 7, 15 })
                addHit(mono, rate, measureStart + s * sixteenth, Hit::Snare, noise, 0.3);
            for (int s = 0; s < 16; s += 2)
                addHit(mono, rate, measureStart + s * sixteenth, Hit::Hat, noise, shape.hatGain);
            continue;
        }
        for (int p = 0; p < shape.numerator; ++p) {
            const double at = measureStart + p * pulse;
            Hit accent = Hit::Snare;
            if (shape.denominator == 8) {
                // Eighths in groups of two and three: 7/8 as 2+2+3, 5/8 as 3+2.
                const bool groupStart = shape.numerator == 7 ? (p == 0 || p == 2 || p == 4)
                    : shape.numerator == 5                   ? (p == 0 || p == 3)
                                                             : p % 3 == 0;
                if (groupStart)
                    addHit(mono, rate, at, p == 0 ? Hit::Kick : Hit::Snare, noise);
                addHit(mono, rate, at, Hit::Hat, noise);
                continue;
            }
            // 4/4 gets kick, snare, kick, snare; 3/4 gets kick, snare, snare.
            if (p == 0 || (shape.numerator == 4 && p == 2))
                accent = Hit::Kick;
            addHit(mono, rate, at, accent, noise);
            addHit(mono, rate, at, Hit::Hat, noise, shape.hatGain);
            // With a pulse of 0.5 s, a swing of 0.1 puts this hat 0.3 s after the beat instead of
            // 0.25 s.
            addHit(mono, rate, at + pulse * (0.5 + shape.swing), Hit::Hat, noise, shape.hatGain);
        }
    }
    // The peak is known only once every hit is mixed. Scaling it to 0.8 keeps the sum of
    // overlapping hits below full scale, so gains matter only relative to each other; a silent
    // buffer skips the division.
    float peak = 0;
    for (float v : mono)
        peak = std::max(peak, std::fabs(v));
    std::vector<float> out;
    out.reserve(mono.size() * static_cast<std::size_t>(shape.channels));
    for (float v : mono) {
        for (int c = 0; c < shape.channels; ++c)
            out.push_back(peak > 0 ? v / peak * 0.8f : 0.0f);
    }
    return out;
}

bool writeAudio(const std::string &path, const std::vector<float> &samples, int sampleRate,
    int channels, int format)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Counts frames, not samples: 88200 samples in 2 channels are 44100 frames. The channel count
    // must not be 0.
    const auto frames
        = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // The close comes first in the condition, so the file is closed even after a short write.
    return sf_close(file) == 0 && written;
}

bool writeLoop(const std::string &path, const LoopShape &shape)
{
    return writeAudio(path, renderLoop(shape), shape.sampleRate, shape.channels, shape.format);
}

bool writeSilence(const std::string &path, double seconds, int sampleRate)
{
    // The length is cut to whole frames, not rounded as in LoopShape::frames(): 0.5 s at 11025 Hz
    // gives 5512.
    const std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate), 0.0f);
    return writeAudio(path, samples, sampleRate, 1, 0);
}

bool writeWhiteNoise(const std::string &path, double seconds, int sampleRate)
{
    // A new generator for each call, so equal arguments give equal samples.
    Noise noise;
    std::vector<float> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (float &v : samples)
        v = noise.next() * 0.5f;
    return writeAudio(path, samples, sampleRate, 1, 0);
}

std::string makeTemporaryFolder()
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / "metrilo-loops-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the created folder's path. An empty result means failure.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}
