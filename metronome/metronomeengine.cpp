// SPDX-License-Identifier: MIT
#include "metronome/metronomeengine.h"

#include "core/clickschedule.h"
#include "core/metronomerule.h"
#include "platform/clicksound.h"
#include "platform/linksync.h"
#include "platform/thirestimer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The lamp counts microseconds: a stream of a million frames per second.
constexpr int kMicrosPerSecond = 1'000'000;
// How far ahead of now a change may land: the sound's output can rewrite its queue from a
// little after what it is playing, so a pulse this far off is still the sound's to change.
constexpr std::int64_t kChangeLeadMicros = 60'000;
// How often a synced run reads the session's timeline again, besides every change of tempo
// the session reports: the sound places its clicks by it.
constexpr int kSessionPollMilliseconds = 50;
// A timeline read again that puts the beat this many beats elsewhere is handed to the sound.
constexpr double kTimelineMovedBeats = 1e-5;

std::int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void invalidOperation()
{
    throw std::runtime_error("Ungültige Gleitkommaoperation");
}

double bpmOfPeriod(const metrilo::BeatPeriod &micros)
{
    return micros.numerator > 0 ? 60.0 * kMicrosPerSecond * static_cast<double>(micros.denominator)
            / static_cast<double>(micros.numerator)
                                : 0;
}

} // namespace

MetronomeEngine::MetronomeEngine(THiResTimer *beatTimer, QObject *parent)
    : QObject(parent)
    , m_beatTimer(beatTimer)
    , m_lamp(std::make_shared<Lamp>())
{
}

MetronomeEngine::~MetronomeEngine()
{
    releaseSound();
}

void MetronomeEngine::setClickSound(std::unique_ptr<ClickSound> sound)
{
    if (m_sound && m_running)
        m_sound->release();
    m_sound = std::move(sound);
    if (m_sound && m_running)
        m_sound->prepare();
}

ClickSound *MetronomeEngine::clickSound()
{
    // Made on first use: nothing before the first frame touches the audio system.
    if (!m_sound)
        m_sound = std::make_unique<ClickSound>();
    return m_sound.get();
}

MetronomeEngine::Started MetronomeEngine::start(const Request &request)
{
    m_audible = request.audible;
    if (request.session && request.session->isEnabled())
        return startSynced(request);
    return startPlain(request);
}

MetronomeEngine::Started MetronomeEngine::startPlain(const Request &request)
{
    // Checked before anything changes, so a tempo left a hair above zero leaves the metronome
    // stopped.
    const std::optional<std::uint32_t> intervalMs = metrilo::MetronomeInterval(request.tempoBpm);
    if (!intervalMs)
        invalidOperation();
    ClickRun run;
    run.pattern = metrilo::NormalizedPattern(request.pattern);
    run.periodMilliseconds = *intervalMs;
    run.voice = request.voice;
    run.volume = metrilo::VolumeGain(request.volumePercent);
    run.audible = request.audible;
    m_run = run;
    m_synced = false;
    m_session = nullptr;
    m_running = true;
    m_playingBpm = static_cast<double>(request.tempoBpm);
    ClickSound *sound = clickSound();
    sound->prepare();
    // The output connects on its own thread and places its clicks from its first frame on;
    // the lamp starts with the press.
    sound->startBeats(run);
    m_beatTimer->setInterval(*intervalMs);
    m_beatTimer->setStartDelay(std::chrono::microseconds(0));
    setLampGrid(
        { run.pattern, metrilo::BeatPeriodFromMilliseconds(*intervalMs, kMicrosPerSecond), 0, {} },
        nowMicros());
    emit playingChanged();
    return Started::BeatNow;
}

MetronomeEngine::Started MetronomeEngine::startSynced(const Request &request)
{
    LinkSync *session = request.session;
    const metrilo::ClickPattern pattern = metrilo::NormalizedPattern(request.pattern);
    const double quantum = metrilo::QuantumOfMeasure(pattern.beats, pattern.noteValue);
    const std::int64_t earliest = LinkSync::nowMicros() + kLinkLeadMicros;
    // Alone in the session, its bar starts with us; with others, ours starts on theirs.
    session->requestBarAt(earliest, quantum);
    const std::optional<metrilo::SessionTimeline> timeline = session->timeline(quantum);
    if (!timeline || timeline->microsPerBeat <= 0)
        return Started::No;
    const metrilo::GridPoint bar = metrilo::NextBar(*timeline, earliest, quantum);
    const double bpm = metrilo::SessionTempo(timeline->microsPerBeat);
    const std::optional<std::uint32_t> intervalMs = metrilo::MetronomeInterval(bpm);
    if (!intervalMs || *intervalMs == 0)
        invalidOperation();
    ClickRun run;
    run.pattern = pattern;
    run.periodMilliseconds = *intervalMs;
    run.bpm = bpm;
    run.firstClickMicros = bar.micros;
    run.voice = request.voice;
    run.volume = metrilo::VolumeGain(request.volumePercent);
    run.audible = request.audible;
    run.session = true;
    run.timeline = *timeline;
    run.quantum = quantum;
    m_run = run;
    m_synced = true;
    m_session = session;
    m_running = true;
    m_playingBpm = bpm;
    m_firstBar = std::floor((bar.beat + 1e-6) / quantum);
    ClickSound *sound = clickSound();
    sound->prepare();
    sound->startBeats(run);
    // The lamp's beats on the same grid: tick 0 on the bar line, each pulse at its exact
    // microsecond.
    m_beatTimer->setInterval(*intervalMs);
    setLampGrid(
        { pattern, metrilo::BeatPeriod { std::uint64_t(timeline->microsPerBeat), 1 }, 0, {} },
        bar.micros);
    m_beatTimer->setStartDelay(
        std::chrono::microseconds(std::max<std::int64_t>(1, bar.micros - LinkSync::nowMicros())));
    if (!m_sessionPoll) {
        m_sessionPoll = new QTimer(this);
        connect(m_sessionPoll, &QTimer::timeout, this, &MetronomeEngine::pollSession);
    }
    m_sessionPoll->start(kSessionPollMilliseconds);
    emit playingChanged();
    return Started::BeatOnTheBar;
}

