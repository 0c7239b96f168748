// SPDX-License-Identifier: MIT
// The four stored options through the window: read while it is created, written at every
// close, and the faults of a bad stored value or a refused write.
#include "helper_form.h"

#include "platform/errorreporter.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"
#include "platform/tmarscaption.h"
#include "platform/tvalidatoredit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTest>

#include "ui/tempotoolswindow.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs TForm1 against a settings file in a temporary ConfigFolder and compares the same four
// options in up to three places: the file before the start, the controls after creation, and the
// file after the close. Usually a FormHarness creates the form from that folder and collects what
// gets reported; its second argument decides whether the window is shown at once. Where texts must
// be in place before creation, the test builds the form itself and calls FormCreate by hand. Each
// ConfigFolder is declared ahead of the form that uses it, so the store outlives the closing
// write.
class tst_TForm1Settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedOptionsAreAppliedAndWrittenBack_data();
    void storedOptionsAreAppliedAndWrittenBack();
    void storedReverseRunsItsClickHandlingBeforeShow();
    void storedFalseReverseRunsNoHandling();
    void storedStayOnTopOpensOnTopAndTogglesOff();
    void badValueSkipsTheRestOfCreationButTheWindowWorks();
    void everyCloseStoresTheOptions_data();
    void everyCloseStoresTheOptions();
    void optionsSurviveARestart();
    void refusedWriteIsReportedOnceAndTheWindowCloses();
    void pipeAsStoreOpensTheWindowAndIsMovedAsideAtClose();
    void startReadsTheFileOnceAndCloseWritesItOnceKeepingTheRest();
};

