// SPDX-License-Identifier: MIT
// The beat counter (taps, the adjust arrows, the manual entry) and the metronome.
#include "ui/main.h"

#include "audio/clickoutput.h"
#include "core/clickschedule.h"
#include "core/metronomerule.h"
#include "core/tables.h"
#include "core/tapcounter.h"
#include "platform/accessiblewidgets.h"
#include "platform/announcer.h"
#include "platform/clicksound.h"
#include "platform/handlerguard.h"
#include "platform/systembeep.h"
#include "platform/tfnpnumericedit.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

// How long the lamp shows a beat, and an accented one.
constexpr int kFlashMilliseconds = 100;
constexpr int kAccentFlashMilliseconds = 200;
// The lamp's schedule counts microseconds: a stream of a million frames per second.
constexpr int kMicrosecondsPerSecond = 1'000'000;

} // namespace

// --- Beat counter -------------------------------------------------------------------------

// A press of any button is a tap; Ctrl resets the series.
void TForm1::SpeedButton1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers)
{
    HandlerGuard::run([&] {
        if (modifiers & Qt::ControlModifier)
            resetCounter();
        else
            tapBeat();
    });
}

void TForm1::tapBeat()
{
    using Outcome = metrilo::TapCounter::Outcome;
    BCInput->hide();
    const metrilo::TapCounter::Result result = m_tapCounter.tap(m_tickSource());
    switch (result.outcome) {
    case Outcome::TimedOut:
        BeatCount->setValue(0);
        break;
    case Outcome::Reading:
        BeatCount->setValue(result.reading);
        if (BCAssign->isChecked())
            CalcNoteLength(true);
        break;
    case Outcome::Reset:
    case Outcome::FirstTap:
    case Outcome::Ignored:
        break;
    }
    BeatCount->announceReading();
}

void TForm1::resetCounter()
{
    m_tapCounter.reset();
    BeatCount->setValue(0);
}

// The arrows have moved their position already; the tempo follows them.
void TForm1::UpDown3Click(TUDBtnType button)
{
    HandlerGuard::run([&] {
        const double tempoBpm = static_cast<double>(BeatCount->value());
        BeatCount->setValue(metrilo::AdjustTempo(tempoBpm, button == TUDBtnType::btNext));
    });
}

void TForm1::focusCounterReading()
{
    if (!BCInput->isVisible())
        BeatCount->setFocus(Qt::ShortcutFocusReason);
}

void TForm1::focusMetronomeButton()
{
    ClickBtn->setFocus(Qt::ShortcutFocusReason);
}

void TForm1::nudgeTempo(bool up)
{
    // Through the arrows, so their position (and where they stop) stays as the mouse left it.
    if (up)
        UpDown3->stepUp();
    else
        UpDown3->stepDown();
}

// Ctrl and a button released over the display open the tempo editor over it.
void TForm1::BeatCountMouseUp(Qt::MouseButton, Qt::KeyboardModifiers modifiers)
{
    HandlerGuard::run([&] {
        if (modifiers & Qt::ControlModifier)
            openTempoEntry();
    });
}

void TForm1::openTempoEntry()
{
    guardedWrite([&] { BCInput->setValue(static_cast<double>(BeatCount->value())); });
    BCInput->show();
    BCInput->raise();
    // Focus given by the program selects the whole text.
    BCInput->setFocus(Qt::OtherFocusReason);
}

void TForm1::BCInputKeyPress(QChar &key)
{
    HandlerGuard::run([&] {
        if (key == QChar(27)) {
            key = QChar();
            BeatCount->setFocus(Qt::OtherFocusReason);
            BCInput->hide();
        } else if (key == QChar(13)) {
            key = QChar();
            const double tempoBpm = readDouble(BCInput);
            // The display shows no sign: a negative entry is refused and stays to be mended.
            if (tempoBpm < 0) {
                SystemBeep();
                return;
            }
            BeatCount->setFocus(Qt::OtherFocusReason);
            BeatCount->setValue(tempoBpm);
            BeatCount->announceReading();
            BCInput->hide();
        }
    });
}

// --- Metronome ----------------------------------------------------------------------------

// The left button toggles on its press; other buttons and the keyboard do nothing.
void TForm1::ClickBtnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers)
{
    HandlerGuard::run([&] {
        if (button == Qt::LeftButton)
            toggleMetronome();
    });
}

void TForm1::toggleMetronome()
{
    if (FMetronomeOn)
        StopMetronome();
    else
        StartMetronome();
    Announcer::sayIn(
        this, FMetronomeOn ? QStringLiteral("Metronome on") : QStringLiteral("Metronome off"));
}

