// SPDX-License-Identifier: MIT
// The metronome's settings dialog and the click-track export of the window.
#include "ui/main.h"

#include "metronome/metronomeengine.h"

#include "core/clicktrack.h"
#include "core/metronomerule.h"
#include "core/tables.h"
#include "platform/clicksound.h"
#include "platform/handlerguard.h"
#include "platform/tleddisplay.h"
#include "platform/trackwriterclient.h"
#include "platform/tvalidatoredit.h"
#include "ui/metronomedialog.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QProgressDialog>

// Tries metronome settings out on the running metronome and writes the same click pattern to a
// sound file. The dialog works on the window through hooks that take effect at once, so the
// settings found on opening are kept and put back unless the dialog is accepted. The export takes
// its pattern, voice and volume from the window's settings and its tempo from the display, then
// renders block by block for a writer that calls back for more. An empty text from it means
// success or a cancel; other text is an error to show.
void TForm1::setClickOnFlash(bool audible)
{
    CBClickOnFlash->setChecked(audible);
    m_metronome->setAudible(audible);
}

void TForm1::MetronomeSettings1Click()
{
    HandlerGuard::run([&] {
        if (auto *open = findChild<MetronomeDialog *>(); open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
        // The dialog is where a run is tried out: the click's output gets ready meanwhile.
        clickSound()->warmUp();
        // Both values are copied before a hook can run: Play overwrites the window's settings, and
        // a cancelled dialog needs these to go back to.
        const metrilo::MetronomeSettings before = m_metronomeSettings;
        const bool audibleBefore = CBClickOnFlash->isChecked();
        MetronomeDialog::Hooks hooks;
        // Play runs the window's own metronome with what the dialog shows.
        hooks.play = [this](const metrilo::MetronomeSettings &settings, bool audible) {
            HandlerGuard::run([&] {
                setMetronomeSettings(settings);
                setClickOnFlash(audible);
                // A metronome already running is stopped first, so each Play begins a new run with
                // the settings just stored.
                if (FMetronomeOn)
                    StopMetronome();
                StartMetronome();
            });
        };
        hooks.stop = [this] {
            HandlerGuard::run([&] {
                if (FMetronomeOn)
                    StopMetronome();
            });
        };
        hooks.playing = [this] { return FMetronomeOn; };
        hooks.songMeasure = [this] {
            return metrilo::SongMeasurePattern(metrilo::BeatsPerMeasure(SongBeats->currentIndex()),
                CBAccentFirstBeat->isChecked());
        };
        hooks.tempo = [this] { return static_cast<double>(BeatCount->value()); };
        hooks.setTempo
            = [this](double bpm) { HandlerGuard::run([&] { BeatCount->setValue(bpm); }); };
        auto *dialog = new MetronomeDialog(before, audibleBefore, hooks, this);
        // Qt defers this deletion to the event loop, so the finished handler below can still read
        // the dialog's controls.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Any result but Accepted restores the old settings. The tempo is missing here because the
        // dialog's own done() settles it before this signal, and a run started by Play is not
        // stopped here.
        connect(
            dialog, &QDialog::finished, this, [this, dialog, before, audibleBefore](int result) {
                HandlerGuard::run([&] {
                    if (result == QDialog::Accepted) {
                        setMetronomeSettings(dialog->settings());
                        setClickOnFlash(dialog->audible());
                    } else {
                        setMetronomeSettings(before);
                        setClickOnFlash(audibleBefore);
                    }
                });
            });
        // Window-modal, without a nested loop: the lamp and the click run on meanwhile.
        dialog->open();
    });
}

QString TForm1::exportClickTrack(const QString &file, int measures)
{
    const std::optional<std::uint32_t> interval = metrilo::MetronomeInterval(BeatCount->value());
    // A zero display, a missing interval and a zero interval all end here, since the beat's length
    // in frames is derived from the interval.
    if (BeatCount->value() == 0 || !interval || *interval == 0)
        return QStringLiteral("The metronome has no tempo: set one on the display first.");
    // The rate of the metronome's own stream, so the file holds the frames it plays.
    constexpr int kRate = 48000;
    metrilo::ClickPattern pattern = metronomePattern();
    if (m_metronomeSettings.followSong) {
        // The plain beat counts no measure of its own: the track's measures are the song's.
        pattern = songPattern();
    }
    // At 120 beats per minute the interval is 500 ms, which is 24000 frames at this rate.
    const metrilo::BeatPeriod period = metrilo::BeatPeriodFromMilliseconds(*interval, kRate);
    const std::uint64_t frames = metrilo::ClickTrackFrames(pattern, period, kRate, measures);
    metrilo::ClickTrack track(kRate, m_metronomeSettings.voice);
    track.setVolume(metrilo::VolumeGain(m_metronomeSettings.volumePercent));
    track.start(0, pattern, period);
    QProgressDialog progress(
        QStringLiteral("Writing the click track..."), QStringLiteral("Cancel"), 0, 1000, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // Counts the frames rendered so far. It starts at 0 like the track, and moves on by each
    // block's size so that blocks join without a gap.
    std::uint64_t done = 0;
    const TrackWriterClient::Result result
        = TrackWriterClient::write(file, kRate, frames, [&](float *out, std::size_t n) {
              track.render(out, done, n);
              done += n;
              // Scaled to the bar's 0 to 1000: 120000 of 480000 frames give 250. As the dialog is
              // modal, setValue also processes events, which is how a press of Cancel gets through
              // during the write.
              progress.setValue(static_cast<int>(done * 1000 / frames));
              return !progress.wasCanceled();
          });
    // Checked before the error, so a cancel shows no message.
    if (result.cancelled)
        return {};
    return result.error;
}

void TForm1::ExportClickTrack1Click()
{
    HandlerGuard::run([&] {
        QFileDialog dialog(this, QStringLiteral("Export click track"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(
            { QStringLiteral("WAV files (*.wav)"), QStringLiteral("FLAC files (*.flac)") });
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        dialog.selectFile(QStringLiteral("click.wav"));
        // The dialog asks before it replaces a file.
        QString file;
        // The detached run surrounds the dialog's nested event loop, or the chooser set in its
        // place.
        HandlerGuard::runDetached([&] {
            if (m_fileChooser) {
                file = m_fileChooser(dialog);
            } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                file = dialog.selectedFiles().constFirst();
            }
        });
        if (file.isEmpty())
            return;
        // As long as the song: its measures (at least one).
        const int measures = std::max(1, readInteger(SongMeasures));
        const QString error = exportClickTrack(file, measures);
        if (!error.isEmpty())
            showErrorBox(QStringLiteral("Fehler"), file + QStringLiteral(": ") + error);
    });
}