namespace {

// The order matters: storedValues and shownOptions build texts that are compared by position, and
// the expected strings in the rows follow the same order.
const QStringList kNames { QStringLiteral("StayOnTop"), QStringLiteral("Reverse"),
    QStringLiteral("BeatCountAssign"), QStringLiteral("ClickOnFlash") };

// The four stored values as "StayOnTop Reverse BeatCountAssign ClickOnFlash" texts.
QString storedValues(const ConfigFolder &config)
{
    QStringList values;
    for (const QString &name : kNames)
        values << config.storedValue(name);
    return values.join(QLatin1Char(' '));
}

// The four options as the window shows them, 1 or 0 each, in the same order.
QString shownOptions(const TForm1 *form)
{
    QStringList values;
    // Must stay in the order of kNames. "1 1 0 1", for example, means everything but BCAssign is
    // checked.
    for (const bool on : { form->Stayontop->isChecked(), form->CBReverse->isChecked(),
             form->BCAssign->isChecked(), form->CBClickOnFlash->isChecked() })
        values << (on ? QStringLiteral("1") : QStringLiteral("0"));
    return values.join(QLatin1Char(' '));
}

bool isOnTop(const TForm1 *form)
{
    // Asks the window itself and not the menu item, so an item that is checked without the flag
    // having reached the window is noticed.
    return form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Writes texts as the window's own code would, without raising their handlers.
void setQuietly(QLineEdit *edit, const QString &text)
{
    // Blocks only this edit's signals, and only until the function returns, so later clicks and
    // typing reach their handlers as usual.
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

} // namespace

// The options are read in the order StayOnTop, Reverse, BeatCountAssign, ClickOnFlash, and reading
// ends at the first bad one. Whatever comes before it is applied; that option and those after it
// stay at 0. The close then writes what the window shows, so "written" equals "applied" in each
// row, even where the file held something else.
void tst_TForm1Settings::storedOptionsAreAppliedAndWrittenBack_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no settings file at all
    QTest::addColumn<QString>("applied");
    // An empty text means that no report is expected.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("written");

    QTest::newRow("first start") << QByteArray() << "0 0 0 0"
                                 << ""
                                 << "0 0 0 0";
    QTest::newRow("StayOnTop 1") << QByteArray("[General]\nStayOnTop=1\n") << "1 0 0 0"
                                 << ""
                                 << "1 0 0 0";
    QTest::newRow("Reverse 1") << QByteArray("[General]\nReverse=1\n") << "0 1 0 0"
                               << ""
                               << "0 1 0 0";
    QTest::newRow("BeatCountAssign 2 is true, written back as 1")
        << QByteArray("[General]\nBeatCountAssign=2\n") << "0 0 1 0"
        << ""
        << "0 0 1 0";
    QTest::newRow("ClickOnFlash 1") << QByteArray("[General]\nClickOnFlash=1\n") << "0 0 0 1"
                                    << ""
                                    << "0 0 0 1";
    QTest::newRow("all four, zeros")
        << QByteArray("[General]\nStayOnTop=0\nReverse=0\nBeatCountAssign=0\nClickOnFlash=0\n")
        << "0 0 0 0"
        << ""
        << "0 0 0 0";
    // 4294967295 is 2^32 - 1, the largest value that fits into 32 bits. It, 7 and the negative -1
    // all count as true, and all come back as a plain 1.
    QTest::newRow("all four, any non-zero") << QByteArray(
        "[General]\nStayOnTop=7\nReverse=-1\nBeatCountAssign=1\nClickOnFlash=4294967295\n")
                                            << "1 1 1 1"
                                            << ""
                                            << "1 1 1 1";
    // BeatCountAssign and ClickOnFlash are valid here but come after the bad Reverse, so they are
    // not applied, and the close replaces their stored 1 with 0.
    QTest::newRow("Reverse as text: StayOnTop applied, the rest keep their defaults")
        << QByteArray("[General]\nStayOnTop=1\nReverse=yes\nBeatCountAssign=1\nClickOnFlash=1\n")
        << "1 0 0 0" << QString::fromUtf8("Ungültiger Datentyp für 'Reverse'") << "1 0 0 0";
    // 4294967296 is 2^32, one more than the last value accepted in the row "any non-zero". It is a
    // number, so the report is the one for data that cannot be fetched, not the one for a wrong
    // type.
    QTest::newRow("number too large for 32 bits")
        << QByteArray("[General]\nStayOnTop=1\nReverse=1\nBeatCountAssign=4294967296\n"
                      "ClickOnFlash=1\n")
        << "1 1 0 0" << QString::fromUtf8("Konnte Daten für 'BeatCountAssign' nicht holen")
        << "1 1 0 0";
    // Reverse=1 would be valid, but the reading has already ended at StayOnTop.
    QTest::newRow("bad first value: nothing applied")
        << QByteArray("[General]\nStayOnTop=on\nReverse=1\n") << "0 0 0 0"
        << QString::fromUtf8("Ungültiger Datentyp für 'StayOnTop'") << "0 0 0 0";
}

void tst_TForm1Settings::storedOptionsAreAppliedAndWrittenBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, applied);
    QFETCH(QString, error);
    QFETCH(QString, written);
    ConfigFolder config;
    // Tests for null, not for empty: an empty but non-null content would still create a file,
    // which is a different case from having none.
    if (!content.isNull())
        config.writeIni(content);

    // Created but not yet shown, so the checks up to showAndActivate see the work of creation
    // alone.
    FormHarness harness(QStringLiteral(","), false, &config);
    TForm1 *form = harness.form;
    QCOMPARE(shownOptions(form), applied);
    // The flag has to agree with the menu item already before the first show.
    QCOMPARE(isOnTop(form), form->Stayontop->isChecked());
    QCOMPARE(harness.errors, error.isEmpty() ? QStringList() : QStringList { error });
    // The lists are set up whatever the settings hold.
    QCOMPARE(form->Groove->currentText(), QStringLiteral("4/4"));
    QCOMPARE(form->CBNote->currentText(), QStringLiteral("1/16"));

    // The window opens.
    harness.showAndActivate();
    QVERIFY(form->isVisible());
    QVERIFY(form->isShownFlag());

    form->Exit1->trigger();
    QVERIFY(!form->isVisible());
    // Still the count from creation: neither showing nor closing may report the bad value again.
    QCOMPARE(harness.errors.size(), error.isEmpty() ? 0 : 1);
    QCOMPARE(storedValues(config), written);
}

