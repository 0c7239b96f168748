// SPDX-License-Identifier: MIT
// The menu's commands that reach outside the window: the time of a wave file (chosen or
// dropped), copy, stay on top after a counted tempo, the update check and the news page.
#include "helper_form.h"
#include "testsupport.h"

#include "platform/tfnpnumericedit.h"
#include "platform/tfshversionlabel.h"
#include "platform/tleddisplay.h"
#include "ui/updatecheck.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLibrary>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

// Chooses "&Insert time of file..." in the menu opened on TimeEdit.
void chooseInsert(TForm1 *form)
{
    rightClick(form->TimeEdit);
    // trigger() does nothing on a disabled action, so a disabled item is reported here instead of
    // showing up later as an unchanged field. A failure returns from this helper only; the calling
    // test goes on.
    QVERIFY(form->gettimefromfile1->isEnabled());
    form->gettimefromfile1->trigger();
    form->PopupMenu2->hide();
}

// Writes the low byte first on any host: 44100 is 0xAC44 and becomes 44 AC. The length is passed
// to append() because a value may contain zero bytes, which would otherwise end the text early.
void appendLe16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

// Same for four bytes: 176400 is 0x0002B110 and becomes 10 B1 02 00.
void appendLe32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

// A PCM wave file: RIFF header, a 16-byte "fmt " chunk and a "data" chunk of `dataBytes`
// zero bytes.
QByteArray waveFile(quint16 channels, quint32 rate, quint16 bits, quint32 dataBytes)
{
    // Bytes for one sample of all channels: 2 * 16 / 8 = 4. With zero channels it is 0, which one
    // test below uses on purpose.
    const quint16 blockAlign = static_cast<quint16>(channels * bits / 8);
    QByteArray bytes("RIFF");
    // The RIFF size counts all that follows the size field: "WAVE", the two chunk headers of 8
    // bytes, the 16 format bytes and the data. For 176400 data bytes that is 176436, and the file
    // is 8 bytes longer, 176444.
    appendLe32(bytes, 4 + 8 + 16 + 8 + dataBytes);
    bytes.append("WAVE");
    bytes.append("fmt ");
    appendLe32(bytes, 16);
    appendLe16(bytes, 1); // PCM
    appendLe16(bytes, channels);
    appendLe32(bytes, rate);
    // Bytes per second: 44100 * 4 = 176400 for 16-bit stereo.
    appendLe32(bytes, rate * blockAlign);
    appendLe16(bytes, blockAlign);
    appendLe16(bytes, bits);
    bytes.append("data");
    appendLe32(bytes, dataBytes);
    bytes.append(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
    return bytes;
}

// One second of 16-bit stereo sound at 44,100 Hz.
QByteArray oneSecond()
{
    // 44100 samples of 4 bytes each make the 176400 data bytes.
    return waveFile(2, 44100, 16, 176400);
}

// One message as it would have been shown. Messages from the library's loader arrive without a
// title, so theirs is left empty.
struct Box
{
    QString title;
    QString text;
};

// The update-check library as built beside the program; the tests run from their own folder.
QString builtLibrary()
{
    // The name has no suffix, because QLibrary adds the one the platform uses.
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../app/brxupdt"));
}

// Global, since the library calls back through a plain function pointer that cannot capture a
// test's locals. Tests clear it before they install the collector.
std::vector<Box> g_libraryMessages;

// Copies both strings at once, so the library's pointers need not stay valid after the call. The
// context argument is not needed, as the list is global.
void collectLibraryMessage(const char *title, const char *text, void *)
{
    g_libraryMessages.push_back({ QString::fromUtf8(title), QString::fromUtf8(text) });
}

using SetMessageSink = void (*)(void (*)(const char *, const char *, void *), void *);

} // namespace

