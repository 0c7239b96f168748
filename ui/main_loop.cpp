// SPDX-License-Identifier: MIT
// "Insert tempo of loop": a loop's length and measure count from the loop analysis module.
#include "ui/main.h"

#include "analysis/loopanalysisclient.h"
#include "core/numbertext.h"
#include "core/tables.h"
#include "platform/handlerguard.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tvalidatoredit.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// The highest measure count that Measures takes.
constexpr int kMaxMeasures = 128;

} // namespace

QFileDialog *TForm1::LoopOpen()
{
    if (!m_loopOpen) {
        m_loopOpen = new QFileDialog(this, QStringLiteral("Select audio loop"));
        m_loopOpen->setObjectName(QStringLiteral("LoopOpen"));
        m_loopOpen->setAcceptMode(QFileDialog::AcceptOpen);
        m_loopOpen->setFileMode(QFileDialog::ExistingFile);
        m_loopOpen->setNameFilters(
            { QStringLiteral("Audio files (%1)").arg(LoopAnalysisClient::extensionPatterns()),
                QStringLiteral("Wave files (*.wav)") });
    }
    return m_loopOpen;
}

void TForm1::setLoopAnalyzer(LoopAnalyzer analyzer)
{
    m_loopAnalyzer = std::move(analyzer);
}

void TForm1::gettempoofloop1Click()
{
    HandlerGuard::run([&] {
        const QString file = chooseFile(*LoopOpen());
        if (!file.isEmpty())
            insertTempoOfLoop(file);
    });
}

void TForm1::insertTempoOfLoop(const QString &file)
{
    HandlerGuard::run([&] {
        LoopAnalysisRequest request;
        request.beatsPerMeasure = metrilo::BeatsPerMeasure(Groove->currentIndex());
        LoopAnalysisReport report;
        {
            // A long recording takes a moment: its start is decoded and analysed.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            report = m_loopAnalyzer ? m_loopAnalyzer(file, request)
                                    : LoopAnalysisClient::analyze(file, request);
            QApplication::restoreOverrideCursor();
        }
        if (!report.error.empty()) {
            showErrorBox(QStringLiteral("Fehler"), QString::fromStdString(report.error));
            return;
        }
        // In extended precision from the frame count, as the wave reader computes it.
        const metrilo::Extended seconds = report.sampleRate > 0
            ? static_cast<metrilo::Extended>(report.frames) / report.sampleRate
            : static_cast<metrilo::Extended>(report.seconds);
        writeText(TimeEdit, metrilo::FormatFixed(seconds, 7, 3, separatorUtf8()));
        FTempoSource = 2;
        const bool fits = report.fit.steady && report.fit.best.measures >= 1
            && report.fit.best.measures <= kMaxMeasures;
        if (fits)
            writeText(Measures, std::to_string(report.fit.best.measures));
        Recalculate();
        if (fits) {
            // From the exact length: the time text's three decimals would make a loop of
            // 6.857143 s at 4 bars 140.003 BPM instead of 140.000.
            const metrilo::Extended beats = metrilo::BeatsPerMeasure(Groove->currentIndex());
            if (seconds > 0)
                writeText(BPMEdit,
                    metrilo::FormatFixed(
                        beats * 60 * report.fit.best.measures / seconds, 7, 3, separatorUtf8()));
        }
        if (!fits) {
            const QString why = report.fit.steady
                ? QStringLiteral("it holds more than %1 measures").arg(kMaxMeasures)
                : QStringLiteral("no steady beat was found");
            const QString text
                = QStringLiteral("%1: %2, so only its length was inserted.").arg(file, why);
            if (m_messageBoxSink) {
                m_messageBoxSink(QString::fromLatin1(kApplicationTitle), text);
            } else {
                QMessageBox box(QMessageBox::Information, QString::fromLatin1(kApplicationTitle),
                    text, QMessageBox::Ok, this);
                HandlerGuard::runDetached([&] { box.exec(); });
            }
        }
    });
}
