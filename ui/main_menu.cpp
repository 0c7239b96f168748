// SPDX-License-Identifier: MIT
// The context menu: how it adapts to the control it opens on, and its commands.
#include "ui/main.h"

#include "about/aboutdlg.h"
#include "core/filenametext.h"
#include "core/numbertext.h"
#include "core/truncationtext.h"
#include "core/waveinfo.h"
#include "platform/clicksound.h"
#include "platform/handlerguard.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tfshversionlabel.h"
#include "platform/thelpsystem.h"
#include "platform/tvalidatoredit.h"
#include "ui/settingsstore.h"
#include "ui/tempotoolswindow.h"
#include "ui/updatecheck.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include <filesystem>
#include <utility>

namespace {

// The dialog as the user runs it: modal, the first chosen file or "" on cancel.
QString runFileDialog(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

std::filesystem::path nativePath(const QString &file)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(file.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(file).toStdString());
#endif
}

} // namespace

void TForm1::openPopupMenu(QWidget *component, const QPoint &globalPos)
{
    m_popupComponent = component;
    PopupMenu2Popup();
    PopupMenu2->popup(globalPos);
}

bool TForm1::openMenuFromKeyboard(const QWidget *control, const QPoint &globalPos)
{
    // The digit edits and the tempo editor open their own edit menu on a right-click; from
    // the keyboard they open the window's menu, as every other control does.
    if (control != Measures && control != SongMeasures && control != BCInput)
        return false;
    openPopupMenu(this, globalPos);
    return true;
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

QFileDialog *TForm1::WaveOpen()
{
    if (!m_waveOpen) {
        m_waveOpen = new QFileDialog(this, QStringLiteral("Select wave file"));
        m_waveOpen->setObjectName(QStringLiteral("WaveOpen"));
        m_waveOpen->setAcceptMode(QFileDialog::AcceptOpen);
        // The path and the file must exist.
        m_waveOpen->setFileMode(QFileDialog::ExistingFile);
        m_waveOpen->setNameFilter(QStringLiteral("Wave files (*.wav)"));
        m_waveOpen->setDefaultSuffix(QStringLiteral("wav"));
    }
    return m_waveOpen;
}

void TForm1::setFileChooser(FileChooser chooser)
{
    m_fileChooser = std::move(chooser);
}

void TForm1::setMessageBoxSink(MessageBoxSink sink)
{
    m_messageBoxSink = std::move(sink);
}

void TForm1::setUrlOpener(UrlOpener opener)
{
    m_urlOpener = std::move(opener);
}

QUrl TForm1::newsAddress()
{
    return QUrl(QStringLiteral(METRILO_NEWS_URL));
}

void TForm1::showErrorBox(const QString &title, const QString &text)
{
    if (m_messageBoxSink) {
        m_messageBoxSink(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    // The text may name a file, and a file may be named anything, markup too.
    box.setTextFormat(Qt::PlainText);
    // The box's own loop starts chains of its own.
    HandlerGuard::runDetached([&] { box.exec(); });
}

void TForm1::showNoticeBox(const QString &text)
{
    if (m_messageBoxSink) {
        m_messageBoxSink(QString::fromLatin1(kApplicationTitle), text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kApplicationTitle), text,
        QMessageBox::Ok, this);
    // The text may name a file, and a file may be named anything, markup too.
    box.setTextFormat(Qt::PlainText);
    HandlerGuard::runDetached([&] { box.exec(); });
}

void TForm1::gettimefromfile1Click()
{
    HandlerGuard::run([&] {
        const QString file = chooseFile(*WaveOpen());
        if (!file.isEmpty())
            insertWaveFile(file);
    });
}

QString TForm1::chooseFile(QFileDialog &dialog)
{
    if (!m_waveFileName.isEmpty())
        dialog.selectFile(m_waveFileName);
    QString file;
    HandlerGuard::runDetached(
        [&] { file = m_fileChooser ? m_fileChooser(dialog) : runFileDialog(dialog); });
    if (!file.isEmpty())
        m_waveFileName = file;
    return file;
}

void TForm1::insertWaveFile(const QString &file)
{
    metrilo::TWaveInfo info;
    metrilo::DeclaredLength length;
    const bool declared = metrilo::ReadDeclaredLength(nativePath(file), length);
    // A wave file past 4 GiB, as the click-track export writes it, is RF64: not a RIFF form,
    // so its time comes from its 64-bit sizes.
    const bool longWave = declared && length.rf64 && length.sampleRate > 0 && length.frames > 0;
    if (!longWave && !metrilo::ReadWaveInfo(nativePath(file), info)) {
        showErrorBox(QStringLiteral("Fehler"), QStringLiteral("Can not open file"));
        return;
    }
    if (longWave)
        info.Duration = metrilo::Extended(length.frames) / length.sampleRate;
    // A file cut short declares more sound than it holds: the time of what is there goes in,
    // and the user is told.
    const bool cut = declared && length.cut();
    const metrilo::Extended present = !cut ? info.Duration
        : longWave ? info.Duration * metrilo::Extended(length.presentBytes) / length.dataBytes
                   : metrilo::WaveDurationOf(info, length.presentBytes);
    writeText(TimeEdit, metrilo::FormatFixed(present, 7, 3, separatorUtf8()));
    FTempoSource = 2;
    Recalculate();
    if (cut) {
        const QByteArray name = QFile::encodeName(file);
        showNoticeBox(QString::fromStdString(metrilo::QuotedName(std::string_view(name.constData(),
                                                 static_cast<std::size_t>(name.size())))
            + ": "
            + metrilo::TruncationText(
                static_cast<double>(info.Duration), static_cast<double>(present))));
    }
}

TempoToolsWindow *TForm1::tempoToolsWindow() const
{
    return m_tempoTools;
}

void TForm1::TempoTools1Click()
{
    HandlerGuard::run([&] {
        if (!m_tempoTools) {
            m_tempoTools = new TempoToolsWindow(
                this, { BPMEdit, SongBmp, NewBPMEdit, BeatCount, m_separator });
            m_tempoTools->applyState(SettingsStore().readTempoTools());
            m_tempoTools->followFirstTempo();
        }
        updateSessionLines();
        m_tempoTools->show();
        m_tempoTools->raise();
        m_tempoTools->activateWindow();
    });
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
    HandlerGuard::run([&] { setClickOnFlash(!CBClickOnFlash->isChecked()); });
}

void TForm1::FollowTempo1Click()
{
    HandlerGuard::run([&] {
        metrilo::MetronomeSettings settings = m_metronomeSettings;
        settings.followTempo = !FollowTempo1->isChecked();
        setMetronomeSettings(settings);
    });
}

void TForm1::CBAccentFirstBeatClick()
{
    HandlerGuard::run([&] { CBAccentFirstBeat->setChecked(!CBAccentFirstBeat->isChecked()); });
}

void TForm1::Help1Click()
{
    HandlerGuard::run([&] { THelpSystem::showWindow(this, THelpSystem::kWindowTopic); });
}

void TForm1::setAboutBox(TAboutBox *box)
{
    m_aboutBoxMaker = nullptr;
    m_aboutBox = box;
}

void TForm1::setAboutBoxMaker(std::function<TAboutBox *()> maker)
{
    m_aboutBox = nullptr;
    m_aboutBoxMaker = std::move(maker);
}

TAboutBox *TForm1::aboutBox()
{
    if (m_aboutBoxMaker)
        m_aboutBox = std::exchange(m_aboutBoxMaker, nullptr)();
    return m_aboutBox;
}

void TForm1::AboutClick()
{
    HandlerGuard::run([&] {
        if (TAboutBox *box = aboutBox())
            HandlerGuard::runDetached([&] { box->exec(); });
    });
}

void TForm1::Checkfornewerversion1Click()
{
    // The library tells the user everything itself, and later: it returns at once and the
    // window stays usable while it asks. The program adds nothing and uses no result.
    HandlerGuard::runDetached([&] { runVersionCheck(this, VersionLabel->infoString()); });
}

void TForm1::Latestnews1Click()
{
    HandlerGuard::run([&] {
        // A failure to open the page shows nothing.
        if (m_urlOpener)
            m_urlOpener(newsAddress());
        else
            QDesktopServices::openUrl(newsAddress());
    });
}

void TForm1::Exit1Click()
{
    HandlerGuard::run([&] { close(); });
}