// Drives the commands through the real menu actions and replaces what would leave the program,
// such as file dialog, loop analysis, browser and message boxes, with lambdas that record the
// request and give a chosen answer. init() renews the folder and the box list for each data row.
// The update check is configured through static functions and an environment variable, not through
// the form, so those tests have to restore the settings themselves.
class tst_TForm1Commands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void insertReadsTheDurationIntoTimeEdit_data();
    void insertReadsTheDurationIntoTimeEdit();
    void insertOfACutFileGivesTheTimeItHoldsAndSaysSo();
    void insertDialogAsksForAnExistingWaveFile();
    void insertOffersThePreviousFileAgain();
    void insertCancelledChangesNothing();
    void insertOfAFileThatIsNoWaveSaysCanNotOpenFile_data();
    void insertOfAFileThatIsNoWaveSaysCanNotOpenFile();
    void canNotOpenFileIsACriticalBoxTitledFehler();
    void insertOfZeroChannelsWritesZeroAndRecalculates();
    void droppedWaveFileIsInserted_data();
    void droppedWaveFileIsInserted();
    void dropOfOtherThingsIsRefused_data();
    void dropOfOtherThingsIsRefused();
    void droppedFileIsOfferedByTheDialog();

    void copyTakesTheTextOfTheMenusControl_data();
    void copyTakesTheTextOfTheMenusControl();

    void stayOnTopReplacesACountedNoteLength();

    void latestNewsOpensTheNewsPage();
    void latestNewsFailureSaysNothing();

    void updateCheckTellsWhatTheFeedSays_data();
    void updateCheckTellsWhatTheFeedSays();
    void updateCheckWithoutLibraryGivesTheLoadersMessage();
    void updateCheckLeavesTheWindowUsableAndCanBeCancelled();

private:
    // A file in the test's temporary folder with `content`; its path.
    QString writeFile(const QString &name, const QByteArray &content);
    // Sets up a harness that captures the window's message boxes in m_boxes.
    void capture(FormHarness &harness);

    // Owns the folder. Replacing or destroying the pointer deletes the folder together with the
    // files written there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled only after capture() has been called on the test's harness.
    std::vector<Box> m_boxes;
};

void tst_TForm1Commands::init()
{
    // Also removes the folder of the row before, so a file name can be used again without meeting
    // old content.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_boxes.clear();
}

// Ends the run with qFatal instead of QVERIFY, because the Qt Test macros leave a function with a
// plain return and this one must give back a path. The file is closed on leaving, so its content
// is written out before a test uses the path.
QString tst_TForm1Commands::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The sink takes the place of real message boxes, which would wait for an answer. It keeps a
// pointer to this test object, which outlives the harness because harnesses are locals of the test
// functions. A test without this call gets the real modal box.
void tst_TForm1Commands::capture(FormHarness &harness)
{
    harness.form->setMessageBoxSink([this](const QString &title, const QString &text) {
        m_boxes.push_back({ title, text });
    });
}

void tst_TForm1Commands::insertReadsTheDurationIntoTimeEdit_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("bpm");
    QTest::newRow("comma") << ","
                           << "1,000"
                           << "240,000";
    QTest::newRow("point") << "."
                           << "1.000"
                           << "240.000";
}