void tst_TForm1Settings::storedReverseRunsItsClickHandlingBeforeShow()
{
    // What a user's click on the unchecked box makes of these texts...
    FormHarness reference;
    setQuietly(reference.form->TimeEdit, QStringLiteral("2,000"));
    setQuietly(reference.form->NewTimeEdit, QStringLiteral("3,000"));
    QTest::mouseClick(reference.form->CBReverse, Qt::LeftButton);
    QVERIFY(reference.form->CBReverse->isChecked());
    const QString percent = reference.form->PercentEdit->text();
    const QString caption = reference.form->ChangeLabel->text();
    // Guards the comparison further down. If the click had left the percentage at zero, a window
    // that did no handling at all could match it.
    QVERIFY(percent != QStringLiteral("0,000"));

    // ... a stored true Reverse makes of them while the window is created, before it shows.
    ConfigFolder config;
    config.writeIni("[General]\nReverse=1\n");
    QStringList errors;
    // The sink keeps a reference to the local list, so it must be taken out again before the list
    // goes away.
    ErrorReporter::setSink([&errors](const QString &message) { errors << message; });
    // Built without the harness, which would have run the creation before the texts below could be
    // set.
    TForm1 form;
    // Fixes the separator to the comma used in the texts below, ahead of FormCreate, which needs
    // it to read them.
    form.setDecimalSeparatorSource([] { return QStringLiteral(","); });
    setQuietly(form.TimeEdit, QStringLiteral("2,000"));
    setQuietly(form.NewTimeEdit, QStringLiteral("3,000"));
    form.ChangeLabel->setText(QStringLiteral("marker"));
    form.FormCreate();
    // Removed before the checks, because a failing QVERIFY or QCOMPARE returns from the function
    // at once.
    ErrorReporter::setSink({});
    QVERIFY(errors.isEmpty());
    // Hidden and never flagged as shown, so the results below can only come from creation.
    QVERIFY(!form.isVisible());
    QVERIFY(!form.isShownFlag());
    QVERIFY(form.CBReverse->isChecked());
    QCOMPARE(form.PercentEdit->text(), percent);
    QCOMPARE(form.ChangeLabel->text(), caption);
}

// Uses a marker in ChangeLabel to see whether the handling ran: with a stored 0 the marker
// survives. The second window is the counter-check, proving that the handling does replace the
// marker even when there is nothing to calculate.
void tst_TForm1Settings::storedFalseReverseRunsNoHandling()
{
    QStringList errors;
    ErrorReporter::setSink([&errors](const QString &message) { errors << message; });
    ConfigFolder config;
    config.writeIni("[General]\nReverse=0\n");
    TForm1 form;
    form.ChangeLabel->setText(QStringLiteral("marker"));
    form.FormCreate();
    QVERIFY(!form.CBReverse->isChecked());
    QCOMPARE(form.ChangeLabel->text(), QStringLiteral("marker"));

    // With the fields at zero the handling writes the no-change caption.
    ConfigFolder checked;
    checked.writeIni("[General]\nReverse=1\n");
    TForm1 other;
    other.ChangeLabel->setText(QStringLiteral("marker"));
    other.FormCreate();
    QCOMPARE(other.ChangeLabel->text(), QStringLiteral("% (No change)"));
    ErrorReporter::setSink({});
    QVERIFY(errors.isEmpty());
}