void MetronomeEngine::setLampGrid(const metrilo::RunSegment &first, std::int64_t originMicros)
{
    {
        std::lock_guard lock(m_lamp->mutex);
        m_lamp->grid.emplace(kMicrosPerSecond, first);
        m_lamp->originMicros = originMicros;
    }
    // The worker asks in rising order, under the lamp's lock, while the window may change the
    // grid.
    m_beatTimer->setDeadlineSource([lamp = m_lamp](quint64 tick) {
        std::lock_guard lock(lamp->mutex);
        return std::chrono::microseconds(static_cast<std::int64_t>(lamp->grid->pulse(tick).frame));
    });
}

void MetronomeEngine::startBeats()
{
    try {
        m_beatTimer->setEnabled(true);
    } catch (...) {
        // A period the timer refuses beats neither light nor sound.
        clickSound()->release();
        throw;
    }
}

void MetronomeEngine::stop()
{
    const bool wasRunning = m_running;
    m_running = false;
    m_synced = false;
    m_session = nullptr;
    m_playingBpm = 0;
    if (m_sessionPoll)
        m_sessionPoll->stop();
    m_beatTimer->setEnabled(false);
    clickSound()->release();
    // The next start is as quick as the first: a fresh output connects meanwhile, silent.
    if (m_audible)
        clickSound()->warmUp();
    if (wasRunning)
        emit playingChanged();
}

void MetronomeEngine::releaseSound()
{
    if (m_sound)
        m_sound->release();
}

std::int64_t MetronomeEngine::sinceOrigin() const
{
    return nowMicros() - m_lamp->originMicros;
}

void MetronomeEngine::setTempo(metrilo::Extended bpm)
{
    if (!m_running || m_synced || !m_followTempo || bpm <= 0)
        return;
    if (m_run.pattern.trainer.mode != metrilo::TrainerMode::Off)
        return; // the trainer sets the tempo, measure by measure
    const std::optional<std::uint32_t> intervalMs = metrilo::MetronomeInterval(bpm);
    if (!intervalMs || *intervalMs == 0 || *intervalMs > THiResTimer::kMaxInterval)
        return;
    if (*intervalMs == m_run.periodMilliseconds)
        return;
    metrilo::SchedulePosition from;
    {
        std::lock_guard lock(m_lamp->mutex);
        const auto earliest = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, sinceOrigin() + kChangeLeadMicros));
        const std::uint64_t tick = m_lamp->grid->change(earliest, m_run.pattern,
            metrilo::BeatPeriodFromMilliseconds(*intervalMs, kMicrosPerSecond));
        from = m_lamp->grid->pulse(tick).position;
    }
    m_run.periodMilliseconds = *intervalMs;
    m_run.changeFrom = from;
    m_playingBpm = static_cast<double>(bpm);
    clickSound()->changeBeats(m_run);
    m_beatTimer->regrid();
    emit playingChanged();
}

void MetronomeEngine::setPattern(const metrilo::ClickPattern &pattern)
{
    const metrilo::ClickPattern normal = metrilo::NormalizedPattern(pattern);
    if (!m_running || normal == m_run.pattern)
        return;
    if (m_synced) {
        // The session's bar is the measure's: a new measure length needs a new bar of the
        // session, which only a new start asks for.
        const double quantum = metrilo::QuantumOfMeasure(normal.beats, normal.noteValue);
        if (quantum != m_run.quantum)
            return;
    }
    metrilo::SchedulePosition from;
    {
        std::lock_guard lock(m_lamp->mutex);
        const auto earliest = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, sinceOrigin() + kChangeLeadMicros));
        const std::uint64_t tick
            = m_lamp->grid->change(earliest, normal, m_lamp->grid->current().period);
        from = m_lamp->grid->pulse(tick).position;
    }
    m_run.pattern = normal;
    m_run.changeFrom = from;
    clickSound()->changeBeats(m_run);
    m_beatTimer->regrid();
    emit playingChanged();
}

