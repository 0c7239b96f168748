// SPDX-License-Identifier: MIT
// The program as started from a terminal: --help and --version in the usual form, and the
// window still starting with the platform's own options on the command line.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#ifndef METRILO_PROGRAM
#error "The build passes the program's path in METRILO_PROGRAM"
#endif

namespace {

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

Run runProgram(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(METRILO_PROGRAM), arguments);
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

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
    void unknownOptionFailsWithMessage();
    void windowStartsWithPlatformOptions();

private:
    QProcessEnvironment offscreen() const;

    QTemporaryDir m_home;
};

void tst_CommandLine::init()
{
    QVERIFY(m_home.isValid());
}

// The options a started window would store go to a folder of the test's own.
QProcessEnvironment tst_CommandLine::offscreen() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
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
    QVERIFY2(lines.size() > 4, qPrintable(run.out));
    QCOMPARE(lines.at(0), QStringLiteral("Usage: " METRILO_PROGRAM " [options] [file]"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Tempo calculator")), qPrintable(lines.at(1)));
    QVERIFY2(run.out.contains(QStringLiteral("-h, --help")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("-v, --version")), qPrintable(run.out));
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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Run run = runProgram({ option }, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(expectedStart), qPrintable(run.out + run.err));
}

void tst_CommandLine::unknownOptionFailsWithMessage()
{
    const Run run = runProgram({ QStringLiteral("--tempo=120") }, offscreen());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Unknown option 'tempo'")), qPrintable(run.err));
    QCOMPARE(run.out, QString());
}

// Qt's own options are taken by the application object before ours are read: the window still
// opens (and ends after its first frame).
void tst_CommandLine::windowStartsWithPlatformOptions()
{
    QProcessEnvironment environment = offscreen();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("METRILO_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    const Run run
        = runProgram({ QStringLiteral("-platform"), QStringLiteral("offscreen") }, environment);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.err.contains(QStringLiteral("Unknown option")), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
