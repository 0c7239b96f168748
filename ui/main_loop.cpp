// SPDX-License-Identifier: MIT
// "Insert tempo of loop": a loop's length and measure count from the loop analysis module.
#include "ui/main.h"

#include "core/looptags.h"
#include "core/numbertext.h"
#include "core/sessiongrid.h"
#include "core/tables.h"
#include "core/tempo.h"
#include "core/timesignature.h"
#include "core/truncationtext.h"
#include "core/varispeed.h"
#include "platform/handlerguard.h"
#include "platform/loopanalysisclient.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tvalidatoredit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The highest measure count that Measures takes.
constexpr int kMaxMeasures = 128;

QString fixedText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// What a file cut short declares and holds.
QString truncatedText(const LoopAnalysisReport &report)
{
    return QString::fromStdString(metrilo::TruncationText(report.declaredSeconds, report.seconds));
}

// "1 measure", "4 measures".
QString measuresText(int measures)
{
    const std::string_view word = metrilo::MeasureWord(measures);
    return QStringLiteral("%1 %2").arg(measures).arg(
        QLatin1String(word.data(), static_cast<qsizetype>(word.size())));
}

// One reading as the result box lists it: "157.200 BPM, 4 measures (double)", or with the beat
// count when the reading holds no whole measures.
QString readingText(const metrilo::LoopNumbers &numbers, const metrilo::LoopReading &reading,
    const QString &relation)
{
    const QString count = numbers.measures > 0
        ? measuresText(numbers.measures)
        : QStringLiteral("%1 beats, not whole measures").arg(fixedText(reading.beats, 2));
    return QStringLiteral("%1 BPM, %2 (%3)")
        .arg(fixedText(static_cast<double>(numbers.bpm), 3), count, relation);
}

// Where the file states its tempo, as the result box names it.
QString stateSourceText(const std::string &source)
{
    if (source == "acid")
        return QStringLiteral("acid chunk");
    if (source == "basc")
        return QStringLiteral("basc chunk");
    if (source == "id3")
        return QStringLiteral("ID3 TBPM");
    if (source == "vorbis")
        return QStringLiteral("BPM comment");
    if (source == "mp4")
        return QStringLiteral("MP4 tmpo");
    return QStringLiteral("file name");
}

// The loop's result box: what was read, and the answer and its alternatives as choices. Not
// modal, so the window stays usable; choosing a reading (Enter, a double click or Insert) hands
// its numbers to `insert`.
// Writes a reading's tempo into the file (or with `dryRun` only says what it would write).
using TempoWriter = std::function<TempoWriteReport(
    const metrilo::LoopNumbers &, const metrilo::LoopReading &, bool dryRun)>;

