// SPDX-License-Identifier: MIT
// The window's click-track export when it replaces a track: the Cancel of its progress box and
// a write that the system refuses half-way both leave the old track byte for byte, and no
// temporary file beside it.
#include "helper_form.h"

#include "platform/loopanalysisclient.h"
#include "platform/privatelibrary.h"
#include "platform/tleddisplay.h"
#include "platform/tvalidatoredit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>

namespace {

QByteArray readBytes(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file-size limit on this process for as long as it lives: the system then refuses a write
// past it, as a full disk does (with the signal ignored, the write fails instead of killing).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { bytes, m_before.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signalBefore);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before {};
    void (*m_signalBefore)(int) = nullptr;
};

} // namespace

class tst_TForm1Export : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cancelInTheProgressBoxKeepsTheOldTrack_data();
    void cancelInTheProgressBoxKeepsTheOldTrack();
    void refusedWriteKeepsTheOldTrackAndSaysWhy_data();
    void refusedWriteKeepsTheOldTrackAndSaysWhy();

private:
    // Sets the tempo and length, writes a first track to `m_file` through the menu and keeps
    // its bytes in `m_old`.
    void exportThroughTheMenu(TForm1 *form);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    QByteArray m_old;
    QStringList m_boxes;
};

void tst_TForm1Export::initTestCase()
{
    LoopAnalysisClient::module().setCandidates({ QStringLiteral(METRILO_ANALYSIS_MODULE) });
}

void tst_TForm1Export::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_boxes.clear();
}

void tst_TForm1Export::exportThroughTheMenu(TForm1 *form)
{
    form->setFileChooser([this](QFileDialog &dialog) {
        return dialog.acceptMode() == QFileDialog::AcceptSave ? m_file : QString();
    });
    form->setMessageBoxSink([this](const QString &, const QString &text) { m_boxes << text; });
    // The menu's command, as a click on it gives it.
    form->ExportClickTrack1->trigger();
}

void tst_TForm1Export::cancelInTheProgressBoxKeepsTheOldTrack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("WAV") << "track.wav";
    QTest::newRow("FLAC") << "track.flac";
}

void tst_TForm1Export::cancelInTheProgressBoxKeepsTheOldTrack()
{
    QFETCH(QString, name);
    FormHarness harness;
    TForm1 *form = harness.form;
    m_file = m_dir->filePath(name);
    form->BeatCount->setValue(120);
    form->SongMeasures->setText(QStringLiteral("2"));
    exportThroughTheMenu(form);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(QLatin1Char('|'))));
    m_old = readBytes(m_file);
    QVERIFY(!m_old.isEmpty());

    // 999 measures at 40: 100 minutes, long enough for the box to show and be cancelled.
    form->BeatCount->setValue(40);
    form->SongMeasures->setText(QStringLiteral("999"));
    bool cancelled = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<QProgressDialog *>(widget);
            if (!progress || !progress->isVisible() || cancelled)
                continue;
            for (auto *button : progress->findChildren<QAbstractButton *>()) {
                if (button->text() == QLatin1String("Cancel")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    cancelled = true;
                }
            }
        }
    });
    watch.start();
    exportThroughTheMenu(form);
    watch.stop();
    QVERIFY2(cancelled, "the progress box never showed");
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(QLatin1Char('|'))));
    QVERIFY(readBytes(m_file) == m_old);
    QCOMPARE(entriesOf(m_dir->path()), QStringList { name });
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Export::refusedWriteKeepsTheOldTrackAndSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("WAV") << "track.wav";
    QTest::newRow("FLAC") << "track.flac";
}

// The user confirmed the replacement in the save dialog; the disk then refuses half-way.
void tst_TForm1Export::refusedWriteKeepsTheOldTrackAndSaysWhy()
{
    QFETCH(QString, name);
    FormHarness harness;
    TForm1 *form = harness.form;
    m_file = m_dir->filePath(name);
    form->BeatCount->setValue(120);
    form->SongMeasures->setText(QStringLiteral("1"));
    exportThroughTheMenu(form);
    m_old = readBytes(m_file);
    QVERIFY(!m_old.isEmpty());
    QVERIFY(m_boxes.isEmpty());

    // 200 measures: 77 MB of WAV, a few MB of FLAC, against a limit of 1 MB past the old one.
    form->SongMeasures->setText(QStringLiteral("200"));
    {
        const FileSizeLimit limit(rlim_t(m_old.size()) + 1000000);
        exportThroughTheMenu(form);
    }
    QCOMPARE(m_boxes.size(), qsizetype(1));
    QCOMPARE(m_boxes.first(),
        m_file + QStringLiteral(": the file would be larger than the system allows"));
    QVERIFY(readBytes(m_file) == m_old);
    QCOMPARE(entriesOf(m_dir->path()), QStringList { name });
}

QTEST_MAIN(tst_TForm1Export)
#include "tst_tform1_export.moc"