void MetronomeEngine::setAudible(bool audible)
{
    m_audible = audible;
    m_run.audible = audible;
    // The running output places the clicks itself: it hears the change from the next one.
    if (m_running)
        clickSound()->setAudible(audible);
    else if (audible)
        clickSound()->warmUp();
}

void MetronomeEngine::setVoice(metrilo::ClickVoice voice, int volumePercent)
{
    const double volume = metrilo::VolumeGain(volumePercent);
    if (voice == m_run.voice && volume == m_run.volume)
        return;
    m_run.voice = voice;
    m_run.volume = volume;
    if (m_running)
        clickSound()->changeBeats(m_run);
}

void MetronomeEngine::followSession()
{
    if (isSynced())
        pollSession();
}

void MetronomeEngine::pollSession()
{
    if (!isSynced() || !m_session || !m_session->isEnabled())
        return;
    const std::optional<metrilo::SessionTimeline> timeline = m_session->timeline(m_run.quantum);
    if (!timeline || timeline->microsPerBeat <= 0)
        return;
    if (timeline->microsPerBeat != m_run.timeline.microsPerBeat) {
        changeSessionTimeline(*timeline);
        return;
    }
    // The same tempo, read again: the sound places its clicks by the latest reading.
    const std::int64_t at = timeline->micros;
    if (std::fabs(metrilo::BeatAtTime(*timeline, at) - metrilo::BeatAtTime(m_run.timeline, at))
        > kTimelineMovedBeats) {
        m_run.timeline = *timeline;
        clickSound()->changeBeats(m_run);
    }
}

void MetronomeEngine::changeSessionTimeline(const metrilo::SessionTimeline &timeline)
{
    const double pulseBeats = 4.0 / std::max(1, m_run.pattern.noteValue);
    {
        std::lock_guard lock(m_lamp->mutex);
        metrilo::PulseGrid &grid = *m_lamp->grid;
        const std::int64_t origin = m_lamp->originMicros;
        const auto earliest = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, sinceOrigin() + kChangeLeadMicros));
        const metrilo::PulsePlace place
            = metrilo::FirstPulseFrom(grid.current(), kMicrosPerSecond, earliest, false);
        const std::uint64_t tick = grid.currentFirstTick() + place.index;
        // No beat twice: the new pulse lies more than half a pulse after the lamp's last one.
        std::int64_t from = origin + static_cast<std::int64_t>(earliest);
        if (tick > 0) {
            const auto last = origin + static_cast<std::int64_t>(grid.pulse(tick - 1).frame);
            from = std::max(from,
                last + static_cast<std::int64_t>(pulseBeats * timeline.microsPerBeat / 2) + 1);
        }
        const metrilo::GridPoint point
            = metrilo::NextPulse(timeline, from, m_run.quantum, pulseBeats);
        const double bar = std::floor((point.beat + 1e-6) / m_run.quantum);
        grid.replaceFrom(tick,
            { m_run.pattern,
                metrilo::BeatPeriod { static_cast<std::uint64_t>(timeline.microsPerBeat), 1 },
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, point.micros - origin)),
                { static_cast<std::uint64_t>(std::max(0.0, bar - m_firstBar)),
                    point.pulseInBar } });
    }
    m_run.timeline = timeline;
    m_run.bpm = metrilo::SessionTempo(timeline.microsPerBeat);
    m_playingBpm = m_run.bpm;
    clickSound()->changeBeats(m_run);
    m_beatTimer->regrid();
    emit playingChanged();
}

double MetronomeEngine::playingBpm() const
{
    if (!m_running)
        return 0;
    if (m_run.pattern.trainer.mode == metrilo::TrainerMode::Off || m_synced)
        return m_playingBpm;
    std::lock_guard lock(m_lamp->mutex);
    const metrilo::PulsePlace place = m_lamp->grid->pulse(m_beatTimer->tickNumber());
    const metrilo::ClickSchedule schedule(m_run.pattern,
        metrilo::BeatPeriodFromMilliseconds(m_run.periodMilliseconds, kMicrosPerSecond),
        kMicrosPerSecond, 0);
    return bpmOfPeriod(schedule.periodOfMeasure(place.position.measure));
}

bool MetronomeEngine::playsTempo(metrilo::Extended displayBpm) const
{
    if (!m_running || m_synced)
        return true;
    if (m_run.pattern.trainer.mode != metrilo::TrainerMode::Off)
        return std::llround(playingBpm() * 10)
            == std::llround(static_cast<double>(displayBpm) * 10);
    return metrilo::MetronomeInterval(displayBpm) == std::optional(m_run.periodMilliseconds);
}

metrilo::ClickLevel MetronomeEngine::levelOfBeat(std::uint64_t tick) const
{
    std::lock_guard lock(m_lamp->mutex);
    if (!m_lamp->grid)
        return metrilo::ClickLevel::Normal;
    return m_lamp->grid->level(tick);
}
