// SPDX-License-Identifier: MIT
#include "core/clicktrack.h"

#include <algorithm>

namespace metrilo {

// Turns the clicks of a ClickSchedule into blocks of samples. render() moves each click due before
// the block's end from the schedule into m_begun, then mixes that list from waves built ahead, one
// per level. The schedule only runs forward, so a rewrite of frames already written relies on
// m_begun: rewind() and dropFrom() edit the list, and start() replaces the schedule.
// ClickTrackFrames() walks a schedule of its own to find a length.
ClickTrack::ClickTrack(int sampleRate, ClickVoice voice)
    : m_rate(std::max(1, sampleRate))
    , m_voice(voice)
{
    makeWaves();
}

void ClickTrack::makeWaves()
{
    for (const ClickLevel level :
        { ClickLevel::Accent, ClickLevel::Normal, ClickLevel::Soft, ClickLevel::Silent })
        m_waves[static_cast<std::size_t>(level)] = ClickWave(m_voice, level, m_rate);
}

void ClickTrack::setVoice(ClickVoice voice)
{
    if (voice == m_voice)
        return;
    m_voice = voice;
    // A click still ringing goes on in the new voice: each is read within its own length.
    makeWaves();
}

void ClickTrack::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
}

const std::vector<float> &ClickTrack::wave(ClickLevel level) const
{
    return m_waves[static_cast<std::size_t>(level)];
}

void ClickTrack::start(
    std::uint64_t firstFrame, const ClickPattern &pattern, BeatPeriod period, SchedulePosition from)
{
    m_schedule.emplace(pattern, period, m_rate, firstFrame, from);
    m_stopped = false;
    // Old clicks before firstFrame stay and ring into the new run; later ones would sound on top
    // of its clicks.
    dropFrom(firstFrame);
}

void ClickTrack::dropFrom(std::uint64_t frame)
{
    std::erase_if(m_begun, [frame](const Begun &click) { return click.frame >= frame; });
}

std::optional<std::uint64_t> ClickTrack::lastClickBefore(std::uint64_t frame) const
{
    // Silent clicks never enter m_begun, so they are not found here; clicks begun inaudible are.
    std::optional<std::uint64_t> last;
    for (const Begun &click : m_begun) {
        if (click.frame < frame && (!last || click.frame > *last))
            last = click.frame;
    }
    return last;
}

void ClickTrack::rewind(std::uint64_t position)
{
    // These clicks have already left the schedule, so the next render() mixes them again from
    // m_begun.
    for (Begun &click : m_begun) {
        if (click.frame >= position)
            click.audible = m_audible;
    }
}

void ClickTrack::stop()
{
    m_stopped = true;
}

void ClickTrack::render(float *out, std::uint64_t position, std::size_t frames)
{
    std::fill(out, out + frames, 0.0f);
    const std::uint64_t endFrame = position + frames;
    if (m_schedule && !m_stopped) {
        while (m_schedule->peek().frame < endFrame) {
            const ScheduledClick click = m_schedule->next();
            // Heard or not is decided as the click begins: a begun click is never cut off.
            if (!wave(click.level).empty() && click.frame + wave(click.level).size() > position)
                m_begun.push_back({ click.frame, click.level, m_audible });
        }
    }
    const auto gain = static_cast<float>(m_volume);
    for (const Begun &click : m_begun) {
        if (!click.audible)
            continue;
        const std::vector<float> &samples = wave(click.level);
        // Only the overlap of click and block is mixed: a click at frame 100, heard in a block
        // from 512 to 1023, gives its samples from 412 on. After a rewind a kept click may start
        // past endFrame; the loop then does not run.
        const std::uint64_t from = std::max(click.frame, position);
        const std::uint64_t to = std::min<std::uint64_t>(click.frame + samples.size(), endFrame);
        for (std::uint64_t f = from; f < to; ++f) {
            float &sample = out[f - position];
            sample = std::clamp(sample + gain * samples[f - click.frame], -1.0f, 1.0f);
        }
    }
    // Kept while it sounds, and while a rewind may still reach where it sounded.
    std::erase_if(m_begun, [this, endFrame](const Begun &click) {
        // With 1440 samples and a reach of 4800 frames, a click at frame 0 goes once endFrame
        // reaches 6240.
        return click.frame + wave(click.level).size() + m_rewindFrames <= endFrame;
    });
}

std::uint64_t ClickTrackFrames(
    const ClickPattern &pattern, BeatPeriod period, int sampleRate, int measures)
{
    ClickSchedule schedule(pattern, period, sampleRate, 0);
    const auto endMeasure = static_cast<std::uint64_t>(schedule.pattern().countInMeasures)
        + static_cast<std::uint64_t>(std::max(1, measures));
    // Every measure's first pulse is in the schedule, silent or not.
    for (;;) {
        // One count-in measure and four measures give endMeasure 5, whose first pulse falls where
        // measure 4 ends.
        const ScheduledClick click = schedule.next();
        if (click.measure == endMeasure)
            return click.frame;
    }
}

} // namespace metrilo
