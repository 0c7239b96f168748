// SPDX-License-Identifier: MIT
// "Metronome settings...": opened and worked by keyboard alone, read by a screen reader, its
// Play/Stop running the window's metronome, and its settings kept in the settings file.
#include "helper_form.h"

#include "platform/loopanalysisclient.h"
#include "platform/privatelibrary.h"

#include "platform/thirestimer.h"
#include "platform/tleddisplay.h"
#include "platform/tvalidatoredit.h"
#include "ui/metronomedialog.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstring>

using metrilo::ClickLevel;

namespace {

MetronomeDialog *openByKeyboard(TForm1 *form)
{
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form))
        return nullptr;
    QTest::keyClick(form, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    // A dialog closed before may still wait for its deletion: the open one is the visible one.
    for (MetronomeDialog *dialog : form->findChildren<MetronomeDialog *>()) {
        if (dialog->isVisible())
            return QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    }
    return nullptr;
}

// Keys typed into whatever has the focus, as a user types them.
void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    if (focus)
        QTest::keyClick(focus, key, modifiers);
}

} // namespace

class tst_MetronomeDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyboardAloneSetsAPattern();
    void levelButtonsCycleAndSayTheirLevel_data();
    void levelButtonsCycleAndSayTheirLevel();
    void everyControlHasANameForScreenReaders();
    void playRunsTheWindowsMetronome();
    void cancelPutsBackWhatWasThere();
    void soundOnIsTheClickOption();
    void settingsSurviveARestart();
    void badStoredValuesFallBackAndNothingIsLost();
    void exportWritesTheSongsMeasuresOfClicks();
};

void tst_MetronomeDialog::keyboardAloneSetsAPattern()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Alt+M goes to the measure; Down walks "As the song", 2/4 ... 7/8 is the tenth below.
    type(Qt::Key_M, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog->measure());
    for (int i = 0; i < 10; ++i)
        type(Qt::Key_Down);
    QCOMPARE(dialog->measure()->currentText(), QStringLiteral("7/8"));
    QCOMPARE(dialog->grouping()->currentText(), QStringLiteral("2+2+3"));
    type(Qt::Key_G, Qt::AltModifier);
    type(Qt::Key_Down);
    QCOMPARE(dialog->grouping()->currentText(), QStringLiteral("3+2+2"));
    // Alt+L is the first pulse; Right, then X mutes the second, S makes the fourth soft.
    type(Qt::Key_L, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog->levelButtons().at(0));
    type(Qt::Key_Right);
    type(Qt::Key_X);
    type(Qt::Key_Right);
    type(Qt::Key_Right);
    type(Qt::Key_S);
    type(Qt::Key_B, Qt::AltModifier);
    type(Qt::Key_Down);
    type(Qt::Key_Down);
    type(Qt::Key_C, Qt::AltModifier);
    type(Qt::Key_Up);
    type(Qt::Key_Return);
    QVERIFY(!dialog->isVisible());

    const metrilo::MetronomeSettings settings = form->metronomeSettings();
    QVERIFY(!settings.followSong);
    QCOMPARE(settings.pattern.beats, 7);
    QCOMPARE(settings.pattern.noteValue, 8);
    QCOMPARE(QString::fromStdString(metrilo::GroupingText(settings.pattern.grouping)),
        QStringLiteral("3+2+2"));
    const std::vector<ClickLevel> levels { ClickLevel::Accent, ClickLevel::Silent, ClickLevel::Soft,
        ClickLevel::Soft, ClickLevel::Soft, ClickLevel::Normal, ClickLevel::Soft };
    QVERIFY(settings.pattern.levels == levels);
    QCOMPARE(settings.pattern.subdivision, metrilo::Subdivision::Triplet);
    QCOMPARE(settings.pattern.countInMeasures, 1);
}

void tst_MetronomeDialog::levelButtonsCycleAndSayTheirLevel_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The second pulse of 4/4 starts normal.
    QTest::newRow("once: soft") << 1 << "Pulse 2: soft"
                                << "s";
    QTest::newRow("twice: silent") << 2 << "Pulse 2: silent" << QStringLiteral("\u2013");
    QTest::newRow("three times: accent") << 3 << "Pulse 2: accent"
                                         << "A";
    QTest::newRow("four times: normal again") << 4 << "Pulse 2: normal"
                                              << "N";
}

void tst_MetronomeDialog::levelButtonsCycleAndSayTheirLevel()
{
    QFETCH(int, clicks);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    FormHarness harness;
    MetronomeDialog *dialog = openByKeyboard(harness.form);
    QVERIFY(dialog);
    dialog->measure()->setCurrentIndex(dialog->measure()->findText(QStringLiteral("4/4")));
    QCOMPARE(dialog->levelButtons().size(), 4);
    QToolButton *pulse = dialog->levelButtons().at(1);
    for (int i = 0; i < clicks; ++i) {
        if (i % 2 == 0) {
            QTest::mouseClick(pulse, Qt::LeftButton);
        } else {
            pulse->setFocus();
            QTest::keyClick(pulse, Qt::Key_Space);
        }
    }
    QCOMPARE(pulse->accessibleName(), name);
    QCOMPARE(pulse->text(), shown);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(pulse);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QCOMPARE(reader->role(), QAccessible::Button);
    dialog->reject();
}