// The row's separator is given to the harness, and both results must be written with it. Four
// beats in one second give 4 * 60 / 1 = 240 BPM.
void tst_TForm1Commands::insertReadsTheDurationIntoTimeEdit()
{
    QFETCH(QString, separator);
    QFETCH(QString, time);
    QFETCH(QString, bpm);
    FormHarness harness(separator);
    TForm1 *form = harness.form;
    capture(harness);
    const QString file = writeFile(QStringLiteral("second.wav"), oneSecond());
    // Answers instead of the dialog: the returned path counts as the chosen file, and an empty
    // string as Cancel.
    form->setFileChooser([&](QFileDialog &) { return file; });
    QCOMPARE(form->tempoSource(), 0);

    chooseInsert(form);
    QCOMPARE(form->TimeEdit->text(), time);
    // The source is 0 on a new form, becomes 1 when a tempo is typed into BPMEdit and 2 when a
    // time is inserted, as the tests here show. Checking it proves that the tempo now follows the
    // time.
    QCOMPARE(form->tempoSource(), 2);
    // 1 measure of 4/4 in one second.
    QCOMPARE(form->BPMEdit->text(), bpm);
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

// A file cut to half its declared length: the time it holds goes in, and a notice says what
// its header declares instead of taking that as the time.
void tst_TForm1Commands::insertOfACutFileGivesTheTimeItHoldsAndSaysSo()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    // The header declares eight seconds of data.
    const QByteArray whole = waveFile(2, 44100, 16, 8 * 176400);
    // Keeps the 44 header bytes and four of the eight seconds. The header is left as it was and
    // now promises twice what is there.
    const QString file = writeFile(QStringLiteral("cut.wav"), whole.left(44 + 4 * 176400));
    form->setFileChooser([&](QFileDialog &) { return file; });

    chooseInsert(form);
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("4,000"));
    QCOMPARE(form->tempoSource(), 2);
    // Four beats in the four seconds present: 4 * 60 / 4 = 60. Taking the declared eight seconds
    // would have given 30.
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("60,000"));
    QCOMPARE(m_boxes.size(), size_t(1));
    // The notice writes its seconds with a point even though the fields use a comma.
    QCOMPARE(m_boxes[0].text,
        file + QStringLiteral(": truncated: the header declares 8.000 s, 4.000 s are present"));
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Commands::insertDialogAsksForAnExistingWaveFile()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    int asked = 0;
    form->setFileChooser([&](QFileDialog &dialog) {
        ++asked;
        // A failing QCOMPARE executes a plain return, which does not compile in a lambda that
        // returns a QString. The checks therefore sit in an inner lambda without a result.
        [&] {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Select wave file"));
            QCOMPARE(dialog.nameFilters(), QStringList { QStringLiteral("Wave files (*.wav)") });
            QCOMPARE(dialog.defaultSuffix(), QStringLiteral("wav"));
            QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog.parentWidget(), form);
        }();
        return QString();
    });
    // Noted beforehand, because opening the dialog must not move the program's working directory.
    const QString directory = QDir::currentPath();
    chooseInsert(form);
    // Proves that the chooser ran exactly once; had it not been called, the checks inside it would
    // have been skipped without a failure.
    QCOMPARE(asked, 1);
    QCOMPARE(QDir::currentPath(), directory);
    QCOMPARE(form->WaveOpen()->objectName(), QStringLiteral("WaveOpen"));
}

// One chooser serves three rounds: it notes what the dialog has selected on opening, then gives
// the current answer. The first round picks a file, the later two cancel.
void tst_TForm1Commands::insertOffersThePreviousFileAgain()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    const QString first = writeFile(QStringLiteral("first.wav"), oneSecond());
    QStringList offered;
    QString answer = first;
    form->setFileChooser([&](QFileDialog &dialog) {
        offered << dialog.selectedFiles().value(0);
        return answer;
    });
    chooseInsert(form);
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("1,000"));
    // From here on the chooser cancels, yet the file of the first round must still be offered.
    answer.clear();
    chooseInsert(form);
    QCOMPARE(offered.size(), 2);
    QVERIFY(offered[0] != first);
    QCOMPARE(offered[1], first);
    // A cancelled dialog keeps the file to offer.
    chooseInsert(form);
    // value() gives an empty string when there was no third round, so that case fails the
    // comparison instead of reading past the end.
    QCOMPARE(offered.value(2), first);
}

void tst_TForm1Commands::insertCancelledChangesNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    harness.tabInto(form->BPMEdit);
    // Sets up a state worth keeping: 120 BPM for four beats gives 4 * 60 / 120 = 2 seconds, with
    // the typed tempo as the source.
    QTest::keyClicks(form->BPMEdit, QStringLiteral("120"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    QCOMPARE(form->tempoSource(), 1);
    form->setFileChooser([](QFileDialog &) { return QString(); });

    chooseInsert(form);
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("120,000"));
    QCOMPARE(form->tempoSource(), 1);
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Commands::insertOfAFileThatIsNoWaveSaysCanNotOpenFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file named .wav") << QByteArray("This is no sound at all.\n");
    QTest::newRow("empty file") << QByteArray("");
    // 12 bytes of RIFF header, 8 of chunk header and 16 of format make 36, so the file ends just
    // before its "data" chunk.
    QTest::newRow("header cut after the format") << oneSecond().left(36);
    // The length is given because the size field contains zero bytes; without it the array would
    // end after the first five bytes.
    QTest::newRow("other RIFF form") << QByteArray("RIFF\x04\0\0\0AVI ", 12);
}

