// SPDX-License-Identifier: MIT
// The metronome's settings dialog and the click-track export of the window.
#include "ui/main.h"

#include "platform/clicksound.h"
#include "platform/handlerguard.h"
#include "ui/metronomedialog.h"

#include <QAction>

void TForm1::setClickOnFlash(bool audible)
{
    CBClickOnFlash->setChecked(audible);
    // The running output places the clicks itself: it hears the change from the next one.
    if (FMetronomeOn)
        clickSound()->setAudible(audible);
}

void TForm1::MetronomeSettings1Click()
{
    HandlerGuard::run([&] {
        if (auto *open = findChild<MetronomeDialog *>(); open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
        const metrilo::MetronomeSettings before = m_metronomeSettings;
        const bool audibleBefore = CBClickOnFlash->isChecked();
        MetronomeDialog::Hooks hooks;
        // Play runs the window's own metronome with what the dialog shows.
        hooks.play = [this](const metrilo::MetronomeSettings &settings, bool audible) {
            HandlerGuard::run([&] {
                setMetronomeSettings(settings);
                setClickOnFlash(audible);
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
        auto *dialog = new MetronomeDialog(before, audibleBefore, hooks, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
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