void tst_TForm1Settings::storedStayOnTopOpensOnTopAndTogglesOff()
{
    ConfigFolder config;
    config.writeIni("[General]\nStayOnTop=1\n");
    FormHarness harness(QStringLiteral(","), true, &config);
    TForm1 *form = harness.form;
    QVERIFY(form->Stayontop->isChecked());
    QVERIFY(isOnTop(form));
    QVERIFY(form->isVisible());

    // Toggled while the window is on screen. Qt hides a widget when its window flags are set anew,
    // so the visibility check below proves that the window was shown again.
    form->Stayontop->trigger();
    QVERIFY(!form->Stayontop->isChecked());
    QVERIFY(!isOnTop(form));
    QVERIFY(form->isVisible());
    form->close();
    QCOMPARE(config.storedValue(QStringLiteral("StayOnTop")), QStringLiteral("0"));
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Settings::badValueSkipsTheRestOfCreationButTheWindowWorks()
{
    ConfigFolder config;
    config.writeIni("[General]\nReverse=\"1,2\"\n");
    FormHarness harness(QStringLiteral(","), false, &config);
    TForm1 *form = harness.form;
    QCOMPARE(
        harness.errors, QStringList { QString::fromUtf8("Ungültiger Datentyp für 'Reverse'") });
    // Creation ended early and the window is not shown yet; the flag turns true only after
    // showAndActivate.
    QVERIFY(!form->isShownFlag());
    // Creation was left before its own tick, so the counter starts empty.
    QCOMPARE(form->tapCounter().tapCount(), 0);

    harness.showAndActivate();
    QVERIFY(form->isShownFlag());
    // Recalculation runs once the window is shown.
    harness.tabInto(form->BPMEdit);
    QTest::keyClicks(form->BPMEdit, QStringLiteral("120"));
    // At 120 beats per minute a beat lasts 60 / 120 = 0.5 s, so 2,000 is the length of four beats.
    QCOMPARE(form->TimeEdit->text(), QStringLiteral("2,000"));
    // The beat counter works; its series starts without the creation tick, so the first
    // interval counts as a pause and the reading comes one tap later.
    for (int i = 0; i < 3; ++i) {
        harness.tap();
        harness.advance(500);
    }
    // The taps fall at 0, 500 and 1000 ms. The first interval is taken as a pause, the second
    // gives 60000 / 500 = 120. Two taps would not be enough.
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(120));
    // Still only the report from creation; nothing done since has added another.
    QCOMPARE(harness.errors.size(), 1);
}

void tst_TForm1Settings::everyCloseStoresTheOptions_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit") << "exit";
    QTest::newRow("Alt+F4") << "altF4";
    QTest::newRow("title bar close button") << "closeButton";
    QTest::newRow("title bar window menu") << "windowMenu";
}

// All four values are stored as 0 and two are then changed, so the expected "0 1 1 0" cannot be
// met by a close that leaves the file as it was.
void tst_TForm1Settings::everyCloseStoresTheOptions()
{
    QFETCH(QString, how);
    ConfigFolder config;
    config.writeIni("[General]\nStayOnTop=0\nReverse=0\nBeatCountAssign=0\nClickOnFlash=0\n");
    FormHarness harness(QStringLiteral(","), true, &config);
    TForm1 *form = harness.form;
    form->BCAssign->trigger();
    QTest::mouseClick(form->CBReverse, Qt::LeftButton);

    if (how == QLatin1String("exit")) {
        form->Exit1->trigger();
    } else if (how == QLatin1String("altF4")) {
        // The key goes to an input field and not to the form, so the shortcut has to work from
        // inside a child control.
        QTest::keyClick(form->Measures, Qt::Key_F4, Qt::AltModifier);
    } else if (how == QLatin1String("closeButton")) {
        QTest::mouseClick(
            form->MarsCaption1, Qt::LeftButton, {}, form->MarsCaption1->closeButtonRect().center());
    } else {
        // The item is found by its text, "&" for the mnemonic included. If none matches, nothing
        // is triggered and the visibility check below fails.
        const QList<QAction *> actions = form->MarsCaption1->windowMenu()->actions();
        for (QAction *action : actions) {
            if (action->text() == QLatin1String("&Close"))
                action->trigger();
        }
    }
    QVERIFY(!form->isVisible());
    QCOMPARE(storedValues(config), QStringLiteral("0 1 1 0"));
    QVERIFY(harness.errors.isEmpty());
}

// Three runs share one folder. The first two live in blocks of their own and are destroyed before
// the next starts, so only the file can carry the options over. From "0 0 0 0" the first run
// switches three on, giving "1 1 0 1"; the second flips StayOnTop and BeatCountAssign, giving "0 1
// 1 1".
void tst_TForm1Settings::optionsSurviveARestart()
{
    ConfigFolder config;
    {
        FormHarness first(QStringLiteral(","), true, &config);
        QCOMPARE(shownOptions(first.form), QStringLiteral("0 0 0 0"));
        first.form->Stayontop->trigger();
        first.form->CBClickOnFlash->trigger();
        QTest::mouseClick(first.form->CBReverse, Qt::LeftButton);
        first.form->Exit1->trigger();
    }
    {
        FormHarness second(QStringLiteral(","), false, &config);
        QCOMPARE(shownOptions(second.form), QStringLiteral("1 1 0 1"));
        QVERIFY(isOnTop(second.form));
        second.showAndActivate();
        second.form->Stayontop->trigger();
        second.form->BCAssign->trigger();
        second.form->close();
    }
    FormHarness third(QStringLiteral(","), false, &config);
    QCOMPARE(shownOptions(third.form), QStringLiteral("0 1 1 1"));
    QVERIFY(!isOnTop(third.form));
    QVERIFY(third.errors.isEmpty());
}

