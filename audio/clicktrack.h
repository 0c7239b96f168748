// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The metronome's sound as a sample stream: silence with a click at every beat, the beats
// placed by frame count. Click k of a run starts at frame
//     F0 + round(k x P x rate / 1000)
// where F0 is the run's first frame and P the period in whole milliseconds, so no rounding
// error adds up from click to click. Free of any audio library: the output module feeds the
// stream from its own thread through render().
//
// Not thread-safe: the owner serialises render() with the setters (the output module holds
// its main loop's lock for both).
class ClickTrack
{
public:
    // Length of one click in milliseconds.
    static constexpr int kClickMilliseconds = 6;

    // Mono, float samples in [-1, 1], at `sampleRate` frames per second (> 0).
    explicit ClickTrack(int sampleRate);

    int sampleRate() const { return m_rate; }

    // One click, a short, sharply decaying tone burst: the plain one, or the higher and louder
    // one that marks the first beat of a measure.
    static std::vector<float> clickWave(int sampleRate, bool accent);

    // Starts a run: click 0 at `firstFrame`, then one every `periodMilliseconds` (>= 1); when
    // `beatsPerMeasure` is above 0, clicks 0, n, 2n, ... are accented. Replaces a running one.
    void start(std::uint64_t firstFrame, std::uint32_t periodMilliseconds, int beatsPerMeasure);
    // Ends the run: no further click starts (one already sounding plays to its end).
    void stop();
    bool isRunning() const { return m_running; }

    // Whether clicks that start from now on are heard (default true); the grid runs on either way.
    void setAudible(bool audible) { m_audible = audible; }
    bool isAudible() const { return m_audible; }

    // The frame at which click k of the current run starts.
    std::uint64_t clickFrame(std::uint64_t k) const;
    // Whether click k of the current run is accented.
    bool isAccent(std::uint64_t k) const;

    // Writes `frames` samples from stream frame `position` on. Positions only grow from call to
    // call; a jump forward (frames the server played as silence) keeps every later click on
    // its frame.
    void render(float *out, std::uint64_t position, std::size_t frames);

private:
    // Whether click k was heard, decided when its first frame is rendered: a click that has
    // begun is never cut off. Indexed k % size; more clicks never overlap.
    static constexpr std::size_t kDecisions = 16;

    int m_rate;
    std::vector<float> m_plain;
    std::vector<float> m_accent;
    bool m_running = false;
    bool m_audible = true;
    std::uint64_t m_first = 0;
    std::uint32_t m_period = 0;
    int m_measure = 0;
    std::uint64_t m_oldest = 0; // lowest click that may still sound
    std::uint64_t m_decided = 0; // clicks below this have their decision
    std::array<bool, kDecisions> m_heard {};
    std::uint64_t m_stopFrame = UINT64_MAX; // no click starts at or after it
};