// Each row must give a single box and leave the typed tempo, the time worked out from it and the
// source as they were.
void tst_TForm1Commands::insertOfAFileThatIsNoWaveSaysCanNotOpenFile()
{
    QFETCH(QByteArray, content);
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    harness.tabInto(form->BPMEdit);
    QTest::keyClicks(form->BPMEdit, QStringLiteral("120"));
    const QString file = writeFile(QStringLiteral("notes.wav"), content);
    form->setFileChooser([&](QFileDialog &) { return file; });

    chooseInsert(form);
    QCOMPARE(m_boxes.size(), size_t(1));
    QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Can not open file"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    QCOMPARE(form->tempoSource(), 1);
    QVERIFY(harness.errors.isEmpty());
}

// Leaves out capture(), so the form shows its real QMessageBox, and checks the properties that the
// sink does not pass on: icon, buttons and parent.
void tst_TForm1Commands::canNotOpenFileIsACriticalBoxTitledFehler()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    const QString file = writeFile(QStringLiteral("text.wav"), "no sound");
    form->setFileChooser([&](QFileDialog &) { return file; });
    QPointer<QMessageBox> shown;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget *owner = nullptr;
    // Queued before the command, because the modal box holds chooseInsert() until it is closed;
    // the timer runs inside the box's own event loop. The properties are copied out while the box
    // exists, and accept() lets the command return.
    QTimer::singleShot(0, this, [&] {
        shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!shown)
            return;
        title = shown->windowTitle();
        text = shown->text();
        icon = shown->icon();
        buttons = shown->standardButtons();
        owner = shown->parentWidget();
        shown->accept();
    });
    chooseInsert(form);
    QCOMPARE(title, QStringLiteral("Fehler"));
    QCOMPARE(text, QStringLiteral("Can not open file"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(owner, form);
    QVERIFY(harness.errors.isEmpty());
}

// The file is well formed but has no channels, so block size and byte rate are both 0 and no
// length can be found by dividing by them. It still counts as a wave file: no box appears, and a
// time of zero replaces the 2,000 that came from the typed tempo.
void tst_TForm1Commands::insertOfZeroChannelsWritesZeroAndRecalculates()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    harness.tabInto(form->BPMEdit);
    QTest::keyClicks(form->BPMEdit, QStringLiteral("120"));
    const QString file = writeFile(QStringLiteral("silence.wav"), waveFile(0, 44100, 16, 176400));
    form->setFileChooser([&](QFileDialog &) { return file; });

    chooseInsert(form);
    QVERIFY(m_boxes.empty());
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->tempoSource(), 2);
    // A time of zero gives a tempo of zero rather than a division by it.
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("0,000"));
}

namespace {

// A drag of `urls` entering the window over `target` and, when the window takes it, dropped
// there. Sent to the window's native window, so Qt picks the widget that takes the drop as
// it does for a real drag. Returns whether the drag was taken.
bool dragAndDrop(TForm1 *form, QWidget *target, const QList<QUrl> &urls)
{
    // The events only point to this object, so it has to live until the last of them has been
    // sent.
    QMimeData mime;
    mime.setUrls(urls);
    QWindow *window = form->windowHandle();
    // The form is the top-level widget, so a position within it is also a position within its
    // native window.
    const QPoint pos = target->mapTo(form, target->rect().center());
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) {
        // A refused drag still ends with a leave event, as a real one does, so that Qt forgets the
        // widget it was over before the next drag.
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
        return false;
    }
    // Entering and moving are answered separately, so a drag that was let in can still be refused
    // at this point.
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(window, &leave);
        return false;
    }
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // All three actions were offered, and the form has to settle on copying. Reporting a move
    // would tell the source that it may delete the user's file.
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

} // namespace

