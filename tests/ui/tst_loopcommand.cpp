// SPDX-License-Identifier: MIT
// "Insert tempo of loop" as the user runs it: the menu item, the dialog, the loop analysis
// module as built, and what the window shows afterwards.
#include "helper_form.h"
#include "loopfixture.h"

#include "analysis/loopanalysisclient.h"
#include "platform/privatelibrary.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tvalidatoredit.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <vector>

namespace {

struct Box
{
    QString title;
    QString text;
};

} // namespace

class tst_LoopCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void itemStandsRightBelowInsertTimeOfFile();
    void dialogOffersAudioFilesFirstAndWaveFilesSecond();
    void insertsLengthMeasuresAndExactTempo_data();
    void insertsLengthMeasuresAndExactTempo();
    void noSteadyBeatInsertsTheLengthOnlyAndSaysSo_data();
    void noSteadyBeatInsertsTheLengthOnlyAndSaysSo();
    void unreadableFileChangesNothingAndNamesIt();
    void cancelChangesNothing();

private:
    TForm1 *makeForm(FormHarness &harness);
    QString loop(const QString &name, const LoopSpec &shape);

    QTemporaryDir m_dir;
    std::vector<Box> m_boxes;
};

void tst_LoopCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The module as the build made it, not one installed somewhere.
    LoopAnalysisClient::module().setCandidates({ QStringLiteral(METRILO_ANALYSIS_MODULE) });
}

void tst_LoopCommand::init()
{
    m_boxes.clear();
}

TForm1 *tst_LoopCommand::makeForm(FormHarness &harness)
{
    harness.form->setMessageBoxSink([this](const QString &title, const QString &text) {
        m_boxes.push_back({ title, text });
    });
    return harness.form;
}

QString tst_LoopCommand::loop(const QString &name, const LoopSpec &shape)
{
    const QString path = m_dir.filePath(name);
    if (!writeLoop(path.toStdString(), shape))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_LoopCommand::itemStandsRightBelowInsertTimeOfFile()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    const QList<QAction *> items = form->PopupMenu2->actions();
    const qsizetype at = items.indexOf(form->gettimefromfile1);
    QVERIFY(at >= 0);
    QCOMPARE(items.value(at + 1), form->gettempoofloop1);
    QCOMPARE(form->gettempoofloop1->text(), QStringLiteral("Insert tem&po of loop\u2026"));
    QCOMPARE(form->gettimefromfile1->text(), QStringLiteral("&Insert time of file..."));
}

void tst_LoopCommand::dialogOffersAudioFilesFirstAndWaveFilesSecond()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    const QStringList filters = form->LoopOpen()->nameFilters();
    QCOMPARE(filters.size(), 2);
    QVERIFY2(filters[0].startsWith(QStringLiteral("Audio files (")), qPrintable(filters[0]));
    for (const char *pattern :
        { "*.wav", "*.aiff", "*.aifc", "*.flac", "*.ogg", "*.opus", "*.mp3", "*.w64" })
        QVERIFY2(filters[0].contains(QLatin1String(pattern)), pattern);
    QCOMPARE(filters[1], QStringLiteral("Wave files (*.wav)"));
}

void tst_LoopCommand::insertsLengthMeasuresAndExactTempo_data()
{
    QTest::addColumn<int>("groove"); // position in the Beats list
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("measures");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("tempo");
    QTest::newRow("4 bars of 4/4 at 140, WAV")
        << 0 << "a.wav" << 140.0 << 4 << 4 << 4 << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "6,857"
        << "140,000";
    QTest::newRow("2 bars of 4/4 at 93.27, FLAC")
        << 0 << "b.flac" << 93.27 << 4 << 4 << 2 << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "5,146"
        << "93,270";
    QTest::newRow("4 bars of 7/8 at 120, AIFF")
        << 7 << "c.aiff" << 120.0 << 7 << 8 << 4 << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << "7,000"
        << "120,000";
}