void tst_MetronomeDialog::everyControlHasANameForScreenReaders()
{
    FormHarness harness;
    MetronomeDialog *dialog = openByKeyboard(harness.form);
    QVERIFY(dialog);
    dialog->measure()->setCurrentIndex(dialog->measure()->findText(QStringLiteral("5/8")));
    // Every control that Tab reaches tells its name, and the volume its value.
    QWidget *first = QApplication::focusWidget();
    QVERIFY(first);
    QWidget *at = first;
    int reached = 0;
    do {
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(at);
        QVERIFY(reader);
        QVERIFY2(!reader->text(QAccessible::Name).isEmpty(),
            qPrintable(at->objectName() + QLatin1Char(' ') + at->metaObject()->className()));
        ++reached;
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
    } while (at != first && reached < 60);
    QCOMPARE(at, first);
    QVERIFY(reached >= 15);
    QAccessibleInterface *volume = QAccessible::queryAccessibleInterface(dialog->volume());
    QCOMPARE(volume->role(), QAccessible::Slider);
    QVERIFY(volume->valueInterface());
    QCOMPARE(volume->valueInterface()->currentValue().toInt(), 100);
    QCOMPARE(
        QAccessible::queryAccessibleInterface(dialog->soundOn())->role(), QAccessible::CheckBox);
    dialog->reject();
}

void tst_MetronomeDialog::playRunsTheWindowsMetronome()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(120);
    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    dialog->measure()->setCurrentIndex(dialog->measure()->findText(QStringLiteral("7/8")));
    dialog->subdivision()->setCurrentIndex(1);
    QTest::mouseClick(dialog->playButton(), Qt::LeftButton);
    QVERIFY(form->metronomeOn());
    QCOMPARE(form->ClickBtn->text(), QStringLiteral("Stop"));
    QCOMPARE(dialog->playButton()->text(), QStringLiteral("Sto&p"));
    QVERIFY(form->runPattern() == dialog->settings().pattern);
    QCOMPARE(harness.sound->lastRun.pattern.beats, 7);
    QCOMPARE(harness.sound->lastRun.periodMilliseconds, 500u);
    // The 7/8 lamp beats on eighths: its timer asks the schedule, not the even grid.
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 3, 5000);
    QTest::mouseClick(dialog->playButton(), Qt::LeftButton);
    QVERIFY(!form->metronomeOn());
    QCOMPARE(dialog->playButton()->text(), QStringLiteral("&Play"));
    dialog->accept();
}

void tst_MetronomeDialog::cancelPutsBackWhatWasThere()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    const metrilo::MetronomeSettings before = form->metronomeSettings();
    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    dialog->measure()->setCurrentIndex(dialog->measure()->findText(QStringLiteral("3/4")));
    dialog->volume()->setValue(20);
    dialog->soundOn()->setChecked(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QVERIFY(form->metronomeSettings() == before);
    QVERIFY(!form->CBClickOnFlash->isChecked());
}

void tst_MetronomeDialog::soundOnIsTheClickOption()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    QVERIFY(!dialog->soundOn()->isChecked()); // the specified default: a silent lamp
    type(Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog->soundOn());
    type(Qt::Key_Space);
    dialog->accept();
    QVERIFY(form->CBClickOnFlash->isChecked());
    // And the other way: the menu's tick shows in the dialog.
    form->CBClickOnFlash->trigger();
    dialog = openByKeyboard(form);
    QVERIFY(dialog);
    QVERIFY(!dialog->soundOn()->isChecked());
    dialog->reject();
}