void tst_TForm1Commands::droppedWaveFileIsInserted_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::newRow("onto TimeEdit") << "TimeEdit"
                                   << "loop.wav";
    QTest::newRow("onto the background") << "ClientArea"
                                         << "loop.wav";
    QTest::newRow("onto a label") << "Label9"
                                  << "loop.wav";
    QTest::newRow("onto the LED display") << "BeatCount"
                                          << "loop.wav";
    QTest::newRow("name in capitals") << "TimeEdit"
                                      << "LOOP.WAV";
    // Only the name differs: the content is the same wave data, which the replaced analysis does
    // not read.
    QTest::newRow("a FLAC loop") << "ClientArea"
                                 << "loop.flac";
}

void tst_TForm1Commands::droppedWaveFileIsInserted()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    const QString file = writeFile(name, oneSecond());
    auto *widget = form->findChild<QWidget *>(target);
    QVERIFY(widget);

    // A dropped audio file runs "Insert tempo of loop": here with an analysis that finds one
    // measure in the second.
    QStringList analysed;
    // Reports 44100 frames at 44100 Hz, thus one second with the span reaching to the end. The
    // path is noted to show which file was handed over, and how often.
    form->setLoopAnalyzer([&](const QString &path, const LoopAnalysisRequest &) {
        analysed << path;
        LoopAnalysisReport report;
        report.frames = 44100;
        report.sampleRate = 44100;
        report.seconds = 1;
        report.spanEndFrame = report.frames;
        report.tempo.best = { 240, 1, 4, 1 };
        return report;
    });
    QVERIFY(dragAndDrop(form, widget, { QUrl::fromLocalFile(file) }));
    // Waits, since the result may reach the field only after the drop has returned and events have
    // been handled.
    QTRY_COMPARE(form->TimeEdit->text(), QStringLiteral("1,000"));
    QCOMPARE(analysed, QStringList { file });
    QCOMPARE(form->tempoSource(), 2);
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("240,000"));
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Commands::dropOfOtherThingsIsRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("text file") << "text";
    QTest::newRow("web address of a wave file") << "web";
    QTest::newRow("two wave files") << "two";
    QTest::newRow("plain text naming a wave file") << "plain";
}

// All files written here hold valid wave data, so a refusal can only come from the file's name,
// the kind of address or the number of files.
void tst_TForm1Commands::dropOfOtherThingsIsRefused()
{
    QFETCH(QString, what);
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    const QString wave = writeFile(QStringLiteral("a.wav"), oneSecond());
    QList<QUrl> urls;
    if (what == QLatin1String("text"))
        urls << QUrl::fromLocalFile(writeFile(QStringLiteral("notes.txt"), oneSecond()));
    else if (what == QLatin1String("web"))
        urls << QUrl(QStringLiteral("http://www.brellix.example/loop.wav"));
    else if (what == QLatin1String("two"))
        urls << QUrl::fromLocalFile(wave)
             << QUrl::fromLocalFile(writeFile(QStringLiteral("b.wav"), oneSecond()));

    // dragAndDrop() carries only addresses, so a drag of plain text is put to the form's own test
    // directly.
    if (what == QLatin1String("plain")) {
        QMimeData mime;
        mime.setText(wave);
        QVERIFY(!TForm1::isAudioFileDrag(&mime));
    } else {
        QVERIFY(!dragAndDrop(form, form->TimeEdit, urls));
    }
    // Gives an insertion that was queued by mistake the chance to run, so that the checks below
    // would notice it.
    QCoreApplication::processEvents();
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("0,000"));
    QCOMPARE(form->tempoSource(), 0);
    QVERIFY(m_boxes.empty());
}

// A drop and the dialog share the remembered file, and it is remembered even when the analysis
// fails. The drop itself is taken because of the file's name; its content is judged only
// afterwards.
void tst_TForm1Commands::droppedFileIsOfferedByTheDialog()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    const QString file = writeFile(QStringLiteral("dropped.wav"), QByteArray("no wave"));
    form->setLoopAnalyzer([](const QString &path, const LoopAnalysisRequest &) {
        LoopAnalysisReport report;
        report.error = (path + QStringLiteral(": not a readable audio file")).toStdString();
        return report;
    });
    QVERIFY(dragAndDrop(form, form->TimeEdit, { QUrl::fromLocalFile(file) }));
    // A dropped file that is no audio file is told in one box naming it.
    QTRY_COMPARE(m_boxes.size(), size_t(1));
    QCOMPARE(m_boxes[0].text, file + QStringLiteral(": not a readable audio file"));
    QString offered;
    form->setFileChooser([&](QFileDialog &dialog) {
        offered = dialog.selectedFiles().value(0);
        return QString();
    });
    chooseInsert(form);
    QCOMPARE(offered, file);
}

