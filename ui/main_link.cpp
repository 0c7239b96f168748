// SPDX-License-Identifier: MIT
// "Sync with Link": the window in a shared tempo session. The display follows the session's
// tempo and proposes its own; the metronome plays on the session's bars.
#include "ui/main.h"

#include "metronome/metronomeengine.h"

#include "audio/clickoutput.h"
#include "core/clickschedule.h"
#include "core/metronomerule.h"
#include "core/metronomesettings.h"
#include "core/sessiongrid.h"
#include "core/tables.h"
#include "platform/accessiblewidgets.h"
#include "platform/announcer.h"
#include "platform/clicksound.h"
#include "platform/handlerguard.h"
#include "platform/linksync.h"
#include "platform/thirestimer.h"
#include "platform/tleddisplay.h"
#include "ui/tempotoolswindow.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

bool TForm1::isLinkSynced() const
{
    return m_linkSync && m_linkSync->isEnabled();
}

std::optional<double> TForm1::sessionTempo() const
{
    if (!isLinkSynced() || !(m_linkSync->tempo() > 0))
        return std::nullopt;
    return m_linkSync->tempo();
}

QString TForm1::linkStatusText(int peers)
{
    if (peers <= 0)
        return QStringLiteral("Link: no peers");
    if (peers == 1)
        return QStringLiteral("Link: 1 peer");
    return QStringLiteral("Link: %1 peers").arg(peers);
}

double TForm1::sessionQuantum() const
{
    const metrilo::ClickPattern pattern = sessionPattern();
    return metrilo::QuantumOfMeasure(pattern.beats, pattern.noteValue);
}

metrilo::ClickPattern TForm1::sessionPattern() const
{
    metrilo::ClickPattern pattern = metronomePattern();
    if (m_metronomeSettings.followSong) {
        // The plain beat counts no measure of its own, but the session's bar needs one.
        pattern = songPattern();
    }
    // The session keeps the tempo.
    pattern.trainer.mode = metrilo::TrainerMode::Off;
    return pattern;
}

void TForm1::SyncWithLink1Click()
{
    HandlerGuard::run([&] { setLinkSynced(!SyncWithLink1->isChecked()); });
}

void TForm1::setLinkSynced(bool on)
{
    if (on == isLinkSynced()) {
        SyncWithLink1->setChecked(on);
        return;
    }
    if (on && !m_linkSync) {
        m_linkSync = new LinkSync(this);
        connect(m_linkSync, &LinkSync::tempoChanged, this,
            [this](double bpm) { HandlerGuard::run([&] { linkTempoChanged(bpm); }); });
        connect(m_linkSync, &LinkSync::peersChanged, this,
            [this](int peers) { HandlerGuard::run([&] { linkPeersChanged(peers); }); });
        // What the Tempo tools show for the session follows the stretch direction.
        connect(CBReverse, &QCheckBox::toggled, this, [this] { updateSessionLines(); });
    }
    const double displayed = static_cast<double>(BeatCount->value());
    if (on && !m_linkSync->setEnabled(true, displayed)) {
        SyncWithLink1->setChecked(false);
        throw std::runtime_error(
            ("Sync with Link is not available: " + m_linkSync->errorString()).toStdString());
    }
    if (!on)
        m_linkSync->setEnabled(false, 0);
    SyncWithLink1->setChecked(on);
    LinkStatus->setVisible(on);
    linkPeersChanged(on ? m_linkSync->peers() : 0);
    if (on && displayed > 0) {
        // A new session of our own starts at our tempo; a session found later keeps its own.
        m_linkSync->proposeTempo(displayed);
    }
    if (on && m_linkSync->tempo() > 0)
        linkTempoChanged(m_linkSync->tempo());
    // A running metronome goes onto the session's grid, or back to its own beat.
    if (FMetronomeOn && on != m_metronome->isSynced()) {
        StopMetronome();
        StartMetronome();
    }
    updateSessionLines();
    Announcer::sayIn(this, on ? LinkStatus->text() : QStringLiteral("Link off"));
}

void TForm1::linkTempoChanged(double bpm)
{
    if (!isLinkSynced() || !(bpm > 0))
        return;
    if (std::fabs(static_cast<double>(BeatCount->value()) - bpm) > 1e-9) {
        m_applyingSessionTempo = true;
        try {
            BeatCount->setValue(bpm);
        } catch (...) {
            m_applyingSessionTempo = false;
            throw;
        }
        m_applyingSessionTempo = false;
    }
    // A synced run takes the session's new timeline from its next pulse, without a break.
    m_metronome->followSession();
    updateSessionLines();
}

void TForm1::linkPeersChanged(int peers)
{
    const QString text = linkStatusText(peers);
    if (LinkStatus->text() == text)
        return;
    LinkStatus->setText(text);
    QAccessibleEvent event(LinkStatus, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    if (isLinkSynced())
        Announcer::sayIn(this, text);
}

void TForm1::proposeDisplayedTempo()
{
    if (m_applyingSessionTempo || !isLinkSynced())
        return;
    const double bpm = static_cast<double>(BeatCount->value());
    if (bpm > 0)
        m_linkSync->proposeTempo(bpm);
    // The session answers with its new timeline, which a synced run takes at once.
    m_metronome->followSession();
}

void TForm1::updateSessionLines()
{
    if (m_tempoTools)
        m_tempoTools->setSessionTempo(sessionTempo(), m_loopBpm, CBReverse->isChecked());
}
