// SPDX-License-Identifier: MIT
// What the start says about a settings file it could not use as it stands: a file kept aside
// (too large, not settings) and each metronome value reset to its default, said once, with the
// name, the value found and the value used instead.
#include "helper_form.h"

#include "core/metronomesettings.h"

#include <QDir>
#include <QFile>
#include <QTest>

class tst_SettingsNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resetValuesAreSaidOnceAtStart_data();
    void resetValuesAreSaidOnceAtStart();
    void fileTooLargeIsSaidAtStartAndKeptAside();
};

void tst_SettingsNotice::resetValuesAreSaidOnceAtStart_data()
{
    QTest::addColumn<QByteArray>("metronome"); // the [Metronome] section's lines
    QTest::addColumn<QStringList>("said"); // one line each, in the order of the names
    QTest::newRow("good values say nothing")
        << QByteArray("Signature=7/8\nGrouping=2+2+3\nSwing=060\nVolume=40\n") << QStringList {};
    QTest::newRow("not a number") << QByteArray("TrainerStart=nan\n")
                                  << QStringList { "TrainerStart was \"nan\", 80 is used instead" };
    QTest::newRow("1e308") << QByteArray("Volume=1e308\nSwing=1e308\n")
                           << QStringList { "Swing was \"1e308\", 50 is used instead",
                                  "Volume was \"1e308\", 100 is used instead" };
    QTest::newRow("trainer from 1 to 100000 BPM")
        << QByteArray("Trainer=ramp\nTrainerStart=1\nTrainerTarget=100000\n")
        << QStringList { "TrainerStart was \"1\", 80 is used instead",
               "TrainerTarget was \"100000\", 120 is used instead" };
    QTest::newRow("wrong type") << QByteArray("Volume=1,2\nSound=@ByteArray(rim)\n")
                                << QStringList { "Sound was \"rim\", woodblock is used instead",
                                       "Volume was \"1,2\", 100 is used instead" };
}

void tst_SettingsNotice::resetValuesAreSaidOnceAtStart()
{
    QFETCH(QByteArray, metronome);
    QFETCH(QStringList, said);
    ConfigFolder config;
    config.writeIni("[General]\nClickOnFlash=1\n\n[Metronome]\n" + metronome);
    FormHarness harness(QStringLiteral(","), true, &config);
    // The options are read as ever: a reset metronome value stops nothing.
    QVERIFY(harness.form->CBClickOnFlash->isChecked());
    if (said.isEmpty()) {
        QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join(QLatin1Char('|'))));
        return;
    }
    QCOMPARE(harness.errors.size(), qsizetype(1));
    const QStringList lines = harness.errors.first().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(),
        QStringLiteral("Metronome settings in %1 that could not be used:")
            .arg(QDir::toNativeSeparators(config.iniFile())));
    QCOMPARE(lines.mid(1), said);
    // What is said to be used is what the metronome has.
    for (const QString &line : said) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const QString used = line.section(QLatin1Char(','), -1).section(QLatin1Char(' '), 1, 1);
        for (const auto &[written, text] :
            metrilo::MetronomeSettingsTexts(harness.form->metronomeSettings())) {
            if (QString::fromStdString(written) == name)
                QCOMPARE(QString::fromStdString(text), used);
        }
    }
}

// Over 64 KB the file is not read: the start says so once, every setting is at its default,
// and the close keeps the file aside under another name, as it did.
void tst_SettingsNotice::fileTooLargeIsSaidAtStartAndKeptAside()
{
    ConfigFolder config;
    QByteArray large("[General]\nClickOnFlash=1\n");
    while (large.size() <= 64 * 1024)
        large += "; a comment that makes the file larger than a settings file may be\n";
    config.writeIni(large);
    {
        FormHarness harness(QStringLiteral(","), true, &config);
        QVERIFY(!harness.form->CBClickOnFlash->isChecked());
        QVERIFY(harness.form->metronomeSettings() == metrilo::MetronomeSettings());
        QCOMPARE(harness.errors,
            QStringList { QStringLiteral("The settings file %1 is larger than 64 KB: every "
                                         "setting starts at its default, and when Metrilo "
                                         "closes the file is kept under another name")
                              .arg(QDir::toNativeSeparators(config.iniFile())) });
        harness.errors.clear();
        harness.form->close();
        QCOMPARE(harness.errors.size(), qsizetype(1));
        QVERIFY2(harness.errors.first().contains(QStringLiteral(".unreadable")),
            qPrintable(harness.errors.first()));
    }
    QFile aside(config.iniFile() + QStringLiteral(".unreadable"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), large);
}

QTEST_MAIN(tst_SettingsNotice)
#include "tst_settingsnotice.moc"
