// SPDX-License-Identifier: MIT
// The delay table and the varispeed on the command line, as a script runs them: the built
// program without any display.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "programrun.h"

#include "core/temporange.h"

#ifndef METRILO_PROGRAM
#error "The build passes the program's path in METRILO_PROGRAM"
#endif

namespace {

using Run = ProgramRun;

// Passes the arguments on with a copy of the test's own environment, changed so that a run
// depending on a display fails. The rest, such as PATH and library paths, is inherited.
Run runProgram(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all: these commands must not need one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The xcb platform plugin cannot start without an X server, so a run that creates a GUI
    // application aborts instead of passing unnoticed. Setting it here also replaces an inherited
    // value such as offscreen, which would hide that dependence.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return runProgram(arguments, environment);
}

QStringList lines(const QString &out)
{
    // Text ending in a newline splits into one extra empty string, which is dropped: "a\nb\n"
    // gives two lines, and empty output gives an empty list. One empty entry at most is removed,
    // so further blank lines still count in the size checks.
    QStringList result = out.split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

// QTest runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row, so the two names
// must be changed together.
class tst_TempoToolsCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delaysJsonLinesHoldEveryNoteAndKind();
    void delaysJsonRowsCarryExactValues_data();
    void delaysJsonRowsCarryExactValues();
    void delaysTableShowsRoundedAndExactSamples();
    void varispeedPrintsShiftOrTempo_data();
    void varispeedPrintsShiftOrTempo();
    void usageErrorsExitTwoAndNameTheValue_data();
    void usageErrorsExitTwoAndNameTheValue();
    void helpDescribesTheOptions();
    void everyModeTakesTheOneTempoRange_data();
    void everyModeTakesTheOneTempoRange();
};

void tst_TempoToolsCommand::delaysJsonLinesHoldEveryNoteAndKind()
{
    const Run run = runProgram(
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--json") });
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QStringList rows = lines(run.out);
    // Seven note values, 1/1 to 1/64, in five kinds each. The loop below relies on this order: i /
    // 5 picks the note and i % 5 the kind.
    QCOMPARE(rows.size(), 35);
    // In the order of the window's table: the common kinds, then the rest.
    const QStringList kinds { QStringLiteral("straight"), QStringLiteral("dotted"),
        QStringLiteral("triplet"), QStringLiteral("double-dotted"), QStringLiteral("quintuplet") };
    for (int i = 0; i < rows.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(rows[i].toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(rows[i]));
        const QJsonObject row = document.object();
        // QJsonObject::keys() returns the keys sorted, so this list is alphabetical and says
        // nothing of the printed order. The exact rows of delaysJsonRowsCarryExactValues pin that
        // order.
        QCOMPARE(row.keys(),
            QStringList({ QStringLiteral("hz"), QStringLiteral("kind"), QStringLiteral("ms"),
                QStringLiteral("note"), QStringLiteral("samples") }));
        // Row 16, for example: 16 / 5 = 3 and 1 << 3 = 8, so the note is 1/8; 16 % 5 = 1, so the
        // kind is dotted.
        QCOMPARE(
            row.value(QStringLiteral("note")).toString(), QStringLiteral("1/%1").arg(1 << (i / 5)));
        QCOMPARE(row.value(QStringLiteral("kind")).toString(), kinds[i % 5]);
        // One duration three ways: ms x Hz = 1000 within the rounding of three decimals.
        const double ms = row.value(QStringLiteral("ms")).toDouble();
        const double hz = row.value(QStringLiteral("hz")).toDouble();
        // Each printed value may be off by 0.0005, and near a product of 1000 that error grows
        // with the other factor. For 375.0 ms and 2.667 Hz the product is 1000.125, off by 0.125,
        // where about 0.189 is allowed. The last term leaves room for floating-point error.
        QVERIFY2(
            qAbs(ms * hz - 1000) < 1000 * (0.0005 / hz + 0.0005 / ms) + 1e-9, qPrintable(rows[i]));
    }
}

// The expected rows are whole lines of output, so they also fix the key order and the number
// format: at least one decimal, at most three, with no further trailing zeros.
void tst_TempoToolsCommand::delaysJsonRowsCarryExactValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // A quarter note is one beat, 60000 / 120 = 500 ms. The eighth is 250 ms and the dot makes it
    // 375 ms, which is 0.375 x 44100 = 16537.5 samples at the default rate.
    QTest::newRow("1/8 dotted at 120")
        << QStringList { QStringLiteral("--delays"), QStringLiteral("120"),
               QStringLiteral("--json") }
        << QStringLiteral(
               R"({"note":"1/8","kind":"dotted","ms":375.0,"samples":16537.5,"hz":2.667})");
    // The samples come from the unrounded duration: a third of a second is 14700 samples, while
    // the printed 333.333 ms would give 14699.985. Here --json also stands before the command.
    QTest::newRow("1/4 triplet at 120")
        << QStringList { QStringLiteral("--json"), QStringLiteral("--delays"),
               QStringLiteral("120") }
        << QStringLiteral(
               R"({"note":"1/4","kind":"triplet","ms":333.333,"samples":14700.0,"hz":3.0})");
    // The rate changes the samples alone: 0.5 s x 48000 = 24000, with ms and Hz as they are at any
    // rate.
    QTest::newRow("1/4 at 120 at 48 kHz")
        << QStringList { QStringLiteral("--delays"), QStringLiteral("120"),
               QStringLiteral("--rate"), QStringLiteral("48000"), QStringLiteral("--json") }
        << QStringLiteral(
               R"({"note":"1/4","kind":"straight","ms":500.0,"samples":24000.0,"hz":2.0})");
    // The duration is 351.5625 ms, so both ms and samples need rounding to three decimals. Samples
    // taken from the rounded 351.563 would read 15503.928 instead.
    QTest::newRow("1/8 dotted at 128")
        << QStringList { QStringLiteral("--delays"), QStringLiteral("128"),
               QStringLiteral("--json") }
        << QStringLiteral(
               R"({"note":"1/8","kind":"dotted","ms":351.563,"samples":15503.906,"hz":2.844})");
    // Two dots make 1.75 times the plain length: 125 ms becomes 218.75 ms. The rate is given in
    // the form with an equals sign.
    QTest::newRow("1/16 double-dotted at 88.2 kHz")
        << QStringList { QStringLiteral("--delays"), QStringLiteral("120"),
               QStringLiteral("--rate=88200"), QStringLiteral("--json") }
        << QStringLiteral(R"({"note":"1/16","kind":"double-dotted","ms":218.75,)"
                          R"("samples":19293.75,"hz":4.571})");
}

void tst_TempoToolsCommand::delaysJsonRowsCarryExactValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Run run = runProgram(arguments);
    QCOMPARE(run.exitCode, 0);
    // The whole line must match, not a part of it. On a failure both output streams are shown, so
    // a usage error is visible too.
    QVERIFY2(lines(run.out).contains(expected), qPrintable(run.out + run.err));
}

