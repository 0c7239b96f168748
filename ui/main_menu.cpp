// SPDX-License-Identifier: MIT
// The context menu: how it adapts to the control it opens on, and its commands.
#include "ui/main.h"

#include "about/aboutdlg.h"
#include "platform/handlerguard.h"
#include "platform/tfnpnumericedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

void TForm1::openPopupMenu(QWidget *component, const QPoint &globalPos)
{
    m_popupComponent = component;
    PopupMenu2Popup();
    PopupMenu2->popup(globalPos);
}

void TForm1::PopupMenu2Popup()
{
    HandlerGuard::run([&] {
        QWidget *component = m_popupComponent;
        auto *numeric = qobject_cast<TFnpNumericEdit *>(component);
        auto *edit = qobject_cast<QLineEdit *>(component);
        if (edit && !numeric) {
            // A read-only result field: Copy only. Insert is disabled too, so it never fills
            // the time from a menu opened on a result.
            Copy1->setEnabled(true);
            gettimefromfile1->setEnabled(false);
        } else if (numeric) {
            Copy1->setEnabled(true);
            gettimefromfile1->setEnabled(numeric->objectName() == QLatin1String("TimeEdit"));
        } else {
            Copy1->setEnabled(false);
            gettimefromfile1->setEnabled(false);
        }
    });
}

void TForm1::gettimefromfile1Click()
{
    // Wired to the wave reader with the commands.
}

void TForm1::Copy1Click()
{
    HandlerGuard::run([&] {
        if (auto *edit = qobject_cast<QLineEdit *>(m_popupComponent.data()))
            QApplication::clipboard()->setText(edit->text());
    });
}

void TForm1::StayOnTopClick()
{
    HandlerGuard::run([&] {
        const int groove = Groove->currentIndex();
        const int songBeats = SongBeats->currentIndex();
        const int note = CBNote->currentIndex();

        const bool onTop = !Stayontop->isChecked();
        Stayontop->setChecked(onTop);
        const QPoint place = pos();
        const bool wasVisible = isVisible();
        // Changing the flag hides the window; it is shown again at its place, which runs the
        // show handler as a new showing does.
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        move(place);
        if (wasVisible)
            show();

        const QSignalBlocker grooveBlocker(Groove);
        const QSignalBlocker songBeatsBlocker(SongBeats);
        const QSignalBlocker noteBlocker(CBNote);
        Groove->setCurrentIndex(groove);
        SongBeats->setCurrentIndex(songBeats);
        CBNote->setCurrentIndex(note);
    });
}

void TForm1::BCAssignClick()
{
    HandlerGuard::run([&] { BCAssign->setChecked(!BCAssign->isChecked()); });
}

void TForm1::CBClickOnFlashClick()
{
    HandlerGuard::run([&] { CBClickOnFlash->setChecked(!CBClickOnFlash->isChecked()); });
}

void TForm1::Help1Click()
{
    // Opens the help file's topic 10 once the help system is wired in.
}

void TForm1::AboutClick()
{
    HandlerGuard::run([&] {
        TAboutBox *box = m_aboutBox ? m_aboutBox : AboutBox;
        if (box)
            HandlerGuard::runDetached([&] { box->exec(); });
    });
}

void TForm1::Checkfornewerversion1Click()
{
    // Calls the update-check library once it is wired in.
}

void TForm1::Latestnews1Click()
{
    // Opens the news page once it is wired in.
}

void TForm1::Exit1Click()
{
    HandlerGuard::run([&] { close(); });
}
