// SPDX-License-Identifier: MIT
// The program as started from a terminal: --help and --version in the usual form, usage errors
// with status 2 and a hint, no display with status 1 and one line, and the window still
// starting with the platform's own options on the command line.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "programrun.h"
#include "ui/windowkeys.h"

#ifndef METRILO_PROGRAM
#error "The build passes the program's path in METRILO_PROGRAM"
#endif

namespace {

using Run = ProgramRun;

} // namespace

// Starts the built program as a separate process through runProgram() and judges it from outside,
// by how it ended, its exit code and the text on its two output streams. Each test begins with the
// environment from offscreen() and then removes or replaces the variables its case is about. The
// functions ending in _data fill a table, and Qt Test runs the function of the same name once per
// row. All runs share the one temporary folder as their home.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void versionPrintsNameAndNumber_data();
    void versionPrintsNameAndNumber();
    void helpListsUsageDescriptionAndOptions_data();
    void helpListsUsageDescriptionAndOptions();
    void textOptionsNeedNoDisplay_data();
    void textOptionsNeedNoDisplay();
    void usageErrorExitsTwoWithOneLineAndAHint_data();
    void usageErrorExitsTwoWithOneLineAndAHint();
    void windowWithoutDisplayExitsOneWithOneLine_data();
    void windowWithoutDisplayExitsOneWithOneLine();
    void windowStartsWithPlatformOptions();

private:
    QProcessEnvironment offscreen() const;

    // Made once with the test object and deleted with it, so a file one run leaves here is still
    // there for the runs after it.
    QTemporaryDir m_home;
};

// Qt Test calls this by its name before each row of each test; when it fails, that row's test body
// is not run, so no program is started with an unusable home folder.
void tst_CommandLine::init()
{
    QVERIFY(m_home.isValid());
}

// The options a started window would store go to a folder of the test's own.
QProcessEnvironment tst_CommandLine::offscreen() const
{
    // A copy: the rest of the session's variables still reach the program, and the changes below
    // do not touch the test's own process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    // Wayland looks up a plain socket name in this folder, so the session's own sockets are not
    // found through it.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    return environment;
}

void tst_CommandLine::versionPrintsNameAndNumber_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("long") << QStringLiteral("--version");
    QTest::newRow("short") << QStringLiteral("-v");
}

void tst_CommandLine::versionPrintsNameAndNumber()
{
    QFETCH(QString, option);
    const Run run = runProgram({ option }, offscreen());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // The version macro has to be a string literal: the compiler joins the three pieces into one
    // before QStringLiteral sees them. The comparison is exact, down to the single line break at
    // the end.
    QCOMPARE(run.out, QStringLiteral("metrilo " METRILO_EXPECTED_VERSION "\n"));
    QCOMPARE(run.err, QString());
}

void tst_CommandLine::helpListsUsageDescriptionAndOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("long") << QStringLiteral("--help");
    QTest::newRow("short") << QStringLiteral("-h");
}