void tst_TempoToolsCommand::delaysTableShowsRoundedAndExactSamples()
{
    const Run run = runProgram({ QStringLiteral("--delays"), QStringLiteral("120") });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QStringList rows = lines(run.out);
    // Two heading lines, then the same 35 rows as in the JSON output.
    QCOMPARE(rows.size(), 2 + 35);
    QCOMPARE(rows[0], QStringLiteral("Delays at 120.000 BPM, samples at 44100 Hz"));
    // simplified() reduces the padding between columns to single spaces, so the words can be
    // compared without fixing the widths. The loop at the end checks the alignment on the raw
    // lines.
    const QStringList header = rows[1].simplified().split(QLatin1Char(' '));
    QCOMPARE(header,
        QStringList({ QStringLiteral("note"), QStringLiteral("kind"), QStringLiteral("ms"),
            QStringLiteral("samples"), QStringLiteral("exact"), QStringLiteral("Hz") }));
    // Skips the two heading lines and three notes of five kinds (1/1, 1/2, 1/4), then takes the
    // second kind of 1/8: row 18.
    const QString dottedEighth = rows[2 + 3 * 5 + 1];
    // The samples column holds the whole number for devices that take no fraction, here 16537.5
    // rounded to 16538, and the exact column keeps three decimals.
    QCOMPARE(dottedEighth.simplified(), QStringLiteral("1/8 dotted 375.000 16538 16537.500 2.667"));
    // The columns line up: every row is as wide as the header.
    for (int i = 2; i < rows.size(); ++i)
        QCOMPARE(rows[i].size(), rows[1].size());
}