void tst_TForm1Settings::refusedWriteIsReportedOnceAndTheWindowCloses()
{
    ConfigFolder config;
    // A file where the store's folder belongs: the folder cannot be made, whoever runs this.
    QFile blocker(QDir(config.path()).filePath(QStringLiteral("Brellix")));
    // Opening for writing is what creates the file; it stays empty.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FormHarness harness(QStringLiteral(","), true, &config);
    TForm1 *form = harness.form;
    QVERIFY(harness.errors.isEmpty()); // nothing to read is no fault
    form->BCAssign->trigger();
    form->Exit1->trigger();
    // Only the first option in writing order is named. The exact list also rules out one report
    // for each of the others.
    QCOMPARE(harness.errors,
        QStringList { QString::fromUtf8("Konnte Daten für 'StayOnTop' nicht setzen") });
    QVERIFY(!form->isVisible());
    // The obstacle must be left alone, not deleted or replaced by a folder to make the write
    // succeed.
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

// A pipe without a writer in the store's place would block the start in open(): the window
// opens without reading it, and the close moves it aside, writes a new file and says where
// the pipe went, once.
void tst_TForm1Settings::pipeAsStoreOpensTheWindowAndIsMovedAsideAtClose()
{
    ConfigFolder config;
    // mkfifo does not create missing parent folders, so they are made first.
    QVERIFY(QDir().mkpath(QFileInfo(config.iniFile()).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(config.iniFile()).constData(), 0600), 0);

    FormHarness harness(QStringLiteral(","), true, &config);
    TForm1 *form = harness.form;
    QVERIFY(form->isVisible());
    // Said once at the start, without opening the pipe.
    QCOMPARE(harness.errors,
        QStringList { QStringLiteral("The settings file %1 is not a plain file (a pipe, a device, "
                                     "a folder or a dangling link): every setting starts at its "
                                     "default, and when Metrilo closes the file is kept under "
                                     "another name")
                          .arg(QDir::toNativeSeparators(config.iniFile())) });
    // Emptied so that the count after the close covers the close alone.
    harness.errors.clear();
    QCOMPARE(shownOptions(form), QStringLiteral("0 0 0 0"));
    form->BCAssign->trigger();
    form->Exit1->trigger();

    const QString aside = config.iniFile() + QStringLiteral(".unreadable");
    QCOMPARE(harness.errors.size(), 1);
    QVERIFY2(harness.errors[0].contains(aside), qPrintable(harness.errors[0]));
    QVERIFY(QFileInfo(aside).exists());
    // The entry exists and yet is no regular file, so the pipe itself was renamed and not replaced
    // by a copy.
    QVERIFY(!QFileInfo(aside).isFile()); // still the pipe
    // Read from the original path, which now holds a new file: the defaults plus the one option
    // switched on above.
    QCOMPARE(storedValues(config), QStringLiteral("0 0 1 0"));
    // Finding the file's name left nothing behind.
    QCOMPARE(QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Brellix") });

    // The next run finds its new file and has nothing to tell.
    FormHarness next(QStringLiteral(","), true, &config);
    QCOMPARE(shownOptions(next.form), QStringLiteral("0 0 1 0"));
    next.form->Exit1->trigger();
    QVERIFY(next.errors.isEmpty());
}

namespace {

// Counts, from the moment it is made, how often the file `name` in `folder` is opened and how
// often a new file is renamed to that name (a whole write).
class FileWatch
{
public:
    // Non-blocking, so that collect() can drain the queue and return instead of waiting for the
    // next event.
    FileWatch(const QString &folder, const QString &name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(name))
    {
        // Watches the folder and not the file. A rename puts another file under the name, and a
        // watch on the old file would not follow it; the folder also reports the name for each
        // event.
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_MOVED_TO);
    }
    ~FileWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Takes the events so far in.
    void collect()
    {
        // Aligned for inotify_event because the bytes are read in place through a pointer to that
        // type.
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        // One read can return several events. The loop ends when read gives 0 or less, which is
        // the case once the queue is empty.
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // len is 0 for events on the folder itself, which carry no name. The name is
                // padded with zero bytes, so it is compared as a C string and not by len.
                if (event->len > 0 && m_name == event->name) {
                    opens += (event->mask & IN_OPEN) ? 1 : 0;
                    writes += (event->mask & IN_MOVED_TO) ? 1 : 0;
                }
                // Events vary in size: the fixed part is followed by len bytes of name, padding
                // included.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    // Both counts run on over repeated collect() calls and are never reset.
    int opens = 0;
    int writes = 0;

private:
    int m_fd;
    // Kept in the encoded form because the kernel reports names as raw bytes.
    QByteArray m_name;
};

} // namespace

// The start opens the settings file once for everything it reads (options, metronome); the
// close writes everything (options, metronome, the Tempo tools window) in one whole new file,
// in which every line the program does not own is still there.
void tst_TForm1Settings::startReadsTheFileOnceAndCloseWritesItOnceKeepingTheRest()
{
    ConfigFolder config;
    // A comment and a foreign section at the end of the file, kept apart so that the result can be
    // compared with it byte for byte.
    const QByteArray later("; my notes\n[Grid]\nSnap=1/16\n");
    config.writeIni("[General]\nStayOnTop=0\nReverse=0\nBeatCountAssign=1\nZoom=2\n\n"
                    "[Metronome]\nVolume=40\nComingLater=keep me\n\n"
                    "[TempoTools]\nRate=1\nWidth=300\n\n"
        + later);
    // Made after writeIni, so the test's own writing of the file is not counted.
    FileWatch watch(QFileInfo(config.iniFile()).path(), QStringLiteral("Metrilo.ini"));
    QVERIFY(watch.ok());
    {
        FormHarness harness(QStringLiteral(","), true, &config);
        QCOMPARE(shownOptions(harness.form), QStringLiteral("0 0 1 0"));
        QCOMPARE(harness.form->metronomeSettings().volumePercent, 40);
        // Collected before anything else is done, so the one open belongs to the start. Opens are
        // not checked again after the close.
        watch.collect();
        QCOMPARE(watch.opens, 1);
        QCOMPARE(watch.writes, 0);

        harness.form->TempoTools1->trigger();
        TempoToolsWindow *tools = harness.form->tempoToolsWindow();
        QVERIFY(tools);
        // Matches the stored Rate=1. The change to 2 below gives the close something of this
        // window to write.
        QCOMPARE(tools->RateList->currentIndex(), 1);
        tools->RateList->setCurrentIndex(2);
        harness.form->Stayontop->trigger();
        harness.form->close();
        QVERIFY(harness.errors.isEmpty());
    }
    // Taken after the harness is gone, so a second write during destruction would be counted too.
    watch.collect();
    QCOMPARE(watch.writes, 1);
    const QByteArray written = config.readIni();
    QVERIFY2(written.endsWith("\n\n" + later), written.constData());
    // The line breaks on both sides make sure that the whole line survived, not just a part of it.
    for (const char *kept : { "\nZoom=2\n", "\nComingLater=keep me\n", "\nWidth=300\n" })
        QVERIFY2(written.contains(kept), written.constData());
    // StayOnTop and Rate were changed during the run, Volume was not: the single write must hold
    // the new values and the untouched one alike.
    QCOMPARE(config.storedValue(QStringLiteral("StayOnTop")), QStringLiteral("1"));
    QCOMPARE(config.storedValue(QStringLiteral("Rate")), QStringLiteral("2"));
    QCOMPARE(config.storedValue(QStringLiteral("Volume")), QStringLiteral("40"));
}

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included here,
// after the definition.
QTEST_MAIN(tst_TForm1Settings)
#include "tst_tform1_settings.moc"