void TForm1::StartMetronome()
{
    const metrilo::Extended tempoBpm = BeatCount->value();
    if (tempoBpm == 0)
        return;
    if (isLinkSynced()) {
        startSyncedMetronome();
        return;
    }
    m_syncedRun = false;
    // Checked before anything changes, so a tempo left a hair above zero leaves the
    // metronome stopped with its caption.
    const std::optional<std::uint32_t> intervalMs = metrilo::MetronomeInterval(tempoBpm);
    if (!intervalMs)
        throw std::runtime_error("Ungültige Gleitkommaoperation");
    ClickBtn->setText(QStringLiteral("Stop"));
    Timer1->setInterval(*intervalMs);
    FMetronomeOn = true;
    AccessibleWidgets::setPressed(ClickBtn, true);
    m_runPattern = metronomePattern();
    ClickRun run;
    run.pattern = m_runPattern;
    run.periodMilliseconds = *intervalMs;
    run.voice = m_metronomeSettings.voice;
    run.volume = m_metronomeSettings.volumePercent / 100.0;
    run.audible = CBClickOnFlash->isChecked();
    ClickSound *sound = clickSound();
    sound->prepare();
    // The output connects on its own thread and places its clicks from its first frame on;
    // the lamp starts with the press.
    sound->startBeats(run);
    Timer1->setStartDelay(std::chrono::microseconds(0));
    Timer1->setDeadlineSource(lampDeadlines(m_runPattern, *intervalMs));
    MetronomeClick();
    try {
        Timer1->setEnabled(true);
    } catch (...) {
        // A period the timer refuses beats neither light nor sound.
        sound->release();
        throw;
    }
}

metrilo::ClickPattern TForm1::metronomePattern() const
{
    if (!m_metronomeSettings.followSong)
        return metrilo::NormalizedPattern(m_metronomeSettings.pattern);
    // A measure of whole quarter beats (4/4 to 1/4) is counted; eighths leave all alike.
    int accentMeasure = 0;
    if (CBAccentFirstBeat->isChecked()) {
        const double beats = metrilo::BeatsPerMeasure(SongBeats->currentIndex());
        if (beats >= 1 && beats == static_cast<int>(beats))
            accentMeasure = static_cast<int>(beats);
    }
    return metrilo::PlainBeatPattern(accentMeasure);
}

void TForm1::setMetronomeSettings(const metrilo::MetronomeSettings &settings)
{
    m_metronomeSettings = settings;
    m_metronomeSettings.pattern = metrilo::NormalizedPattern(settings.pattern);
    m_metronomeSettings.volumePercent = std::clamp(settings.volumePercent, 0, 100);
}

std::function<std::chrono::microseconds(quint64)> TForm1::lampDeadlines(
    const metrilo::ClickPattern &pattern, std::uint32_t periodMilliseconds)
{
    // A grid of quarter pulses at one tempo is the timer's own.
    if (metrilo::PulsesFollowTheBeat(pattern))
        return {};
    return pulseDeadlines(
        pattern, metrilo::BeatPeriodFromMilliseconds(periodMilliseconds, kMicrosecondsPerSecond));
}

std::function<std::chrono::microseconds(quint64)> TForm1::pulseDeadlines(
    const metrilo::ClickPattern &pattern, metrilo::BeatPeriod periodMicros)
{
    // The pulses of the same schedule the sound plays, in microseconds: a stream of a
    // million frames per second. The worker asks in rising order, some numbers twice.
    struct Pulses
    {
        metrilo::ClickSchedule schedule;
        quint64 number = 0; // of the pulse in `at`
        std::chrono::microseconds at { 0 };
    };
    auto pulses = std::make_shared<Pulses>(
        Pulses { metrilo::ClickSchedule(pattern, periodMicros, kMicrosecondsPerSecond, 0) });
    pulses->schedule.next(); // pulse 0 is the press's own beat
    return [pulses](quint64 tick) {
        while (pulses->number < tick) {
            metrilo::ScheduledClick click = pulses->schedule.next();
            while (!click.pulse)
                click = pulses->schedule.next();
            ++pulses->number;
            pulses->at = std::chrono::microseconds(static_cast<std::int64_t>(click.frame));
        }
        return pulses->at;
    };
}

void TForm1::StopMetronome()
{
    ClickBtn->setText(QStringLiteral("Click"));
    FMetronomeOn = false;
    m_syncedRun = false;
    if (m_linkRestart)
        m_linkRestart->stop();
    AccessibleWidgets::setPressed(ClickBtn, false);
    Timer1->setEnabled(false);
    // The lamp and its timer are left alone: a lit lamp goes dark when its time has run.
    clickSound()->release();
    // The next start is as quick as the first: a fresh output connects meanwhile, silent.
    if (CBClickOnFlash->isChecked())
        clickSound()->warmUp();
}

void TForm1::MetronomeClick()
{
    HandlerGuard::run([&] {
        // Beat k of the run is the timer's tick k; the press's own beat is beat 0.
        const quint64 beat = Timer1->enabled() ? Timer1->tickNumber() : 0;
        const metrilo::ClickLevel level
            = FMetronomeOn ? metrilo::PulseLevel(m_runPattern, beat) : metrilo::ClickLevel::Normal;
        LED1->setLit(true);
        // The lamp goes dark 100 ms after the beat that started its timer; an accented beat
        // shows twice as long.
        if (!Timer2->isActive()) {
            Timer2->setInterval(level == metrilo::ClickLevel::Accent ? kAccentFlashMilliseconds
                                                                     : kFlashMilliseconds);
            Timer2->start();
        }
        if (CBClickOnFlash->isChecked() && level != metrilo::ClickLevel::Silent)
            clickSound()->click(level == metrilo::ClickLevel::Accent);
    });
}

void TForm1::Timer2Timer()
{
    HandlerGuard::run([&] {
        Timer2->stop();
        LED1->setLit(false);
    });
}
