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
        const double beatsPerMeasure = metrilo::BeatsPerMeasure(Groove->currentIndex());
        const metrilo::LoopNumbers numbers = metrilo::LoopNumbersOf(report.tempo.best,
            report.spanEndFrame - report.spanStartFrame, report.sampleRate, beatsPerMeasure);
        const bool fits
            = report.tempo.steady() && numbers.measures >= 1 && numbers.measures <= kMaxMeasures;
        writeText(TimeEdit, metrilo::FormatFixed(numbers.seconds, 7, 3, separatorUtf8()));
        FTempoSource = 2;
        if (fits) {
            // The tempo exact from the span's frames, written once: computed again from the
            // time's three decimals it would read 140.003 for 4 bars of 6.857143 s. So only the
            // stretch pair is recalculated.
            writeText(Measures, std::to_string(numbers.measures));
            writeText(BPMEdit, metrilo::FormatFixed(numbers.bpm, 7, 3, separatorUtf8()));
            if (FShown && FStretchSource == 1)
                CalcNewTimeFromNewBPM();
            else if (FShown && FStretchSource == 2)
                CalcNewBPMFromNewTime();
        } else {
            Recalculate();
        }
        if (!fits) {
            const QString why = report.tempo.steady()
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