void tst_TForm1Commands::copyTakesTheTextOfTheMenusControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "<stale>": the clipboard keeps what it had
    QTest::newRow("numeric edit with a result") << "TimeEdit"
                                                << "2,000";
    QTest::newRow("numeric edit typed in") << "BPMEdit"
                                           << "120,000";
    QTest::newRow("numeric edit at its start value") << "SongBmp"
                                                     << "100,000";
    QTest::newRow("result edit") << "Length"
                                 << "4:00.000";
    // Here the copy must replace the old clipboard text with an empty one, which tells a copy of
    // nothing from no copy at all.
    QTest::newRow("empty result edit") << "Freqedit"
                                       << "";
    // A right click on the label brings up the menu for the window rather than for a field, so
    // there is nothing to copy.
    QTest::newRow("window: Copy disabled") << "Label1"
                                           << "<stale>";
}

void tst_TForm1Commands::copyTakesTheTextOfTheMenusControl()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    FormHarness harness;
    TForm1 *form = harness.form;
    harness.tabInto(form->BPMEdit);
    QTest::keyClicks(form->BPMEdit, QStringLiteral("120"));
    form->Freqedit->clear();
    // A marker that no field holds, so a copy that did not happen can be recognised.
    QApplication::clipboard()->setText(QStringLiteral("<stale>"));

    auto *widget = form->findChild<QWidget *>(name);
    QVERIFY(widget);
    rightClick(widget);
    QCOMPARE(form->Copy1->isEnabled(), expected != QLatin1String("<stale>"));
    // Chosen (only an enabled item can be) or not, the clipboard is as expected.
    form->Copy1->trigger();
    // trigger() stops at a disabled item, so the handler is also called directly: it has to leave
    // the clipboard alone by itself when the menu has no field to copy from.
    form->Copy1Click();
    form->PopupMenu2->hide();
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QVERIFY(QApplication::clipboard()->mimeData()->hasText());
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Commands::stayOnTopReplacesACountedNoteLength()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // Both texts still come from the song's tempo, before any counting. They are what must be back
    // later.
    const QString songNoteLength = form->NoteLength->text();
    const QString songFrequency = form->Freqedit->text();
    form->BCAssign->trigger();
    // Taps 250 ms apart give 60000 / 250 = 240 BPM. With BCAssign on, the counted tempo also
    // changes the note length.
    for (int i = 0; i < 3; ++i) {
        harness.tap();
        harness.advance(250);
    }
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(240));
    QVERIFY(form->NoteLength->text() != songNoteLength);

    // Switching this on works the note length and frequency out from the song again, while the
    // counted value and the BCAssign setting stay.
    form->Stayontop->trigger();
    QCOMPARE(form->NoteLength->text(), songNoteLength);
    QCOMPARE(form->Freqedit->text(), songFrequency);
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(240));
    QVERIFY(form->BCAssign->isChecked());
    QVERIFY(form->Stayontop->isChecked());
    form->Stayontop->trigger();
    QVERIFY(!form->Stayontop->isChecked());
    // In Qt, changing a window's flags can hide it until it is shown again, so the form must still
    // be visible after both switches.
    QVERIFY(form->isVisible());
}

void tst_TForm1Commands::latestNewsOpensTheNewsPage()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QList<QUrl> opened;
    form->setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    form->Latestnews1->trigger();
    // Comparing whole lists also proves that the page was opened just once.
    QCOMPARE(opened, QList<QUrl> { TForm1::newsAddress() });
    QVERIFY(TForm1::newsAddress().isValid());
    QVERIFY(TForm1::newsAddress().scheme().startsWith(QLatin1String("http")));
}

