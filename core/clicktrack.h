// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"
#include "core/clickschedule.h"
#include "core/clickvoices.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace metrilo {

// The metronome's sound as a sample stream: silence with the clicks of a schedule
// (ClickSchedule) mixed in at their frames, in the chosen voice and volume. Free of any audio
// library: the output module feeds a stream from its own thread through render(), and the
// click-track export writes the same samples to a file.
//
// Not thread-safe: the owner serialises render() with the setters (the output module holds its
// main loop's lock for both).
class ClickTrack
{
public:
    // Mono, float samples in [-1, 1], at `sampleRate` frames per second (> 0).
    explicit ClickTrack(int sampleRate, ClickVoice voice = ClickVoice::WoodBlock);

    int sampleRate() const { return m_rate; }

    ClickVoice voice() const { return m_voice; }
    // Takes effect at once, for clicks still ringing too.
    void setVoice(ClickVoice voice);

    // Linear gain in [0, 1] applied to every click (default 1: a full-scale accent).
    double volume() const { return m_volume; }
    void setVolume(double volume);

    // The click of a level at full volume, as render() mixes it.
    const std::vector<float> &wave(ClickLevel level) const;

    // Starts a run: the clicks of `pattern` at `period` (per quarter note; the trainer's
    // tempos replace it when on), the first on `firstFrame`. Replaces a running one: its clicks
    // from `firstFrame` on are dropped, even where render() wrote them already, so that a
    // render from there writes the new run over them; its clicks begun before ring out.
    // With `from`, the first click is the pulse at that place of the run (a run picked up after
    // a change).
    void start(std::uint64_t firstFrame, const ClickPattern &pattern, BeatPeriod period,
        SchedulePosition from = {});
    // Drops the clicks from `frame` on that render() wrote already (kept for a rewrite), so that
    // a change can write other clicks over them.
    void dropFrom(std::uint64_t frame);
    // The first frame of the last click begun before `frame` that is still kept, if any.
    std::optional<std::uint64_t> lastClickBefore(std::uint64_t frame) const;
    // The next click the run will begin (none without a run).
    const ScheduledClick *nextClick() const
    {
        return m_schedule && !m_stopped ? &m_schedule->peek() : nullptr;
    }
    // Ends the run: no further click starts (one already sounding plays to its end).
    void stop();
    bool isRunning() const { return m_schedule.has_value() && !m_stopped; }

    // Whether clicks that start from now on are heard (default true); the grid runs on.
    void setAudible(bool audible) { m_audible = audible; }
    bool isAudible() const { return m_audible; }

    // Writes `frames` samples from stream frame `position` on. Positions only grow from call to
    // call, but for a rewrite (rewind(), or a start() behind what was written); a jump forward
    // (frames the server played as silence) keeps every later click on its frame, and clicks
    // wholly passed over are not heard.
    void render(float *out, std::uint64_t position, std::size_t frames);

    // How far behind the end of what render() wrote a rewrite may begin, in frames (default 0:
    // none). The clicks within that reach are kept for it.
    void setRewindFrames(std::uint64_t frames) { m_rewindFrames = frames; }
    // Takes back what render() wrote from `position` on, for a rewrite of frames that are still
    // queued: the next render() may begin there, and the clicks from there on are heard or not
    // as setAudible() says now. `position` lies within the rewind reach of the last render's
    // end; a click further back is not rewritten.
    void rewind(std::uint64_t position);

private:
    // A click taken from the schedule: sounding, or kept for a rewrite.
    struct Begun
    {
        std::uint64_t frame;
        ClickLevel level;
        bool audible; // decided as it begins (or at a rewind)
    };

    void makeWaves();

    int m_rate;
    ClickVoice m_voice;
    double m_volume = 1.0;
    std::array<std::vector<float>, 4> m_waves; // by ClickLevel
    std::optional<ClickSchedule> m_schedule;
    bool m_stopped = false;
    bool m_audible = true;
    std::uint64_t m_rewindFrames = 0;
    std::vector<Begun> m_begun; // still ringing, or within the rewind reach
};

// The length in frames of a click track of `measures` (>= 1) measures of `pattern` at `period`
// and `sampleRate`, its count-in included: the frame on which the measure after the last one
// would begin, so the track holds whole measures.
std::uint64_t ClickTrackFrames(
    const ClickPattern &pattern, BeatPeriod period, int sampleRate, int measures);

} // namespace metrilo