void tst_CommandLine::helpListsUsageDescriptionAndOptions()
{
    QFETCH(QString, option);
    const Run run = runProgram({ option }, offscreen());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    // Guards the at(0) and at(1) below, as a failed check leaves the function; the whole output is
    // shown instead of an index error.
    QVERIFY2(lines.size() > 4, qPrintable(run.out));
    QCOMPARE(lines.at(0), QStringLiteral("Usage: metrilo [FILE]"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("       metrilo --analyze ")),
        qPrintable(lines.at(1)));
    // The leading line break ties the match to the start of a line, so the same words in the
    // middle of a sentence would not do.
    QVERIFY2(run.out.contains(QStringLiteral("\nTempo calculator")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("-h, --help")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("-v, --version")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("\n  --files-from FILE|-")), qPrintable(run.out));
    // Every key of the window's table (the one its shortcuts come from), with its line.
    QVERIFY2(run.out.contains(QStringLiteral("\nKeys in the window:\n")), qPrintable(run.out));
    // Takes what follows the heading. The heading's own line break is cut off with it, so the
    // first key's line has no line break before it; that is why the layout check below also
    // accepts a match at the very start.
    const QString keysPart = run.out.section(QStringLiteral("\nKeys in the window:\n"), 1);
    // Runs of blanks and line breaks become one space here, so a help text wrapped over several
    // lines can be found as one piece. The layout check needs the untouched keysPart.
    const QString flowing = keysPart.simplified();
    for (const WindowKey &key : kWindowKeys) {
        // The length is passed along, so the table's text need not end in a NUL.
        const QString shown = QString::fromUtf8(key.shown.data(), qsizetype(key.shown.size()));
        // Two spaces before and two after pin the whole entry: a key shown as F1 would not be
        // satisfied by a line for F10.
        QVERIFY2(keysPart.contains(QStringLiteral("\n  ") + shown + QStringLiteral("  "))
                || keysPart.startsWith(QStringLiteral("  ") + shown + QStringLiteral("  ")),
            qPrintable(shown));
        // One space is enough here, since the column gap has been collapsed. For the same reason a
        // help text with a double space or a line break of its own would not be found.
        QVERIFY2(flowing.contains(shown + QLatin1Char(' ')
                     + QString::fromUtf8(key.help.data(), qsizetype(key.help.size()))),
            qPrintable(shown));
    }
    QCOMPARE(run.err, QString());
}

// With no display to connect to, a window could not even be created: the texts must come
// without one.
void tst_CommandLine::textOptionsNeedNoDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("metrilo ");
    QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("Usage: ");
}

void tst_CommandLine::textOptionsNeedNoDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, expectedStart);
    QProcessEnvironment environment = offscreen();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Removing the display variables is not enough, because offscreen() has named a platform that
    // needs none. With xcb named instead, creating the GUI application would abort the process,
    // and the checks for a normal exit and code 0 would fail.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Run run = runProgram({ option }, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(expectedStart), qPrintable(run.out + run.err));
}

void tst_CommandLine::usageErrorExitsTwoWithOneLineAndAHint_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option for the window")
        << QStringList { QStringLiteral("--tempo=120") }
        << QStringLiteral("metrilo: unknown option '--tempo=120'");
    // No test creates x.wav: the error expected is the one about the option, not one about a file
    // that cannot be opened.
    QTest::newRow("unknown option for the analysis") << QStringList {
        QStringLiteral("--analyze"), QStringLiteral("--bogus"), QStringLiteral("x.wav")
    } << QStringLiteral("metrilo: unknown option '--bogus'");
    QTest::newRow("analysis option for the window")
        << QStringList { QStringLiteral("--range"), QStringLiteral("60-90") }
        << QStringLiteral("metrilo: option '--range' works only with --analyze");
    // The message quotes the value alone, '3', whereas an unknown option is quoted with its value,
    // as in '--tempo=120'.
    QTest::newRow("bad value") << QStringList {
        QStringLiteral("--analyze"), QStringLiteral("--signature=3"), QStringLiteral("x.wav")
    } << QStringLiteral("metrilo: --signature wants N/D such as 4/4 or 7/8, not '3'");
    // The first name is accepted as the window's file; the complaint names the second.
    QTest::newRow("two files for the window")
        << QStringList { QStringLiteral("a.wav"), QStringLiteral("b.wav") }
        << QStringLiteral("metrilo: the window opens one file, not also 'b.wav'");
    QTest::newRow("list of names for the window")
        << QStringList { QStringLiteral("--files-from"), QStringLiteral("-") }
        << QStringLiteral("metrilo: option '--files-from' works only with --analyze");
    QTest::newRow("list without its name")
        << QStringList { QStringLiteral("--analyze"), QStringLiteral("--files-from") }
        << QStringLiteral("metrilo: option '--files-from' needs a value (FILE|-)");
    QTest::newRow("NUL-separated names without a list") << QStringList {
        QStringLiteral("--analyze"), QStringLiteral("-0"), QStringLiteral("x.wav")
    } << QStringLiteral("metrilo: -0 works only with --files-from");
    QTest::newRow("click track without its file")
        << QStringList { QStringLiteral("--click-track") }
        << QStringLiteral("metrilo: --click-track needs 1 operand");
    QTest::newRow("delay table of a text")
        << QStringList { QStringLiteral("--delays"), QStringLiteral("abc") }
        << QStringLiteral("metrilo: --delays wants a tempo from 0.1 to 999.9 BPM, such as 120, "
                          "not 'abc'");
    // The unknown option wins over --version: code 2 and nothing on standard output, although the
    // version was asked for first.
    QTest::newRow("unknown option beside --version") << QStringList { QStringLiteral("--version"),
        QStringLiteral("--bogus") } << QStringLiteral("metrilo: unknown option '--bogus'");
}