// Two tempos give the shift, 12 x log2(to / from) semitones; one tempo with --semitones gives the
// new tempo, from x 2^(S / 12).
void tst_TempoToolsCommand::varispeedPrintsShiftOrTempo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // 12 x log2(1.2) = 3.156, split into 3 semitones and 15.6 cents, shown as 16.
    QTest::newRow("100 to 120") << QStringList { QStringLiteral("--varispeed"),
        QStringLiteral("100"), QStringLiteral("120") }
                                << QStringLiteral("+3.156 semitones (+3 st +16 ct)");
    // The reverse change has the same size, and both parts of the split carry the minus sign.
    QTest::newRow("120 to 100") << QStringList { QStringLiteral("--varispeed"),
        QStringLiteral("120"), QStringLiteral("100") }
                                << QStringLiteral("-3.156 semitones (-3 st -16 ct)");
    // The split goes to the nearest semitone, not the one below: 0.707 is 1 semitone less 29
    // cents, so the two parts can differ in sign.
    QTest::newRow("96 to 100") << QStringList { QStringLiteral("--varispeed"), QStringLiteral("96"),
        QStringLiteral("100") } << QStringLiteral("+0.707 semitones (+1 st -29 ct)");
    QTest::newRow("96 up 2 semitones") << QStringList { QStringLiteral("--varispeed"),
        QStringLiteral("96"), QStringLiteral("--semitones"), QStringLiteral("2") }
                                       << QStringLiteral("107.756 BPM");
    // A value with a leading minus sign, in an argument of its own, must be read as the operand of
    // --semitones and not as an option.
    QTest::newRow("96 down 2 semitones") << QStringList { QStringLiteral("--varispeed"),
        QStringLiteral("96"), QStringLiteral("--semitones"), QStringLiteral("-2") }
                                         << QStringLiteral("85.526 BPM");
    QTest::newRow("semitones first, octave down") << QStringList {
        QStringLiteral("--semitones=-12"), QStringLiteral("--varispeed"), QStringLiteral("120")
    } << QStringLiteral("60.000 BPM");
    QTest::newRow("fractional shift") << QStringList { QStringLiteral("--varispeed"),
        QStringLiteral("140"), QStringLiteral("--semitones"), QStringLiteral("+0.5") }
                                      << QStringLiteral("144.102 BPM");
}

void tst_TempoToolsCommand::varispeedPrintsShiftOrTempo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const Run run = runProgram(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // Standard output is the answer and one newline, with nothing else for a script to strip.
    QCOMPARE(run.out, expected + QLatin1Char('\n'));
    QCOMPARE(run.err, QString());
}