void tst_LoopCommand::insertsLengthMeasuresAndExactTempo()
{
    QFETCH(int, groove);
    QFETCH(QString, name);
    QFETCH(double, bpm);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, measures);
    QFETCH(int, format);
    QFETCH(QString, time);
    QFETCH(QString, tempo);
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    form->Groove->setCurrentIndex(groove);
    const QString file = loop(name, { bpm, numerator, denominator, measures, 44100, 2, 0, format });
    QString offered;
    form->setFileChooser([&](QFileDialog &dialog) {
        offered = dialog.objectName();
        return file;
    });
    form->openPopupMenu(form->TimeEdit, form->mapToGlobal(QPoint(10, 10)));
    form->gettempoofloop1->trigger();
    form->PopupMenu2->hide();

    QCOMPARE(offered, QStringLiteral("LoopOpen"));
    QCOMPARE(form->TimeEdit->text(), time);
    QCOMPARE(form->Measures->text(), QString::number(measures));
    QCOMPARE(form->BPMEdit->text(), tempo);
    QCOMPARE(form->Groove->currentIndex(), groove);
    QCOMPARE(form->tempoSource(), 2);
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

void tst_LoopCommand::noSteadyBeatInsertsTheLengthOnlyAndSaysSo_data()
{
    QTest::addColumn<bool>("built"); // the built module on silence, or an analysis of 200 bars
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silence") << true << "4,000"
                             << "no steady beat";
    QTest::newRow("more measures than the field takes") << false << "400,000"
                                                        << "more than 128 measures";
}

void tst_LoopCommand::noSteadyBeatInsertsTheLengthOnlyAndSaysSo()
{
    QFETCH(bool, built);
    QFETCH(QString, time);
    QFETCH(QString, reason);
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    QString file = m_dir.filePath(QStringLiteral("quiet.wav"));
    QVERIFY(writeSilence(file.toStdString(), 4, 44100));
    if (!built) {
        form->setLoopAnalyzer([](const QString &, const LoopAnalysisRequest &) {
            LoopAnalysisReport report;
            report.frames = 400 * 48000;
            report.sampleRate = 48000;
            report.seconds = 400;
            report.spanEndFrame = report.frames;
            report.tempo.best = { 120, 200, 800, 1 };
            return report;
        });
    }
    const QString measuresBefore = form->Measures->text();
    form->insertTempoOfLoop(file);

    QCOMPARE(form->TimeEdit->text(), time);
    QCOMPARE(form->Measures->text(), measuresBefore);
    QCOMPARE(form->tempoSource(), 2);
    QCOMPARE(m_boxes.size(), size_t(1));
    QVERIFY2(m_boxes[0].text.startsWith(file), qPrintable(m_boxes[0].text));
    QVERIFY2(m_boxes[0].text.contains(reason), qPrintable(m_boxes[0].text));
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("only its length")));
}

void tst_LoopCommand::unreadableFileChangesNothingAndNamesIt()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    const QString file = m_dir.filePath(QStringLiteral("notes.flac"));
    {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a sound at all\n");
    }
    const QString timeBefore = form->TimeEdit->text();
    form->insertTempoOfLoop(file);
    QCOMPARE(form->TimeEdit->text(), timeBefore);
    QCOMPARE(form->tempoSource(), 0);
    QCOMPARE(m_boxes.size(), size_t(1));
    QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
    QVERIFY2(m_boxes[0].text.startsWith(file + QStringLiteral(": ")), qPrintable(m_boxes[0].text));
}

void tst_LoopCommand::cancelChangesNothing()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    int analysed = 0;
    form->setLoopAnalyzer([&](const QString &, const LoopAnalysisRequest &) {
        ++analysed;
        return LoopAnalysisReport {};
    });
    form->setFileChooser([](QFileDialog &) { return QString(); });
    const QString timeBefore = form->TimeEdit->text();
    form->gettempoofloop1->trigger();
    QCOMPARE(analysed, 0);
    QCOMPARE(form->TimeEdit->text(), timeBefore);
    QVERIFY(m_boxes.empty());
}

QTEST_MAIN(tst_LoopCommand)
#include "tst_loopcommand.moc"