// Checked before any display is needed: the same with or without one.
void tst_CommandLine::usageErrorExitsTwoWithOneLineAndAHint()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Both passes belong to one row, and a failed comparison in the first returns before the
    // second is run.
    for (const bool display : { true, false }) {
        QProcessEnvironment environment = offscreen();
        if (!display) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            // offscreen() set this one, and it would let a window open without a display; it has
            // to go for the second pass to be truly without one.
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        }
        const Run run = runProgram(arguments, environment);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, message + QStringLiteral("\nTry 'metrilo --help'.\n"));
        QCOMPARE(run.out, QString());
    }
}

void tst_CommandLine::windowWithoutDisplayExitsOneWithOneLine_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("message");
    QTest::newRow("no display named")
        << QString() << QString()
        << QStringLiteral("metrilo: cannot open display (neither DISPLAY nor WAYLAND_DISPLAY is "
                          "set)\n");
    // With the platform named, the expected line is shorter: it does not mention the two unset
    // variables.
    QTest::newRow("X11 asked for, no display named")
        << QStringLiteral("xcb") << QString() << QStringLiteral("metrilo: cannot open display\n");
    // A display number that no X server of this machine serves (the socket is checked first).
    QTest::newRow("display that does not answer")
        << QString() << QStringLiteral(":93")
        << QStringLiteral("metrilo: cannot open display :93\n");
}

// "metrilo FILE" from a terminal with no desktop: one line and status 1, not an abort with the
// platform's advice to reinstall.
void tst_CommandLine::windowWithoutDisplayExitsOneWithOneLine()
{
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, message);
    // The socket of X display N is /tmp/.X11-unix/XN, so :93 belongs to X93. If it exists the
    // display might answer, and the row could not expect a failure.
    if (!display.isEmpty() && QFile::exists(QStringLiteral("/tmp/.X11-unix/X93")))
        QSKIP("an X server serves display :93 on this machine");
    QProcessEnvironment environment = offscreen();
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    // An empty cell in the table leaves the variable out altogether instead of setting it to an
    // empty text.
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    // loop.wav does not have to exist, since the one line expected is about the display and not
    // about the file.
    const Run run = runProgram({ QStringLiteral("loop.wav") }, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, message);
    QCOMPARE(run.out, QString());
}

// Qt's own options are taken by the application object before ours are read: the window still
// opens (and ends after its first frame).
void tst_CommandLine::windowStartsWithPlatformOptions()
{
    QProcessEnvironment environment = offscreen();
    // Leaves the -platform argument as the one place where offscreen is named, so the test depends
    // on that argument being understood.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Without this the program would stay in its event loop with the window open, and the run
    // would not end by itself.
    environment.insert(QStringLiteral("METRILO_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    const Run run
        = runProgram({ QStringLiteral("-platform"), QStringLiteral("offscreen") }, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // A usage error ends with code 2, so 0 also shows that neither -platform nor its value was
    // refused as one of the program's own arguments.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.err.contains(QStringLiteral("Unknown option")), qPrintable(run.err));
}

// The guiless main creates no GUI application in the test process, so the test itself runs on a
// machine without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