void tst_TForm1Commands::latestNewsFailureSaysNothing()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    int asked = 0;
    // Returning false reports that the page could not be opened.
    form->setUrlOpener([&](const QUrl &) {
        ++asked;
        return false;
    });
    form->Latestnews1->trigger();
    QCOMPARE(asked, 1);
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
    // Catches a modal box that was shown without passing through the sink.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_TForm1Commands::updateCheckTellsWhatTheFeedSays_data()
{
    QTest::addColumn<QByteArray>("feed"); // null: no feed file
    QTest::addColumn<QString>("text"); // the start of the library's message
    QTest::newRow("newer") << QByteArray("product=Metrilo\nversion=1.6.0.0\nurl=http://x/\n")
                           << "A newer version of Metrilo is available: 1.6.0.0 (this is "
                              "1.5.0.7).\n\nYou can get it at:\nhttp://x/";
    QTest::newRow("same") << QByteArray("product=Metrilo\nversion=1.5.0.7\nurl=http://x/\n")
                          << "This is the latest version of Metrilo (1.5.0.7).";
    // A null array, unlike an empty one, makes the test point to a file that does not exist. Only
    // the start of the message is compared, since the reason that follows depends on the system.
    QTest::newRow("unreadable") << QByteArray() << "The update information could not be read: ";
}

// Runs the real library against a local feed file. Two kinds of message are kept apart: the
// library's own go to g_libraryMessages, while those about loading it go to loaderMessages, which
// must stay empty.
void tst_TForm1Commands::updateCheckTellsWhatTheFeedSays()
{
    QFETCH(QByteArray, feed);
    QFETCH(QString, text);
    // Loaded here as well so that its sink can be set. The program is given the same path and so
    // gets the same loaded instance, with that sink in place.
    QLibrary library(builtLibrary());
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // resolve() gives an untyped function pointer, or null when the name is not exported. The cast
    // has to match the library's real signature.
    auto setSink = reinterpret_cast<SetMessageSink>(library.resolve("brxSetMessageSink"));
    QVERIFY(setSink);
    // The folder "gone" is not created, so reading the feed must fail.
    const QString path = feed.isNull() ? m_dir->filePath(QStringLiteral("gone/version.txt"))
                                       : writeFile(QStringLiteral("version.txt"), feed);
    qputenv("METRILO_UPDATE_FEED", QUrl::fromLocalFile(path).toEncoded());
    g_libraryMessages.clear();
    setSink(collectLibraryMessage, nullptr);
    UpdateCheck::setLibraryCandidates({ builtLibrary() });
    std::vector<Box> loaderMessages;
    UpdateCheck::setMessageSink([&](QWidget *, const QString &message) {
        loaderMessages.push_back({ {}, message });
    });

    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    QCOMPARE(form->VersionLabel->infoString(), QStringLiteral("1.5.0.7"));
    rightClick(form->ClientArea);
    form->Checkfornewerversion1->trigger();
    form->PopupMenu2->hide();
    // The answer can come after the command has returned, so events are handled until it is there.
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));

    // The global settings are put back before the checks below, because a failing check returns at
    // once and would leave them to the next test. The lambda set as message sink also refers to a
    // local variable.
    setSink(nullptr, nullptr);
    UpdateCheck::setMessageSink({});
    UpdateCheck::setLibraryCandidates({});
    qunsetenv("METRILO_UPDATE_FEED");
    QVERIFY(loaderMessages.empty());
    QCOMPARE(g_libraryMessages.size(), size_t(1));
    QVERIFY2(g_libraryMessages[0].text.startsWith(text), qPrintable(g_libraryMessages[0].text));
    // The program adds nothing of its own.
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Commands::updateCheckWithoutLibraryGivesTheLoadersMessage()
{
    // The missing folder has a telling name, so the message can be recognised as the loader's own
    // text about this path.
    UpdateCheck::setLibraryCandidates({ m_dir->filePath(QStringLiteral("nowhere/brxupdt")) });
    QWidget *owner = nullptr;
    QStringList messages;
    UpdateCheck::setMessageSink([&](QWidget *form, const QString &message) {
        owner = form;
        messages << message;
    });
    FormHarness harness;
    capture(harness);
    harness.form->Checkfornewerversion1->trigger();
    // Taken away right after the command, so the message must have arrived before trigger()
    // returned: a library that does not load is reported without waiting.
    UpdateCheck::setMessageSink({});
    UpdateCheck::setLibraryCandidates({});
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(QLatin1String("nowhere")), qPrintable(messages[0]));
    QCOMPARE(owner, harness.form);
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

