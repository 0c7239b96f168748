// SPDX-License-Identifier: MIT
// The beat counter (taps, the adjust arrows, the manual entry) and the metronome.
#include "ui/main.h"

#include "metronome/metronomeengine.h"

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

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

// How long the lamp shows a beat, and an accented one.
constexpr int kFlashMilliseconds = 100;
constexpr int kAccentFlashMilliseconds = 200;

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
    MetronomeEngine::Request request;
    request.tempoBpm = tempoBpm;
    request.pattern = isLinkSynced() ? sessionPattern() : metronomePattern();
    request.voice = m_metronomeSettings.voice;
    request.volumePercent = m_metronomeSettings.volumePercent;
    request.audible = CBClickOnFlash->isChecked();
    request.session = isLinkSynced() ? m_linkSync : nullptr;
    m_metronome->setFollowTempo(m_metronomeSettings.followTempo);
    const MetronomeEngine::Started started = m_metronome->start(request);
    if (started == MetronomeEngine::Started::No)
        return;
    ClickBtn->setText(QStringLiteral("Stop"));
    FMetronomeOn = true;
    AccessibleWidgets::setPressed(ClickBtn, true);
    // A run of its own beats at the press; a synced one on the session's bar line.
    if (started == MetronomeEngine::Started::BeatNow)
        MetronomeClick();
    m_metronome->startBeats();
}

const metrilo::ClickPattern &TForm1::runPattern() const
{
    return m_metronome->runPattern();
}

metrilo::ClickPattern TForm1::metronomePattern() const
{
    if (!m_metronomeSettings.followSong)
        return metrilo::NormalizedPattern(m_metronomeSettings.pattern);
    const double songBeats = metrilo::BeatsPerMeasure(SongBeats->currentIndex());
    const metrilo::ClickPattern song = songPattern();
    if (!metrilo::IsBareSongPattern(song, songBeats, CBAccentFirstBeat->isChecked()))
        return song;
    // Nothing set: the plain beat. A measure of whole quarter beats (4/4 to 1/4) is counted;
    // eighths leave all alike.
    int accentMeasure = 0;
    if (CBAccentFirstBeat->isChecked() && songBeats >= 1
        && songBeats == static_cast<int>(songBeats))
        accentMeasure = static_cast<int>(songBeats);
    return metrilo::PlainBeatPattern(accentMeasure);
}

metrilo::ClickPattern TForm1::songPattern() const
{
    return metrilo::SongPattern(m_metronomeSettings,
        metrilo::BeatsPerMeasure(SongBeats->currentIndex()), CBAccentFirstBeat->isChecked());
}

void TForm1::setMetronomeSettings(const metrilo::MetronomeSettings &settings)
{
    m_metronomeSettings = settings;
    m_metronomeSettings.pattern = metrilo::NormalizedPattern(settings.pattern);
    m_metronomeSettings.volumePercent
        = std::clamp(settings.volumePercent, 0, metrilo::kMaxVolumePercent);
    m_metronome->setFollowTempo(m_metronomeSettings.followTempo);
    FollowTempo1->setChecked(m_metronomeSettings.followTempo);
    // A run in progress takes the new pattern at its next bar line, the voice and volume
    // from its next click.
    m_metronome->setVoice(m_metronomeSettings.voice, m_metronomeSettings.volumePercent);
    if (FMetronomeOn)
        m_metronome->setPattern(isLinkSynced() ? sessionPattern() : metronomePattern());
}

void TForm1::StopMetronome()
{
    ClickBtn->setText(QStringLiteral("Click"));
    FMetronomeOn = false;
    AccessibleWidgets::setPressed(ClickBtn, false);
    // The lamp and its timer are left alone: a lit lamp goes dark when its time has run.
    m_metronome->stop();
}

void TForm1::MetronomeClick()
{
    HandlerGuard::run([&] {
        // Beat k of the run is the timer's tick k; the press's own beat is beat 0.
        const quint64 beat = Timer1->enabled() ? Timer1->tickNumber() : 0;
        const metrilo::ClickLevel level
            = FMetronomeOn ? m_metronome->levelOfBeat(beat) : metrilo::ClickLevel::Normal;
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
        // The trainer's next step shows with its first beat.
        updatePlayingTempo();
    });
}

void TForm1::updatePlayingTempo()
{
    const bool other = FMetronomeOn && !m_metronome->playsTempo(BeatCount->value());
    const QString text = other
        ? QStringLiteral("playing %1").arg(m_metronome->playingBpm(), 0, 'f', 1)
        : QString();
    if (text != PlayingTempo->text()) {
        PlayingTempo->setText(text);
        PlayingTempo->setAccessibleName(text);
        QAccessibleEvent event(PlayingTempo, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    PlayingTempo->setVisible(other);
}

void TForm1::Timer2Timer()
{
    HandlerGuard::run([&] {
        Timer2->stop();
        LED1->setLit(false);
    });
}
