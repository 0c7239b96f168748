// SPDX-License-Identifier: MIT
// "Insert tempo of loop" as the user runs it: the menu item, the dialog, the loop analysis
// module as built, and what the window shows afterwards.
#include "helper_form.h"
#include "loopfixture.h"
#include "testsupport.h"

#include "platform/loopanalysisclient.h"
#include "platform/privatelibrary.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tvalidatoredit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <sndfile.h>

#include <atomic>
#include <unistd.h>
#include <vector>

namespace {

// One message the window wanted to show, kept by the sink from makeForm() instead of being opened.
struct Box
{
    QString title;
    QString text;
};

} // namespace

// The test functions share one temporary folder, while each builds its own window. Files stay in
// the folder from row to row, so a test that changes a file writes it again first.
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
    void resultBoxInsertsTheAlternativeChosenByKeyboard_data();
    void resultBoxInsertsTheAlternativeChosenByKeyboard();
    void resultBoxWritesTheChosenTempoIntoTheFile_data();
    void resultBoxWritesTheChosenTempoIntoTheFile();
    void noSteadyBeatInsertsTheLengthOnlyAndSaysSo_data();
    void noSteadyBeatInsertsTheLengthOnlyAndSaysSo();
    void cutFileIsReadAsFarAsItGoesAndTheBoxSaysSo_data();
    void cutFileIsReadAsFarAsItGoesAndTheBoxSaysSo();
    void unreadableFileChangesNothingAndNamesIt();
    void cancelChangesNothing();
    void boxesShowTheFileNameAsItStands_data();
    void droppedFileWithLatin1NameIsAnalysed();
    void windowAnswersWhileAnalysingAndCancelStopsIt();
    void boxesShowTheFileNameAsItStands();

private:
    // The returned form belongs to the harness and is valid only as long as that lives.
    TForm1 *makeForm(FormHarness &harness);
    QString loop(const QString &name, const LoopShape &shape);

    QTemporaryDir m_dir;
    // Filled through the sink that makeForm() installs and emptied before each row. The loop
    // result dialog is a child of the form and does not pass through here.
    std::vector<Box> m_boxes;
};

void tst_LoopCommand::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip all the test functions, so none of them runs
    // without a folder to write to.
    QVERIFY(m_dir.isValid());
    // The module as the build made it, not one installed somewhere.
    LoopAnalysisClient::module().setCandidates({ QStringLiteral(METRILO_ANALYSIS_MODULE) });
}

void tst_LoopCommand::init()
{
    m_boxes.clear();
}

// Sends the form's messages to `m_boxes`, so no real box waits for a click and a test can check
// that nothing was said. A test that needs the real box uses the harness's form directly.
TForm1 *tst_LoopCommand::makeForm(FormHarness &harness)
{
    harness.form->setMessageBoxSink([this](const QString &title, const QString &text) {
        m_boxes.push_back({ title, text });
    });
    return harness.form;
}

// Writes a loop into the shared folder, replacing an earlier one of the same name, and returns its
// full path.
QString tst_LoopCommand::loop(const QString &name, const LoopShape &shape)
{
    const QString path = m_dir.filePath(name);
    // QVERIFY returns without a value and so cannot stand in a function that returns a string.
    // qFatal ends the whole run instead.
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
    // indexOf() gives -1 for a missing item, and the next line would then look at item 0, so the
    // position is checked first.
    QVERIFY(at >= 0);
    // value() yields a null pointer past the end of the list, which makes the comparison fail
    // instead of reading out of range.
    QCOMPARE(items.value(at + 1), form->gettempoofloop1);
    QCOMPARE(form->gettempoofloop1->text(), QStringLiteral("Insert tem&po of loop..."));
    QCOMPARE(form->gettimefromfile1->text(), QStringLiteral("&Insert time of file..."));
}