// A feed server that takes the request and never answers: the window goes on computing as
// the user types, the check's progress box offers Cancel, and Cancel ends it quietly.
void tst_TForm1Commands::updateCheckLeavesTheWindowUsableAndCanBeCancelled()
{
    // Listens on 127.0.0.1 and never accepts: the system completes the connection and
    // takes the request, and no answer ever comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing also sets the port to 0, which asks the system for any free one, so test runs side
    // by side do not collide. getsockname() reads back the port that was given.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(listener >= 0);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    // The queue of waiting connections is what lets a client connect although accept() is not
    // called.
    QCOMPARE(::listen(listener, 4), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Guards are used here because a failing check returns from the middle of the test. They run
    // in reverse order, and the harness, declared after them, is destroyed before any of them, so
    // the form is gone when the settings are put back.
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    qputenv("METRILO_UPDATE_FEED",
        QStringLiteral("http://127.0.0.1:%1/version.txt").arg(ntohs(address.sin_port)).toUtf8());
    const auto unsetFeed = qScopeGuard([] { qunsetenv("METRILO_UPDATE_FEED"); });

    QLibrary library(builtLibrary());
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto setSink = reinterpret_cast<SetMessageSink>(library.resolve("brxSetMessageSink"));
    QVERIFY(setSink);
    g_libraryMessages.clear();
    setSink(collectLibraryMessage, nullptr);
    const auto resetSink = qScopeGuard([setSink] { setSink(nullptr, nullptr); });
    UpdateCheck::setLibraryCandidates({ builtLibrary() });
    const auto resetCandidates = qScopeGuard([] { UpdateCheck::setLibraryCandidates({}); });

    FormHarness harness;
    TForm1 *form = harness.form;
    capture(harness);
    harness.showAndActivate();
    form->Checkfornewerversion1->trigger();
    // The command has returned with no message although the server is silent, so the check did not
    // wait for it.
    QVERIFY(g_libraryMessages.empty());

    // Focus by Tab selects the field's whole text, so the typed 2 replaces it: four beats in 2
    // seconds are 120 BPM.
    form->TimeEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->TimeEdit, QStringLiteral("2"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("120,000"));

    // The box may appear some time after the command, so both its existence and its being visible
    // are waited for.
    QTRY_VERIFY(
        form->findChild<QProgressDialog *>() && form->findChild<QProgressDialog *>()->isVisible());
    // Becomes null when the box is deleted, so it can still be tested after Cancel.
    QPointer<QProgressDialog> progress = form->findChild<QProgressDialog *>();
    // Shown beside the window, not over its input: the typing goes on into the field.
    QCOMPARE(progress->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    // Removes the 2 before a 4 is typed. The result, 4 * 60 / 4 = 60, shows that both keys reached
    // the field and that the form recalculated with the box open.
    QTest::keyClick(form->TimeEdit, Qt::Key_Backspace);
    QTest::keyClicks(form->TimeEdit, QStringLiteral("4"));
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("4,000"));
    QCOMPARE(form->BPMEdit->text(), QStringLiteral("60,000"));

    // The button is found by type alone; it is the one the progress box offers for cancelling.
    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
    // Hidden or deleted are both accepted as the end of the box.
    QTRY_VERIFY(!progress || !progress->isVisible());
    // Waits a little longer, so that a message sent late by the cancelled check would still be
    // caught by the next lines.
    QTest::qWait(400);
    QVERIFY(g_libraryMessages.empty());
    QVERIFY(m_boxes.empty());
    QVERIFY(harness.errors.isEmpty());
}

QTEST_MAIN(tst_TForm1Commands)
#include "tst_tform1_commands.moc"