void tst_TempoToolsCommand::usageErrorsExitTwoAndNameTheValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedError");
    // The error is a fragment to be found in the first line of standard error, so a row can name
    // just the part that matters to it.
    const auto row = [](const char *name, QStringList arguments, const char *error) {
        QTest::newRow(name) << arguments << QString::fromUtf8(error);
    };
    row("delays without tempo", { QStringLiteral("--delays") }, "--delays needs 1 operand");
    row("delays with a word", { QStringLiteral("--delays"), QStringLiteral("fast") }, "not 'fast'");
    row("delays at zero", { QStringLiteral("--delays"), QStringLiteral("0") }, "not '0'");
    // The decimal separator is the point; a comma is refused instead of being read as 120 or
    // 120.5.
    row("delays with a comma", { QStringLiteral("--delays"), QStringLiteral("120,5") },
        "not '120,5'");
    row("delays with two tempos",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("130") },
        "--delays takes no operand '130'");
    row("rate zero",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--rate"),
            QStringLiteral("0") },
        "--rate wants a sample rate in Hz");
    // The rate is in whole Hz, so a value meant as kHz is refused and not cut to 44.
    row("rate in kHz",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--rate"),
            QStringLiteral("44.1") },
        "not '44.1'");
    row("rate without value",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--rate") },
        "option '--rate' needs a value (N)");
    row("semitones with delays",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--semitones"),
            QStringLiteral("2") },
        "option '--semitones' works only with --varispeed");
    row("varispeed with one tempo", { QStringLiteral("--varispeed"), QStringLiteral("100") },
        "--varispeed wants two tempos");
    row("varispeed to zero",
        { QStringLiteral("--varispeed"), QStringLiteral("100"), QStringLiteral("0") }, "not '0'");
    row("varispeed with json",
        { QStringLiteral("--varispeed"), QStringLiteral("100"), QStringLiteral("120"),
            QStringLiteral("--json") },
        "option '--json' works only with");
    row("semitones not a number",
        { QStringLiteral("--varispeed"), QStringLiteral("96"), QStringLiteral("--semitones"),
            QStringLiteral("two") },
        "not 'two'");
    row("semitones beyond any tempo",
        { QStringLiteral("--varispeed"), QStringLiteral("96"), QStringLiteral("--semitones"),
            QStringLiteral("2000") },
        "--semitones 2000 takes 96 BPM beyond");
    // The factor 2^(-1e308 / 12) underflows to zero, so the result must be reported as below the
    // range, not printed as 0 BPM.
    row("semitones below any tempo",
        { QStringLiteral("--varispeed"), QStringLiteral("96"), QStringLiteral("--semitones"),
            QStringLiteral("-1e308") },
        "--semitones -1e308 takes 96 BPM below 0.1 BPM; --varispeed wants a tempo from");
    // An octave above 500 is 1000 BPM: the result has to lie within the tempo range, just as a
    // typed tempo does.
    row("semitones just past the top",
        { QStringLiteral("--varispeed"), QStringLiteral("500"), QStringLiteral("--semitones"),
            QStringLiteral("12") },
        "--semitones 12 takes 500 BPM beyond 999.9 BPM; --varispeed wants a tempo from");
    row("both commands",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--varispeed"),
            QStringLiteral("100"), QStringLiteral("110") },
        "--delays and --varispeed cannot be used together");
    row("varispeed with three tempos",
        { QStringLiteral("--varispeed"), QStringLiteral("100"), QStringLiteral("110"),
            QStringLiteral("120") },
        "--varispeed takes no operand '120'");
    row("varispeed with semitones and two tempos",
        { QStringLiteral("--varispeed"), QStringLiteral("100"), QStringLiteral("110"),
            QStringLiteral("--semitones"), QStringLiteral("1") },
        "--varispeed with --semitones wants one tempo");
    row("unknown option",
        { QStringLiteral("--delays"), QStringLiteral("120"), QStringLiteral("--bogus") },
        "unknown option '--bogus'");
}

void tst_TempoToolsCommand::usageErrorsExitTwoAndNameTheValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedError);
    const Run run = runProgram(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // One line naming the fault, then the hint.
    const QStringList lines = run.err.split(QLatin1Char('\n'));
    // The error line, the hint, and the empty string after the final newline. The split is done
    // without the lines() helper, so a missing final newline fails here.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("metrilo: ")), qPrintable(run.err));
    QVERIFY2(lines[0].contains(expectedError), qPrintable(run.err));
    QCOMPARE(lines[1], QStringLiteral("Try 'metrilo --help'."));
}