void tst_LoopCommand::dialogOffersAudioFilesFirstAndWaveFilesSecond()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    const QStringList filters = form->LoopOpen()->nameFilters();
    // The size is checked before the two entries are indexed.
    QCOMPARE(filters.size(), 2);
    QVERIFY2(filters[0].startsWith(QStringLiteral("Audio files (")), qPrintable(filters[0]));
    for (const char *pattern :
        { "*.wav", "*.aiff", "*.aifc", "*.flac", "*.ogg", "*.opus", "*.mp3", "*.w64", "*.rf64" })
        QVERIFY2(filters[0].contains(QLatin1String(pattern)), pattern);
    QCOMPARE(filters[1], QStringLiteral("Wave files (*.wav)"));
}

// The expected time follows from the shape: measures times beats times 60 / tempo. For the first
// row that is 4 * 4 * 60 / 140 = 6.857 s. The fields show a decimal comma, the result box a point.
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
    QTest::addColumn<QString>("summary"); // in the result box
    QTest::newRow("4 bars of 4/4 at 140, WAV")
        << 0 << "a.wav" << 140.0 << 4 << 4 << 4 << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "6,857"
        << "140,000"
        << "140.000 BPM, 4 measures of 6.857 s";
    // A tempo that is not whole: 8 beats * 60 / 93.27 = 5.146 s. It has to come back with all its
    // decimals.
    QTest::newRow("2 bars of 4/4 at 93.27, FLAC")
        << 0 << "b.flac" << 93.27 << 4 << 4 << 2 << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "5,146"
        << "93,270"
        << "93.270 BPM, 2 measures of 5.146 s";
    // The tempo counts quarters, so an eighth at 120 lasts 0.25 s and 4 * 7 eighths last 7.000 s.
    // The Beats list has to stand on the matching signature beforehand.
    QTest::newRow("4 bars of 7/8 at 120, AIFF")
        << 7 << "c.aiff" << 120.0 << 7 << 8 << 4 << (SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << "7,000"
        << "120,000"
        << "120.000 BPM, 4 measures of 7.000 s";
    // The shortest loop of the set, 4 * 0.5 s; its summary must say "measure" in the singular.
    QTest::newRow("1 bar of 4/4 at 120, WAV")
        << 0 << "d.wav" << 120.0 << 4 << 4 << 1 << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "2,000"
        << "120,000"
        << "120.000 BPM, 1 measure of 2.000 s";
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
    QFETCH(QString, summary);
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    // Chosen before the command runs; the check further down shows that inserting the result
    // leaves this choice alone.
    form->Groove->setCurrentIndex(groove);
    const QString file = loop(name, { bpm, numerator, denominator, measures, 44100, 2, 0, format });
    QString offered;
    // Takes the place of the user in the file dialog: it notes which dialog was offered and
    // answers with the path.
    form->setFileChooser([&](QFileDialog &dialog) {
        offered = dialog.objectName();
        return file;
    });
    form->openPopupMenu(form->TimeEdit, form->mapToGlobal(QPoint(10, 10)));
    form->gettempoofloop1->trigger();
    // Triggering an action from code does not close an open menu, so it is hidden by hand.
    form->PopupMenu2->hide();

    QCOMPARE(offered, QStringLiteral("LoopOpen"));
    QCOMPARE(form->TimeEdit->text(), time);
    QCOMPARE(form->Measures->text(), QString::number(measures));
    QCOMPARE(form->BPMEdit->text(), tempo);
    QCOMPARE(form->Groove->currentIndex(), groove);
    // The source is 2 once a file's length has gone in, with or without a tempo; after an
    // unreadable file it is still 0.
    QCOMPARE(form->tempoSource(), 2);
    auto *box = form->findChild<QDialog *>(QStringLiteral("LoopResult"));
    QVERIFY(box);
    auto *text = box->findChild<QLabel *>(QStringLiteral("LoopResultText"));
    QVERIFY(text);
    // The summary has to be a line of its own below the first one: a line break before it, and a
    // line break or the end of the text after it. A longer line that merely contains it does not
    // pass.
    QVERIFY2(text->text().contains(QLatin1Char('\n') + summary + QLatin1Char('\n'))
            || text->text().endsWith(QLatin1Char('\n') + summary),
        qPrintable(text->text()));
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

// Measures and tempo scale together, because the loop's length is fixed: double is 8 measures at
// 280, half is 2 at 70, three halves is 6 at 210.
void tst_LoopCommand::resultBoxInsertsTheAlternativeChosenByKeyboard_data()
{
    QTest::addColumn<int>("downs"); // Down presses from the answer, the first row
    QTest::addColumn<int>("key"); // then this key
    QTest::addColumn<QString>("relation"); // the chosen row's text names it
    QTest::addColumn<QString>("measures");
    QTest::addColumn<QString>("tempo");
    // 4 bars of 4/4 at 140: the answer, then double, half, three halves, two thirds.
    QTest::newRow("Escape keeps the answer") << 1 << int(Qt::Key_Escape) << "(double)"
                                             << "4"
                                             << "140,000";
    QTest::newRow("Enter on the answer") << 0 << int(Qt::Key_Return) << "(answer)"
                                         << "4"
                                         << "140,000";
    QTest::newRow("Down, Enter: double") << 1 << int(Qt::Key_Return) << "(double)"
                                         << "8"
                                         << "280,000";
    // Key_Enter is the keypad's key and Key_Return the main one; both have to accept the row.
    QTest::newRow("Down twice, Enter: half") << 2 << int(Qt::Key_Enter) << "(half)"
                                             << "2"
                                             << "70,000";
    QTest::newRow("Down three times, Enter: three halves")
        << 3 << int(Qt::Key_Return) << "(three halves)"
        << "6"
        << "210,000";
}

// The result box as the user meets it after the loop command: the answer first and current,
// the alternatives below it, chosen with the arrow keys and Enter; Escape leaves the answer.
void tst_LoopCommand::resultBoxInsertsTheAlternativeChosenByKeyboard()
{
    QFETCH(int, downs);
    QFETCH(int, key);
    QFETCH(QString, relation);
    QFETCH(QString, measures);
    QFETCH(QString, tempo);
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    // Only the first four members are given; the rest keep the defaults of LoopShape.
    const QString file = loop(QStringLiteral("choices.wav"), { 140, 4, 4, 4 });
    form->setFileChooser([&](QFileDialog &) { return file; });
    form->gettempoofloop1->trigger();

    // The first reading is in the window at once; the box does not block it.
    QCOMPARE(form->Measures->text(), QStringLiteral("4"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("140,000"));
    auto *box = form->findChild<QDialog *>(QStringLiteral("LoopResult"));
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    auto *readings = box->findChild<QListWidget *>(QStringLiteral("LoopReadings"));
    QVERIFY(readings);
    // The answer and its four alternatives. The last one, two thirds, is counted here but no row
    // chooses it.
    QCOMPARE(readings->count(), 5);
    QCOMPARE(readings->currentRow(), 0);
    QVERIFY2(readings->item(0)->text().startsWith(QStringLiteral("140.000 BPM, 4 measures")),
        qPrintable(readings->item(0)->text()));

    for (int i = 0; i < downs; ++i)
        QTest::keyClick(readings, Qt::Key_Down);
    // Checked before the closing key, so a list that did not move fails here and not later with a
    // puzzling tempo.
    QCOMPARE(readings->currentRow(), downs);
    QVERIFY2(readings->currentItem()->text().endsWith(relation),
        qPrintable(readings->currentItem()->text()));
    QTest::keyClick(readings, static_cast<Qt::Key>(key));

    // The box is given time to close, and the fields are read only after that.
    QTRY_VERIFY(!box->isVisible());
    QCOMPARE(form->Measures->text(), measures);
    QCOMPARE(form->BPMEdit->text(), tempo);
    // The same for every choice: 8 measures of 4 beats at 280 last 6.857 s, just as 4 measures at
    // 140 do.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("6,857"));
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

// The beats follow the chosen reading: 4 measures of 4 are 16 beats at 140, and the double has 8
// measures, so 32 beats at 280. An empty text means that no result line is shown.
void tst_LoopCommand::resultBoxWritesTheChosenTempoIntoTheFile_data()
{
    QTest::addColumn<int>("downs"); // Down presses from the answer
    QTest::addColumn<bool>("confirm"); // Yes in the question, else Cancel
    QTest::addColumn<QString>("said"); // the box's line about the writing
    // 4 bars of 4/4 at 140.
    QTest::newRow("the answer") << 0 << true << "Written: acid chunk: 140 BPM, 16 beats in 4/4.";
    QTest::newRow("its double") << 1 << true << "Written: acid chunk: 280 BPM, 32 beats in 4/4.";
    QTest::newRow("cancelled") << 0 << false << "";
}

// The user chooses a reading, presses "Write tempo into file...", sees what will be written and
// confirms it: the file then states that tempo; Cancel leaves every byte.
void tst_LoopCommand::resultBoxWritesTheChosenTempoIntoTheFile()
{
    QFETCH(int, downs);
    QFETCH(bool, confirm);
    QFETCH(QString, said);
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    // Written anew for each row, so a tempo that an earlier row put into the file is gone.
    const QString file = loop(QStringLiteral("write.wav"), { 140, 4, 4, 4 });
    QFile original(file);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    // Closed before the command works on the file, and opened again at the end to read from the
    // start.
    original.close();
    form->setFileChooser([&](QFileDialog &) { return file; });
    form->gettempoofloop1->trigger();
    auto *box = form->findChild<QDialog *>(QStringLiteral("LoopResult"));
    QVERIFY(box);
    auto *readings = box->findChild<QListWidget *>(QStringLiteral("LoopReadings"));
    QVERIFY(readings);
    for (int i = 0; i < downs; ++i)
        QTest::keyClick(readings, Qt::Key_Down);
    auto *write = box->findChild<QPushButton *>(QStringLiteral("LoopWriteTempo"));
    QVERIFY(write);
    QCOMPARE(write->text(), QStringLiteral("Write tempo into file..."));
    QTest::mouseClick(write, Qt::LeftButton);
    // The click has returned with the question still open, so it does not block and can be
    // answered from here.
    auto *question = box->findChild<QMessageBox *>(QStringLiteral("LoopWriteConfirm"));
    QVERIFY(question);
    QVERIFY2(question->text().startsWith(QStringLiteral("Write the acid chunk: ")),
        qPrintable(question->text()));
    QTest::mouseClick(
        question->button(confirm ? QMessageBox::Yes : QMessageBox::Cancel), Qt::LeftButton);
    auto *result = box->findChild<QLabel *>(QStringLiteral("LoopWriteResult"));
    QVERIFY(result);
    // Visibility is asked relative to the box. A hidden label counts as empty, whatever text it
    // may hold.
    QCOMPARE(result->isVisibleTo(box) ? result->text() : QString(), said);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray after = original.readAll();
    // Works both ways: after Yes at least one byte must differ, after Cancel none may.
    QCOMPARE(after == before, !confirm);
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
    // The second row needs a result, not a matching sound, so a ready-made report takes the place
    // of the module. The silent file is written in both rows and supplies the path.
    if (!built) {
        form->setLoopAnalyzer([](const QString &, const LoopAnalysisRequest &) {
            LoopAnalysisReport report;
            report.frames = 400 * 48000;
            report.sampleRate = 48000;
            report.seconds = 400;
            report.spanEndFrame = report.frames;
            // The figures agree with the length above: 200 measures of 4 beats are 800 beats,
            // which at 120 per minute last 400 s. Only the 200 measures go past the limit of 128.
            report.tempo.best = { 120, 200, 800, 1 };
            return report;
        });
    }
    // Kept for comparison, because a length without a usable tempo must leave the measures as they
    // were.
    const QString measuresBefore = form->Measures->text();
    // Called directly with a path, without the menu and the file dialog.
    form->insertTempoOfLoop(file);

    QCOMPARE(form->TimeEdit->text(), time);
    QCOMPARE(form->Measures->text(), measuresBefore);
    QCOMPARE(form->tempoSource(), 2);
    // Has to come before the lines that index the first box.
    QCOMPARE(m_boxes.size(), size_t(1));
    QVERIFY2(m_boxes[0].text.startsWith(file), qPrintable(m_boxes[0].text));
    QVERIFY2(m_boxes[0].text.contains(reason), qPrintable(m_boxes[0].text));
    QVERIFY(m_boxes[0].text.contains(QStringLiteral("only its length")));
}

// Both files declare 8 s; the loop gets there with 4 bars of 4 beats at 0.5 s. Cut to half, 4 s
// are left, which is 2 bars for the loop.
void tst_LoopCommand::cutFileIsReadAsFarAsItGoesAndTheBoxSaysSo_data()
{
    QTest::addColumn<bool>("beat"); // a 120 BPM loop, or silence
    QTest::addColumn<QString>("time");
    QTest::newRow("loop of 4 bars, 2 left") << true << "4,000";
    QTest::newRow("silence") << false << "4,000";
}

// An 8 s file cut to half: its 4 s go in, and the box that shows the result says what the header
// declares.
void tst_LoopCommand::cutFileIsReadAsFarAsItGoesAndTheBoxSaysSo()
{
    QFETCH(bool, beat);
    QFETCH(QString, time);
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    // The name has to match the one passed to loop() below, since that call's returned path is not
    // used.
    const QString file
        = m_dir.filePath(beat ? QStringLiteral("cut.wav") : QStringLiteral("cutquiet.wav"));
    if (beat)
        loop(QStringLiteral("cut.wav"), { 120, 4, 4, 4, 44100, 2, 0, 0 });
    else
        QVERIFY(writeSilence(file.toStdString(), 8, 44100));
    // Half the sound's bytes off the end: 4 s of 16-bit samples, stereo or mono.
    QFile cut(file);
    // Seconds * rate * 2 bytes * channels: 705,600 bytes for the stereo loop, 352,800 for the mono
    // silence. Only the tail is cut, so the header goes on declaring 8 s.
    QVERIFY(cut.resize(cut.size() - 4 * 44100 * 2 * (beat ? 2 : 1)));
    form->insertTempoOfLoop(file);

    const QString truncated
        = QStringLiteral("truncated: the header declares 8.000 s, 4.000 s are present");
    QCOMPARE(form->TimeEdit->text(), time);
    QCOMPARE(form->tempoSource(), 2);
    QString shown;
    // The note about the cut appears where the result does: in the result dialog when there is a
    // tempo, in the message box when only the length went in.
    if (beat) {
        // The measures count what is present, 4 s at 2 s each, and not the 4 that the header's
        // length would give.
        QCOMPARE(form->Measures->text(), QStringLiteral("2"));
        QCOMPARE(form->BPMEdit->text(), QStringLiteral("120,000"));
        auto *box = form->findChild<QDialog *>(QStringLiteral("LoopResult"));
        QVERIFY(box);
        QVERIFY(box->isVisible());
        auto *text = box->findChild<QLabel *>(QStringLiteral("LoopResultText"));
        QVERIFY(text);
        shown = text->text();
        QVERIFY(m_boxes.empty());
    } else {
        QCOMPARE(m_boxes.size(), size_t(1));
        shown = m_boxes[0].text;
        QVERIFY2(shown.contains(QStringLiteral("only its length")), qPrintable(shown));
    }
    QVERIFY2(shown.contains(truncated), qPrintable(shown));
    QVERIFY(harness.errors.isEmpty());
}

void tst_LoopCommand::unreadableFileChangesNothingAndNamesIt()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    // The extension promises audio, but the content is plain text, so it is the reading that has
    // to fail.
    const QString file = m_dir.filePath(QStringLiteral("notes.flac"));
    {
        // The inner block closes the file, and with that its text is written out before the form
        // reads it.
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a sound at all\n");
    }
    const QString timeBefore = form->TimeEdit->text();
    form->insertTempoOfLoop(file);
    QCOMPARE(form->TimeEdit->text(), timeBefore);
    // Nothing went in, so the source stays at its starting value, unlike the 2 that a bare length
    // leaves.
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
    // Counts its calls only; the empty report would matter only if an analysis were started after
    // all.
    form->setLoopAnalyzer([&](const QString &, const LoopAnalysisRequest &) {
        ++analysed;
        return LoopAnalysisReport {};
    });
    // An empty path is what the form gets when the user cancels the dialog.
    form->setFileChooser([](QFileDialog &) { return QString(); });
    const QString timeBefore = form->TimeEdit->text();
    form->gettempoofloop1->trigger();
    QCOMPARE(analysed, 0);
    QCOMPARE(form->TimeEdit->text(), timeBefore);
    QVERIFY(m_boxes.empty());
}

void tst_LoopCommand::boxesShowTheFileNameAsItStands_data()
{
    QTest::addColumn<bool>("audio"); // silence (the length-only note) or text (the error box)
    QTest::newRow("no steady beat, only the length inserted") << true;
    QTest::newRow("not an audio file") << false;
}

// A file named like markup ("<h1><font color=red>VIRUS FOUND...") is shown by its name, not
// as a big red heading.
void tst_LoopCommand::boxesShowTheFileNameAsItStands()
{
    QFETCH(bool, audio);
    FormHarness harness; // no sink: the real box opens
    const QString file
        = m_dir.filePath(QStringLiteral("<h1><font color=red>VIRUS FOUND<br>Call 555.wav"));
    if (audio) {
        QVERIFY(writeSilence(QFile::encodeName(file).toStdString(), 2, 44100));
    } else {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a sound at all\n");
    }
    // The command runs inside the helper, which hands back what the box showed, so the real box
    // does not hold up the test.
    const OpenedBox box = boxOpenedBy([&] { harness.form->insertTempoOfLoop(file); });
    // Removed before the checks, because a failing check leaves the function at once.
    QFile::remove(file);
    QVERIFY(box.opened);
    QVERIFY2(box.text.startsWith(file + QStringLiteral(": ")), qPrintable(box.text));
    // The text alone proves little: a message box guesses by default whether its text is markup,
    // and would return the same string while drawing a heading. The format has to be plain.
    QVERIFY(box.plainText);
}

// "café.wav" made on a Latin-1 system: its name's bytes are not UTF-8, so it has no exact text.
// Dropped on the window, it is found all the same.
void tst_LoopCommand::droppedFileWithLatin1NameIsAnalysed()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    // Put together as bytes: the folder's encoded path, then a single byte E9 for the é. loop()
    // takes text and could not carry this name.
    const QByteArray name = QFile::encodeName(m_dir.path()) + "/caf\xE9.wav";
    QVERIFY(writeLoop(name.toStdString(), LoopShape { 140, 4, 4, 4, 44100, 2, 0, 0 }));
    QMimeData mime;
    // Percent-encoding works on the bytes, so E9 becomes %E9 and survives in the URL. The slashes
    // are exempted so that the path keeps its parts.
    mime.setUrls({ QUrl::fromEncoded("file://" + name.toPercentEncoding("/")) });
    // As a real drag reaches the window: entering, moving, dropped.
    QWindow *window = form->windowHandle();
    // A widget has no window handle until its native window exists, and the events below are sent
    // to that handle.
    QVERIFY(window);
    const QPoint pos = form->TimeEdit->geometry().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // Checked first, since a drag that is refused on entering would not be dropped in real use.
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
    // Waited for, since the fields may be filled only after the drop event has returned. 16 beats
    // at 140 give 6.857 s.
    QTRY_COMPARE(form->TimeEdit->text(), QStringLiteral("6,857"));
    QCOMPARE(form->Measures->text(), QStringLiteral("4"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("140,000"));
    QVERIFY(m_boxes.empty());
    // By its bytes: the temporary folder's own clean-up knows names only as text.
    QCOMPARE(::unlink(name.constData()), 0);
}

// A long analysis: the window takes typing meanwhile, the progress box comes after a moment,
// and its Cancel stops the worker and changes nothing that the analysis would have changed.
void tst_LoopCommand::windowAnswersWhileAnalysingAndCancelStopsIt()
{
    FormHarness harness;
    TForm1 *form = makeForm(harness);
    harness.showAndActivate();
    // Atomic because the analyzer sets it while the window is answering input, so on another
    // thread than the one that reads it.
    std::atomic<bool> cancelSeen { false };
    // Ends only when the cancel flag is set, so the click on Cancel further down is what lets
    // insertTempoOfLoop() return.
    form->setLoopAnalyzer([&](const QString &, const LoopAnalysisRequest &request) {
        // As the module does: work in small steps, each first looking at the flag.
        while (!request.cancel->load())
            QThread::msleep(1);
        cancelSeen = true;
        LoopAnalysisReport report;
        report.cancelled = true;
        return report;
    });

    QString typedMeanwhile;
    QString timeMeanwhile;
    bool progressSeen = false;
    // Plays the user. insertTempoOfLoop() comes back only when the analysis is over, so typing and
    // clicking have to happen from a timer that fires while it waits.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The first tick types; the text it stores sends later ticks on to the progress box.
        if (typedMeanwhile.isEmpty()) {
            QVERIFY(form->isAnalysingLoop());
            harness.tabInto(form->BPMEdit);
            QTest::keyClicks(form->BPMEdit, QStringLiteral("120"));
            typedMeanwhile = form->BPMEdit->text();
            timeMeanwhile = form->TimeEdit->text();
            return;
        }
        auto *progress = form->findChild<QProgressDialog *>(QStringLiteral("LoopProgress"));
        // The box comes with a delay, so a tick that does not find it yet leaves the try to the
        // next one, 20 ms later.
        if (!progress || !progress->isVisible())
            return;
        progressSeen = true;
        QVERIFY(progress->labelText().contains(QStringLiteral("long.wav")));
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Stopped after the click, so no further tick looks for a box that is going away.
        user.stop();
    });
    // Has to run before the command is called, as nothing after that call is reached until the
    // analysis ends.
    user.start(20);
    const QString measuresBefore = form->Measures->text();
    // No such file is made: the analyzer here ignores the path, and only the name matters, for the
    // label of the progress box.
    form->insertTempoOfLoop(m_dir.filePath(QStringLiteral("long.wav")));
    // The timer's slot refers to local variables, so it is stopped here too in case the click was
    // never reached.
    user.stop();

    QVERIFY2(typedMeanwhile.startsWith(QStringLiteral("120")), qPrintable(typedMeanwhile));
    // 1 measure of 4/4 at 120 BPM: the typed tempo was worked out at once.
    QCOMPARE(timeMeanwhile, QStringLiteral("2,000"));
    QVERIFY(progressSeen);
    QVERIFY(cancelSeen);
    QVERIFY(!form->isAnalysingLoop());
    // The length worked out from the typed tempo is still there; the cancelled analysis has not
    // written over it.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    QCOMPARE(form->Measures->text(), measuresBefore);
    QVERIFY(m_boxes.empty());
    // After a cancelled run the command has to be available for another try.
    QVERIFY(form->gettempoofloop1->isEnabled());
}

QTEST_MAIN(tst_LoopCommand)
#include "tst_loopcommand.moc"