void tst_MetronomeDialog::settingsSurviveARestart()
{
    ConfigFolder config;
    metrilo::MetronomeSettings chosen;
    {
        FormHarness first(QStringLiteral(","), true, &config);
        MetronomeDialog *dialog = openByKeyboard(first.form);
        QVERIFY(dialog);
        dialog->measure()->setCurrentIndex(dialog->measure()->findText(QStringLiteral("5/8")));
        dialog->grouping()->setCurrentIndex(1);
        QTest::mouseClick(dialog->levelButtons().at(4), Qt::LeftButton);
        dialog->swing()->setValue(60);
        dialog->subdivision()->setCurrentIndex(1);
        dialog->trainer()->setCurrentIndex(1);
        dialog->voice()->setCurrentIndex(2);
        dialog->volume()->setValue(70);
        dialog->accept();
        chosen = first.form->metronomeSettings();
        first.form->close();
    }
    QCOMPARE(config.storedValue(QStringLiteral("Grouping")), QStringLiteral("2+3"));
    QCOMPARE(config.storedValue(QStringLiteral("Sound")), QStringLiteral("rim"));
    FormHarness second(QStringLiteral(","), true, &config);
    QVERIFY(second.form->metronomeSettings() == chosen);
    QVERIFY(second.errors.isEmpty());
    // The dialog shows them as they were left.
    MetronomeDialog *dialog = openByKeyboard(second.form);
    QVERIFY(dialog);
    QCOMPARE(dialog->measure()->currentText(), QStringLiteral("5/8"));
    QCOMPARE(dialog->levelButtons().at(4)->accessibleName(), QStringLiteral("Pulse 5: silent"));
    QCOMPARE(dialog->volume()->value(), 70);
    dialog->reject();
}

void tst_MetronomeDialog::badStoredValuesFallBackAndNothingIsLost()
{
    ConfigFolder config;
    config.writeIni("[General]\nClickOnFlash=1\nAccentFirstBeat=1\n\n[Metronome]\nFollowSong=0\n"
                    "Signature=7/8\nGrouping=2+3+2\nSwing=90\nSound=cowbell\nVolume=40\n"
                    "Levels=AQ\nComingLater=keep me\n");
    {
        FormHarness harness(QStringLiteral(","), true, &config);
        const metrilo::MetronomeSettings settings = harness.form->metronomeSettings();
        QVERIFY(!settings.followSong);
        QCOMPARE(settings.pattern.beats, 7);
        QCOMPARE(QString::fromStdString(metrilo::GroupingText(settings.pattern.grouping)),
            QStringLiteral("2+3+2"));
        QVERIFY(settings.pattern.levels == metrilo::DefaultLevels({ 2, 3, 2 }));
        QCOMPARE(settings.pattern.swingPercent, 50);
        QCOMPARE(settings.voice, metrilo::ClickVoice::WoodBlock);
        QCOMPARE(settings.volumePercent, 40);
        // The five options are read as ever, and no box appears.
        QVERIFY(harness.form->CBClickOnFlash->isChecked());
        QVERIFY(harness.form->CBAccentFirstBeat->isChecked());
        QVERIFY(harness.errors.isEmpty());
        harness.form->close();
        QVERIFY(harness.errors.isEmpty());
    }
    // Written back repaired, the name it does not know kept, and nothing moved aside.
    QCOMPARE(config.storedValue(QStringLiteral("Swing")), QStringLiteral("50"));
    QCOMPARE(config.storedValue(QStringLiteral("ComingLater")), QStringLiteral("keep me"));
    QCOMPARE(config.storedValue(QStringLiteral("ClickOnFlash")), QStringLiteral("1"));
    QVERIFY(!QFile::exists(config.iniFile() + QStringLiteral(".unreadable")));
}

void tst_MetronomeDialog::exportWritesTheSongsMeasuresOfClicks()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("session.wav"));
    form->setFileChooser([&file](QFileDialog &dialog) {
        // A save dialog, which asks before it replaces a file.
        return dialog.acceptMode() == QFileDialog::AcceptSave ? file : QString();
    });
    LoopAnalysisClient::module().setCandidates({ QStringLiteral(METRILO_ANALYSIS_MODULE) });
    QStringList boxes;
    form->setMessageBoxSink([&boxes](const QString &, const QString &text) { boxes << text; });
    form->BeatCount->setValue(120);
    form->SongMeasures->setText(QStringLiteral("3"));
    form->SongBeats->setCurrentIndex(form->SongBeats->findText(QStringLiteral("3/4")));
    form->CBAccentFirstBeat->trigger();
    QTest::keyClick(form, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(harness.errors.isEmpty(), qPrintable(harness.errors.join(QLatin1Char('|'))));
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // A float WAV of 3 measures of 3 beats at 500 ms, 48 kHz: its data chunk ends the file.
    const qsizetype data = bytes.indexOf("data");
    QVERIFY(data > 0);
    QCOMPARE(bytes.size() - (data + 8), qsizetype(9 * 24000 * 4));
    // Beat one accented, the others normal, each on its frame.
    const auto sample = [&](qsizetype frame) {
        float value = 0;
        std::memcpy(&value, bytes.constData() + data + 8 + frame * 4, 4);
        return value;
    };
    QVERIFY(std::abs(sample(0) - 0.98f) < 1e-4f);
    QVERIFY(std::abs(sample(24000) - 0.98f * 0.6f) < 1e-4f);
    QVERIFY(std::abs(sample(72000) - 0.98f) < 1e-4f);
    QCOMPARE(sample(23999), 0.0f);
}

QTEST_MAIN(tst_MetronomeDialog)
#include "tst_metronomedialog.moc"