void tst_TempoToolsCommand::helpDescribesTheOptions()
{
    // --help wins over the missing tempo, which alone would be a usage error with exit code 2.
    const Run run = runProgram({ QStringLiteral("--delays"), QStringLiteral("--help") });
    QCOMPARE(run.exitCode, 0);
    for (const char *option : { "metrilo --delays BPM [--rate N] [--json]",
             "metrilo --varispeed FROM TO | BPM --semitones S", "--rate N", "--semitones S" })
        QVERIFY2(run.out.contains(QLatin1String(option)), option);
}

void tst_TempoToolsCommand::everyModeTakesTheOneTempoRange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("tempo"); // the argument that is the tempo
    QTest::addColumn<bool>("inside");
    // In a folder that is not there: a tempo taken ends in the failure to write (exit 1)
    // instead of a usage error, without writing a track of hours.
    const QString track = QStringLiteral("/nonexistent-metrilo-folder/range.wav");
    // Adds one row for each mode with the same tempo. In the varispeed row the tempo under test is
    // the target; the starting tempo stays at 100.
    const auto modes = [&](const char *name, const QString &tempo, bool inside) {
        QTest::addRow("delays %s", name)
            << QStringList { "--delays", tempo } << "--delays" << tempo << inside;
        QTest::addRow("varispeed %s", name)
            << QStringList { "--varispeed", "100", tempo } << "--varispeed" << tempo << inside;
        QTest::addRow("click track %s", name)
            << QStringList { "--click-track", track, "--bpm", tempo } << "--bpm" << tempo << inside;
    };
    // Both ends belong to the range. These numbers are written out here, while the error text is
    // fetched from core, so a change of the range needs these rows changed too.
    modes("at the smallest", QStringLiteral("0.1"), true);
    modes("at the largest", QStringLiteral("999.9"), true);
    // Would round to 0.1 at the three decimals printed elsewhere, so this row shows that the typed
    // value is compared before rounding.
    modes("just below", QStringLiteral("0.09999"), false);
    modes("just above", QStringLiteral("999.90001"), false);
    // The smallest positive double: it passes a mere check for being above zero, yet a beat length
    // of 60000 / tempo would overflow to infinity.
    modes("subnormal", QStringLiteral("4.9e-324"), false);
    modes("zero", QStringLiteral("0"), false);
    modes("huge", QStringLiteral("1e308"), false);
}

// --bpm, --delays and --varispeed take the same tempos and refuse the others in the same
// words, which name the range that core owns.
void tst_TempoToolsCommand::everyModeTakesTheOneTempoRange()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, option);
    QFETCH(QString, tempo);
    QFETCH(bool, inside);
    const Run run = runProgram(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    if (inside) {
        // False for the click track alone, whose folder is missing: exit code 1 with the folder
        // message proves that its tempo got past the range check.
        const bool written = option != QLatin1String("--bpm");
        QVERIFY2(run.exitCode == (written ? 0 : 1), qPrintable(run.err));
        if (!written)
            QVERIFY2(
                run.err.contains(QStringLiteral("the folder does not exist")), qPrintable(run.err));
        return;
    }
    QCOMPARE(run.exitCode, 2);
    // The whole first line is compared, so the three modes can differ in the option name alone,
    // and the tempo is quoted as typed: 4.9e-324 stays 4.9e-324.
    const QString expected = option + QStringLiteral(" wants ")
        + QString::fromStdString(metrilo::TempoRangeText()) + QStringLiteral(", such as 120, not '")
        + tempo + QStringLiteral("'");
    QCOMPARE(run.err.split(QLatin1Char('\n')).value(0), QStringLiteral("metrilo: ") + expected);
}

// The test itself runs on a QCoreApplication, so it needs no display either.
QTEST_GUILESS_MAIN(tst_TempoToolsCommand)
#include "tst_tempotoolscommand.moc"
