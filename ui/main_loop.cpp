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
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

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

namespace {

// One analysis, shared by the window and its worker thread.
struct LoopJob
{
    // Immutable after start: what the worker is given.
    QByteArray nativeName;
    LoopAnalysisRequest request;
    TForm1::LoopAnalyzer analyzer; // empty: the loop analysis module
    // Atomic, shared: raised by Cancel or by the window's end.
    std::atomic<bool> cancel { false };
    // Owned by the worker until `done`, then by the UI thread.
    LoopAnalysisReport report;
    std::atomic<bool> done { false };
};

// As long as the update check waits before it shows its progress.
constexpr int kProgressDelayMilliseconds = 300;

#ifdef Q_OS_LINUX
// The worker's nice value: a third of the UI thread's share of a busy processor.
constexpr int kWorkerNiceness = 5;
#endif

} // namespace

void TForm1::insertTempoOfLoop(const QString &file)
{
    insertTempoOfLoop(QFile::encodeName(file));
}

LoopAnalysisReport TForm1::analyseLoopInBackground(
    const QByteArray &nativeName, const LoopAnalysisRequest &request)
{
    auto job = std::make_shared<LoopJob>();
    job->nativeName = nativeName;
    job->request = request;
    job->request.cancel = &job->cancel;
    job->analyzer = m_loopAnalyzer;
    std::unique_ptr<QThread> worker(QThread::create([job] {
#ifdef Q_OS_LINUX
        // Below the UI thread, so that on a busy machine the window's events come first.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNiceness);
#endif
        job->report = job->analyzer
            ? job->analyzer(QFile::decodeName(job->nativeName), job->request)
            : LoopAnalysisClient::analyze(job->nativeName, job->request);
        job->done = true;
    }));
    worker->setObjectName(QStringLiteral("LoopAnalysis"));
    QEventLoop waiting;
    connect(worker.get(), &QThread::finished, &waiting, &QEventLoop::quit);

    // Shown without taking the focus, as the update check's: the user goes on typing.
    QPointer<QProgressDialog> progress;
    QTimer progressDelay;
    progressDelay.setSingleShot(true);
    connect(&progressDelay, &QTimer::timeout, this, [&] {
        progress = new QProgressDialog(this);
        progress->setObjectName(QStringLiteral("LoopProgress"));
        progress->setWindowTitle(QString::fromLatin1(kApplicationTitle));
        auto *label = new QLabel(progress);
        // The name is outside text: never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(QStringLiteral("Analysing %1...")
                           .arg(LoopAnalysisClient::shownName(
                               nativeName.mid(nativeName.lastIndexOf('/') + 1))));
        progress->setLabel(label);
        progress->setCancelButtonText(QStringLiteral("Cancel"));
        progress->setRange(0, 0);
        progress->setWindowModality(Qt::NonModal);
        progress->setAttribute(Qt::WA_ShowWithoutActivating);
        progress->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        connect(progress, &QProgressDialog::canceled, this, [job, &progress] {
            job->cancel = true;
            // Hidden, not closed: closing a progress box cancels it once more.
            if (progress) {
                progress->hide();
                progress->deleteLater();
            }
        });
        QWidget *active = QApplication::activeWindow();
        progress->show();
        if (active && active != progress)
            active->activateWindow();
    });

    m_analysingLoop = true;
    gettempoofloop1->setEnabled(false);
    worker->start();
    progressDelay.start(kProgressDelayMilliseconds);
    // The window goes on answering while the worker runs; its handlers start chains of their
    // own, as they do under a modal box.
    HandlerGuard::runDetached([&] { waiting.exec(); });
    progressDelay.stop();
    // The loop also ends when the program quits: the worker is told to stop and waited for.
    if (!job->done)
        job->cancel = true;
    worker->wait();
    if (progress) {
        progress->hide();
        progress->deleteLater();
    }
    gettempoofloop1->setEnabled(true);
    m_analysingLoop = false;
    LoopAnalysisReport report = std::move(job->report);
    // Once Cancel is pressed nothing changes, even when the work was just done.
    report.cancelled = report.cancelled || job->cancel;
    return report;
}

void TForm1::insertTempoOfLoop(const QByteArray &nativeName)
{
    if (m_analysingLoop)
        return;
    const QString file = LoopAnalysisClient::shownName(nativeName);
    HandlerGuard::run([&] {
        LoopAnalysisRequest request;
        request.beatsPerMeasure = metrilo::BeatsPerMeasure(Groove->currentIndex());
        const LoopAnalysisReport report = analyseLoopInBackground(nativeName, request);
        if (report.cancelled)
            return; // the user's Cancel: nothing changes, nothing to say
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
                box.setTextFormat(Qt::PlainText);
                HandlerGuard::runDetached([&] { box.exec(); });
            }
        }
    });
}