void showLoopResult(QWidget *parent, const QString &file, const LoopAnalysisReport &report,
    double beatsPerMeasure, const std::function<void(const metrilo::LoopNumbers &)> &insert,
    std::optional<double> sessionBpm, bool lengthPercent, const TempoWriter &writeTempo)
{
    if (auto *old = parent->findChild<QDialog *>(QStringLiteral("LoopResult")))
        old->close();
    auto *box = new QDialog(parent);
    box->setObjectName(QStringLiteral("LoopResult"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Tempo of loop"));
    auto *layout = new QVBoxLayout(box);

    const std::int64_t spanFrames = report.spanEndFrame - report.spanStartFrame;
    const metrilo::LoopNumbers answer
        = metrilo::LoopNumbersOf(report.tempo.best, spanFrames, report.sampleRate, beatsPerMeasure);
    QString text
        = QStringLiteral("%1\n%2 BPM").arg(file, fixedText(static_cast<double>(answer.bpm), 3));
    text += answer.measures > 0
        ? QStringLiteral(", %1 of %2 s")
              .arg(measuresText(answer.measures), fixedText(static_cast<double>(answer.seconds), 3))
        : QStringLiteral(", %1 beats in %2 s: not cut at whole measures, so only its length was "
                         "inserted")
              .arg(fixedText(report.tempo.best.beats, 2),
                  fixedText(static_cast<double>(answer.seconds), 3));
    if (report.spanStartFrame != 0 || report.spanEndFrame != report.frames)
        text += QStringLiteral("\nThe music runs from %1 s to %2 s of the file's %3 s.")
                    .arg(fixedText(
                             static_cast<double>(report.spanStartFrame) / report.sampleRate, 3),
                        fixedText(static_cast<double>(report.spanEndFrame) / report.sampleRate, 3),
                        fixedText(report.seconds, 3));
    if (report.tagBpm > 0) {
        // What the file states about itself, and how the answer relates to it.
        const metrilo::TagRelation relation
            = metrilo::TagRelationOf(static_cast<double>(answer.bpm), report.tagBpm);
        const QString how = relation == metrilo::TagRelation::Same ? QStringLiteral("the answer")
            : relation == metrilo::TagRelation::Double ? QStringLiteral("double the answer")
            : relation == metrilo::TagRelation::Half   ? QStringLiteral("half the answer")
                                                     : QStringLiteral("not related to the answer");
        text += QStringLiteral("\nThe file states %1 BPM (%2): %3.")
                    .arg(fixedText(report.tagBpm, 3), stateSourceText(report.tagSource), how);
    }
    for (const std::string &note : report.tagNotes)
        text += QStringLiteral("\nNot trusted: %1.").arg(QString::fromStdString(note));
    if (sessionBpm) {
        // What fits the answer into the shared session's tempo, either way.
        if (const auto fit = metrilo::FitToSession(static_cast<double>(answer.bpm), *sessionBpm))
            text += QStringLiteral("\nTo the session's %1 BPM: stretch %2 %, varispeed %3")
                        .arg(fixedText(*sessionBpm, 3),
                            fixedText(static_cast<double>(
                                          lengthPercent ? fit->lengthPercent : fit->tempoPercent),
                                3),
                            QString::fromStdString(metrilo::VarispeedText(fit->semitones, ".")));
    }
    if (report.truncated)
        text += QLatin1Char('\n') + truncatedText(report);
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("LoopResultText"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);

    auto *choices = new QListWidget(box);
    choices->setObjectName(QStringLiteral("LoopReadings"));
    std::vector<metrilo::LoopNumbers> numbers;
    auto add = [&](const metrilo::LoopReading &reading, const QString &relation) {
        const metrilo::LoopNumbers n
            = metrilo::LoopNumbersOf(reading, spanFrames, report.sampleRate, beatsPerMeasure);
        auto *item = new QListWidgetItem(readingText(n, reading, relation), choices);
        // Only whole measures go into Measures and BPM.
        if (n.measures < 1 || n.measures > kMaxMeasures)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        numbers.push_back(n);
    };
    add(report.tempo.best, QStringLiteral("answer"));
    for (const metrilo::LoopAlternative &alternative : report.tempo.alternatives)
        add(alternative.reading, QString::fromLatin1(metrilo::RelationName(alternative.relation)));
    choices->setCurrentRow(0);
    // Wide enough for its longest reading: none is cut off behind a scroll bar.
    choices->setMinimumWidth(choices->sizeHintForColumn(0) + 2 * choices->frameWidth()
        + choices->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    choices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(choices);

    // What writing the tempo into the file did.
    auto *written = new QLabel(box);
    written->setObjectName(QStringLiteral("LoopWriteResult"));
    written->setTextFormat(Qt::PlainText);
    written->setWordWrap(true);
    written->hide();
    layout->addWidget(written);

    auto *buttons = new QDialogButtonBox(box);
    QPushButton *insertButton
        = buttons->addButton(QStringLiteral("Insert"), QDialogButtonBox::AcceptRole);
    insertButton->setObjectName(QStringLiteral("LoopInsert"));
    QPushButton *writeButton = buttons->addButton(
        QStringLiteral("Write tempo into file..."), QDialogButtonBox::ActionRole);
    writeButton->setObjectName(QStringLiteral("LoopWriteTempo"));
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);

    std::vector<metrilo::LoopReading> readings { report.tempo.best };
    for (const metrilo::LoopAlternative &alternative : report.tempo.alternatives)
        readings.push_back(alternative.reading);
    // The chosen reading's tempo into the file, once the user has seen what will be written.
    QObject::connect(writeButton, &QPushButton::clicked, box,
        [box, choices, numbers, readings, writeTempo, written, file] {
            const int row = choices->currentRow();
            if (row < 0 || static_cast<std::size_t>(row) >= numbers.size())
                return;
            const auto index = static_cast<std::size_t>(row);
            const TempoWriteReport plan = writeTempo(numbers[index], readings[index], true);
            if (!plan.error.empty()) {
                written->setText(
                    QStringLiteral("Not written: %1.").arg(QString::fromStdString(plan.error)));
                written->show();
                return;
            }
            auto *confirm
                = new QMessageBox(QMessageBox::Question, QStringLiteral("Write tempo into file"),
                    QStringLiteral("Write the %1 into %2?")
                        .arg(QString::fromStdString(plan.written), file),
                    QMessageBox::Yes | QMessageBox::Cancel, box);
            confirm->setObjectName(QStringLiteral("LoopWriteConfirm"));
            confirm->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(confirm, &QMessageBox::finished, box, [=](int result) {
                if (result != QMessageBox::Yes)
                    return;
                const TempoWriteReport done = writeTempo(numbers[index], readings[index], false);
                written->setText(done.error.empty()
                        ? QStringLiteral("Written: %1.").arg(QString::fromStdString(done.written))
                        : QStringLiteral("Not written: %1.")
                              .arg(QString::fromStdString(done.error)));
                written->show();
            });
            confirm->open();
        });

    auto choose = [box, choices, numbers, insert] {
        const int row = choices->currentRow();
        if (row < 0 || static_cast<std::size_t>(row) >= numbers.size()
            || !(choices->item(row)->flags() & Qt::ItemIsEnabled))
            return;
        HandlerGuard::run([&] { insert(numbers[static_cast<std::size_t>(row)]); });
        box->close();
    };
    QObject::connect(choices, &QListWidget::itemActivated, box, choose);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, choose);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::close);
    box->show();
    choices->setFocus();
}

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
        const double beatsPerMeasure = metrilo::BeatsPerMeasure(Groove->currentIndex());
        const metrilo::LoopNumbers numbers = metrilo::LoopNumbersOf(report.tempo.best,
            report.spanEndFrame - report.spanStartFrame, report.sampleRate, beatsPerMeasure);
        const bool fits
            = report.tempo.steady() && numbers.measures >= 1 && numbers.measures <= kMaxMeasures;
        // The tempo exact from the span's frames, written once: computed again from the time's
        // three decimals it would read 140.003 for 4 bars of 6.857143 s. So only the stretch
        // pair is recalculated.
        auto insertNumbers = [this](const metrilo::LoopNumbers &chosen) {
            writeText(TimeEdit, metrilo::FormatFixed(chosen.seconds, 7, 3, separatorUtf8()));
            FTempoSource = 2;
            writeText(Measures, std::to_string(chosen.measures));
            writeText(BPMEdit, metrilo::FormatFixed(chosen.bpm, 7, 3, separatorUtf8()));
            m_loopBpm = static_cast<double>(chosen.bpm);
            updateSessionLines();
            if (FShown && FStretchSource == 1)
                CalcNewTimeFromNewBPM();
            else if (FShown && FStretchSource == 2)
                CalcNewBPMFromNewTime();
        };
        if (fits) {
            insertNumbers(numbers);
        } else {
            writeText(TimeEdit, metrilo::FormatFixed(numbers.seconds, 7, 3, separatorUtf8()));
            FTempoSource = 2;
            Recalculate();
        }
        // The meter as the signature list names it ("7/8").
        const metrilo::TimeSignature meter
            = metrilo::ParseTimeSignature(Groove->currentText().toStdString())
                  .value_or(metrilo::TimeSignature {});
        auto writeTempo = [nativeName, meter](const metrilo::LoopNumbers &chosen,
                              const metrilo::LoopReading &reading, bool dryRun) {
            TempoWriteRequest request;
            request.bpm = static_cast<double>(chosen.bpm);
            request.beats = reading.beats;
            request.numerator = meter.numerator;
            request.denominator = meter.denominator;
            request.dryRun = dryRun;
            return LoopAnalysisClient::writeTempo(nativeName, request);
        };
        if (report.tempo.steady())
            showLoopResult(this, file, report, beatsPerMeasure, insertNumbers, sessionTempo(),
                CBReverse->isChecked(), writeTempo);
        if (!fits && !(report.tempo.steady() && numbers.measures < 1)) {
            const QString why = report.tempo.steady()
                ? QStringLiteral("it holds more than %1 measures").arg(kMaxMeasures)
                : QStringLiteral("no steady beat was found");
            QString text
                = QStringLiteral("%1: %2, so only its length was inserted.").arg(file, why);
            if (report.truncated)
                text += QLatin1Char('\n') + truncatedText(report);
            showNoticeBox(text);
        }
    });
}
