// SPDX-License-Identifier: MIT
// "Accent first beat": a menu option, off at first and kept in the settings, that makes the
// metronome's first click of each measure the accented one, the measure taken from the song's
// time signature at the start; and the lamp that waits for the sound when the output reports
// its latency.
#include "helper_form.h"

#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>

class tst_TForm1Accent : public QObject
{
    Q_OBJECT

private slots:
    void optionIsOffAtFirstAndToggles();
    void optionIsKeptInTheSettings();
    void accentFollowsTheSongTimeSignature_data();
    void accentFollowsTheSongTimeSignature();
    void timeSignatureIsReadAtTheStart();
    void lampStartsWithThePress();
    void accentedBeatShowsLonger();
};

namespace {

void press(TForm1 *form)
{
    QTest::mousePress(form->ClickBtn, Qt::LeftButton);
    QTest::mouseRelease(form->ClickBtn, Qt::LeftButton);
}

} // namespace

void tst_TForm1Accent::optionIsOffAtFirstAndToggles()
{
    FormHarness harness;
    QAction *accent = harness.form->CBAccentFirstBeat;
    QVERIFY(accent->isCheckable());
    QVERIFY(!accent->isChecked());
    accent->trigger();
    QVERIFY(accent->isChecked());
    accent->trigger();
    QVERIFY(!accent->isChecked());
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Accent::optionIsKeptInTheSettings()
{
    ConfigFolder config;
    {
        FormHarness first(QStringLiteral(","), true, &config);
        first.form->close();
        QCOMPARE(config.storedValue(QStringLiteral("AccentFirstBeat")), QStringLiteral("0"));
    }
    {
        FormHarness second(QStringLiteral(","), true, &config);
        QVERIFY(!second.form->CBAccentFirstBeat->isChecked());
        second.form->CBAccentFirstBeat->trigger();
        second.form->close();
    }
    QCOMPARE(config.storedValue(QStringLiteral("AccentFirstBeat")), QStringLiteral("1"));
    FormHarness third(QStringLiteral(","), true, &config);
    QVERIFY(third.form->CBAccentFirstBeat->isChecked());
    // The other options stay as they were.
    QVERIFY(!third.form->CBClickOnFlash->isChecked());
    QVERIFY(third.errors.isEmpty());
}

void tst_TForm1Accent::accentFollowsTheSongTimeSignature_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("option");
    QTest::addColumn<int>("measure");
    QTest::newRow("4/4") << "4/4" << true << 4;
    QTest::newRow("3/4") << "3/4" << true << 3;
    QTest::newRow("2/4") << "2/4" << true << 2;
    QTest::newRow("1/4: every click") << "1/4" << true << 1;
    QTest::newRow("1/8: all alike") << "1/8" << true << 0;
    QTest::newRow("3/8: all alike") << "3/8" << true << 0;
    QTest::newRow("7/8: all alike") << "7/8" << true << 0;
    QTest::newRow("4/4, option off") << "4/4" << false << 0;
}

void tst_TForm1Accent::accentFollowsTheSongTimeSignature()
{
    QFETCH(QString, signature);
    QFETCH(bool, option);
    QFETCH(int, measure);
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingClickSound *sound = harness.sound;
    form->SongBeats->setCurrentIndex(form->SongBeats->findText(signature));
    QCOMPARE(form->SongBeats->currentText(), signature);
    form->CBClickOnFlash->trigger();
    if (option)
        form->CBAccentFirstBeat->trigger();
    form->BeatCount->setValue(600); // 100 ms

    // Each beat's number beside the click it gave: ticks that merge on a busy machine skip
    // numbers, so the accent is checked against the number, not the count.
    QList<QPair<quint64, QChar>> beats;
    connect(form->Timer1, &THiResTimer::timeout, this, [&] {
        beats.append({ form->Timer1->tickNumber(), sound->pattern.back() });
    });
    press(form);
    QCOMPARE(sound->pattern.size(), 1); // the press's own beat, number 0
    beats.prepend({ 0, sound->pattern.front() });
    QTRY_VERIFY_WITH_TIMEOUT(beats.size() >= 7, 10000);
    press(form);

    QCOMPARE(sound->measure, measure);
    QVERIFY(sound->audible);
    int accents = 0;
    for (const auto &[number, heard] : beats) {
        const bool expected = measure > 0 && number % quint64(measure) == 0;
        QCOMPARE(heard, expected ? QLatin1Char('A') : QLatin1Char('x'));
        accents += expected ? 1 : 0;
    }
    QCOMPARE(sound->accents, accents);
    QCOMPARE(accents > 0, measure > 0);
}

void tst_TForm1Accent::timeSignatureIsReadAtTheStart()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->CBAccentFirstBeat->trigger();
    form->BeatCount->setValue(120);
    press(form);
    QCOMPARE(harness.sound->measure, 4);
    // A change while running counts from the next start.
    form->SongBeats->setCurrentIndex(form->SongBeats->findText(QStringLiteral("3/4")));
    form->CBAccentFirstBeat->trigger();
    QCOMPARE(harness.sound->measure, 4);
    press(form);
    form->CBAccentFirstBeat->trigger();
    press(form);
    QCOMPARE(harness.sound->measure, 3);
    press(form);
}

void tst_TForm1Accent::lampStartsWithThePress()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->CBClickOnFlash->trigger();
    form->BeatCount->setValue(120);
    press(form);
    // The sound connects on its own thread: the lamp does not wait for it.
    QVERIFY(form->metronomeOn());
    QCOMPARE(form->Timer1->startDelay(), std::chrono::microseconds(0));
    QVERIFY(form->LED1->lit());
    QCOMPARE(harness.sound->clicks, 1);
    press(form);
    QTRY_VERIFY_WITH_TIMEOUT(!form->LED1->lit(), 5000);
    press(form);
    QVERIFY(form->LED1->lit());
    QCOMPARE(harness.sound->clicks, 2);
    press(form);
    QVERIFY(harness.errors.isEmpty());
}

void tst_TForm1Accent::accentedBeatShowsLonger()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->CBAccentFirstBeat->trigger();
    form->BeatCount->setValue(30); // 2 s apart: one flash at a time
    press(form);
    // Beat one of the measure: the lamp's timer runs twice the plain flash.
    QVERIFY(form->LED1->lit());
    QCOMPARE(form->Timer2->interval(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 1, 5000);
    QCOMPARE(form->Timer2->interval(), 100);
    press(form);
}

QTEST_MAIN(tst_TForm1Accent)
#include "tst_tform1_accent.moc"
