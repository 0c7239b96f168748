// SPDX-License-Identifier: MIT
// "Metronome settings...": opened and worked by keyboard alone, read by a screen reader, its
// Play/Stop running the window's metronome, and its settings kept in the settings file.
#include "helper_form.h"

#include "platform/announcer.h"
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
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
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

// What a screen reader says for the control that has the focus.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    QAccessibleInterface *reader = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    return reader ? reader->text(QAccessible::Name) : QStringLiteral("(no focus)");
}

// One stop of a walk through the dialog: the control the focus must be on (by the start of
// its spoken name), the keys typed there, and where the focus goes next (Tab, Shift+Tab, or
// nowhere when the keys moved it already).
struct KeyStop
{
    const char *name;
    QList<Qt::Key> keys;
    Qt::Key next = Qt::Key_Tab;
};

// Every value of the dialog changed from its default by Tab, Shift+Tab, arrows, Page keys,
// Space and letters, starting from the focus the dialog opens with. Empty when every stop
// found the focus where it should be; otherwise where it went astray.
QString setEveryValueByKeyboard()
{
    const QList<KeyStop> walk {
        // The dialog opens on the preset list, left as it is, with the tempo after it.
        { "Preset", {} }, { "Tempo, quarter notes per minute", {} },
        { "Click on LED flash", { Qt::Key_Space } },
        { "Follow tempo changes while playing", { Qt::Key_Space } },
        // "As the song", 2/4 ... 7/8 is the tenth below.
        { "Measure", QList<Qt::Key>(10, Qt::Key_Down) },
        { "Grouping", { Qt::Key_Down } }, // 3+2+2: A s s N s N s
        // The pulses: the arrows move between them, the letters and Space set their level.
        { "Pulse 1: accent", { Qt::Key_Right }, Qt::Key_unknown },
        { "Pulse 2: soft", { Qt::Key_X } }, { "Pulse 3: soft", { Qt::Key_Space } },
        { "Pulse 4: normal", { Qt::Key_A } }, { "Pulse 5: soft", { Qt::Key_N } },
        { "Pulse 6: normal", { Qt::Key_S, Qt::Key_Right }, Qt::Key_unknown },
        { "Pulse 7: soft", { Qt::Key_Left }, Qt::Key_unknown },
        { "Pulse 6: soft", { Qt::Key_Tab }, Qt::Key_unknown },
        { "Pulse 7: soft", { Qt::Key_Space, Qt::Key_Space, Qt::Key_Space } },
        { "Subdivision", { Qt::Key_Down } }, // eighths: swing comes alive
        { "Subdivision level", { Qt::Key_Up } }, // normal
        { "Swing", QList<Qt::Key>(10, Qt::Key_Up) }, // 60 %
        { "Count-in", { Qt::Key_Up, Qt::Key_Up } },
        // The ramp first: its length is only reachable while it is chosen.
        { "Tempo trainer", { Qt::Key_Down, Qt::Key_Down } }, { "Trainer start", {} },
        { "Trainer target", {} },
        { "Ramp over", { Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up } }, // 20
        { "Gap, measures heard", {}, Qt::Key_Backtab }, { "Ramp over", {}, Qt::Key_Backtab },
        { "Trainer target", {}, Qt::Key_Backtab }, { "Trainer start", {}, Qt::Key_Backtab },
        { "Tempo trainer", { Qt::Key_Up } }, // steps, every N measures
        { "Trainer start", { Qt::Key_PageUp } }, // 90
        { "Trainer target", { Qt::Key_PageUp } }, // 130
        { "Trainer step", { Qt::Key_Up } }, // 6
        { "Step every", { Qt::Key_Up } }, // 3
        { "Gap, measures heard", { Qt::Key_Up, Qt::Key_Up } },
        { "Gap, measures muted", { Qt::Key_Up } },
        { "Sound", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down } }, // soft (headphones)
        { "Volume",
            { Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left,
                Qt::Key_Left } }, // 85 %
    };
    for (const KeyStop &stop : walk) {
        if (!focusName().startsWith(QLatin1String(stop.name)))
            return QStringLiteral("the focus is on '%1', not on '%2'")
                .arg(focusName(), QLatin1String(stop.name));
        for (const Qt::Key key : stop.keys)
            type(key);
        if (stop.next == Qt::Key_Backtab)
            type(Qt::Key_Backtab, Qt::ShiftModifier);
        else if (stop.next == Qt::Key_Tab)
            type(Qt::Key_Tab);
    }
    return {};
}

// Every value setEveryValueByKeyboard() gives, none of them a default.
metrilo::MetronomeSettings everyValueChanged()
{
    metrilo::MetronomeSettings settings;
    settings.followSong = false;
    settings.songGrouping = true; // a measure of its own: its grouping is the user's
    metrilo::ClickPattern &p = settings.pattern;
    p.beats = 7;
    p.noteValue = 8;
    p.grouping = { 3, 2, 2 };
    p.levels = { ClickLevel::Accent, ClickLevel::Silent, ClickLevel::Silent, ClickLevel::Accent,
        ClickLevel::Normal, ClickLevel::Soft, ClickLevel::Normal };
    p.subdivision = metrilo::Subdivision::Eighth;
    p.subdivisionLevel = ClickLevel::Normal;
    p.swingPercent = 60;
    p.countInMeasures = 2;
    p.trainer = { metrilo::TrainerMode::Step, 90, 6, 3, 130, 20 };
    p.gapPlayMeasures = 2;
    p.gapMuteMeasures = 1;
    settings.voice = metrilo::ClickVoice::Soft;
    settings.volumePercent = 85;
    settings.followTempo = true;
    return settings;
}

// Tabs on from the volume to OK, past the other buttons only, and presses it with Space.
QString pressOkByKeyboard()
{
    for (int i = 0; i < 4 && focusName() != QLatin1String("OK"); ++i) {
        type(Qt::Key_Tab);
        if (!qobject_cast<QPushButton *>(QApplication::focusWidget()))
            return QStringLiteral("Tab from the volume went to '%1', not a button")
                .arg(focusName());
    }
    if (focusName() != QLatin1String("OK"))
        return QStringLiteral("Tab never reached OK");
    type(Qt::Key_Space);
    return {};
}

// The letters of a pattern's levels, as the settings file writes them.
QString levelLetters(const std::vector<ClickLevel> &levels)
{
    QString letters;
    for (const ClickLevel level : levels)
        letters += QLatin1Char("ANSX"[static_cast<int>(level)]);
    return letters;
}

} // namespace

class tst_MetronomeDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyboardAloneSetsAPattern();
    void sevenEightGroupedAndCountedInTakesFourActions();
    void keyboardAloneReachesAndSetsEveryControl();
    void levelButtonsCycleAndSayTheirLevel_data();
    void levelButtonsCycleAndSayTheirLevel();
    void everyControlHasANameForScreenReaders();
    void playRunsTheWindowsMetronome();
    void asTheSongTakesTheSettingsOnTheSongsMeasure_data();
    void asTheSongTakesTheSettingsOnTheSongsMeasure();
    void cancelPutsBackWhatWasThere();
    void soundOnIsTheClickOption();
    void settingsSurviveARestart();
    void everyValueSurvivesARestart();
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
    // The access key only moves the focus: it does not click the pulse (a click comes late).
    QTest::qWait(250);
    QCOMPARE(dialog->levelButtons().at(0)->accessibleName(), QStringLiteral("Pulse 1: accent"));
    type(Qt::Key_Right);
    type(Qt::Key_X);
    type(Qt::Key_Right);
    type(Qt::Key_Right);
    type(Qt::Key_S);
    type(Qt::Key_B, Qt::AltModifier);
    type(Qt::Key_Down);
    type(Qt::Key_Down);
    type(Qt::Key_C, Qt::AltModifier);
    auto *countIn = dialog->findChild<QSpinBox *>(QStringLiteral("CountIn"));
    QVERIFY(countIn);
    QCOMPARE(countIn->text(), QStringLiteral("0 measures"));
    type(Qt::Key_Up);
    QCOMPARE(countIn->text(), QStringLiteral("1 measure"));
    type(Qt::Key_Up);
    QCOMPARE(countIn->text(), QStringLiteral("2 measures"));
    type(Qt::Key_Down);
    QCOMPARE(countIn->text(), QStringLiteral("1 measure"));
    // Typed over, the count and its unit agree too.
    auto *gap = dialog->findChild<QSpinBox *>(QStringLiteral("GapPlay"));
    QVERIFY(gap);
    gap->setFocus();
    gap->selectAll();
    QTest::keyClicks(gap, QStringLiteral("1"));
    QCOMPARE(gap->text(), QStringLiteral("1 measure"));
    gap->selectAll();
    QTest::keyClicks(gap, QStringLiteral("12"));
    QCOMPARE(gap->text(), QStringLiteral("12 measures"));
    QCOMPARE(gap->value(), 12);
    gap->setValue(0);
    countIn->setFocus();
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

void tst_MetronomeDialog::keyboardAloneReachesAndSetsEveryControl()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    const QString astray = setEveryValueByKeyboard();
    QVERIFY2(astray.isEmpty(), qPrintable(astray));
    const QString ok = pressOkByKeyboard();
    QVERIFY2(ok.isEmpty(), qPrintable(ok));
    QVERIFY(!dialog->isVisible());

    const metrilo::MetronomeSettings expected = everyValueChanged();
    const auto texts = metrilo::MetronomeSettingsTexts(form->metronomeSettings());
    const auto wanted = metrilo::MetronomeSettingsTexts(expected);
    const auto defaults = metrilo::MetronomeSettingsTexts({});
    QCOMPARE(texts.size(), wanted.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString name = QString::fromStdString(texts[i].first);
        QVERIFY2(texts[i] == wanted[i],
            qPrintable(name + QStringLiteral(" is ") + QString::fromStdString(texts[i].second)
                + QStringLiteral(", not ") + QString::fromStdString(wanted[i].second)));
        // The walk left nothing at its default.
        QVERIFY2(texts[i].second != defaults[i].second, qPrintable(name));
    }
    QVERIFY(form->metronomeSettings() == expected);
    QVERIFY(form->CBClickOnFlash->isChecked());
}

void tst_MetronomeDialog::levelButtonsCycleAndSayTheirLevel_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The second pulse of 4/4 starts normal.
    // Each shows a bar as high as it is loud: full, three quarters, three eighths, a floor.
    QTest::newRow("once: soft") << 1 << "Pulse 2: soft" << QStringLiteral("\u2583");
    QTest::newRow("twice: mute") << 2 << "Pulse 2: mute" << QStringLiteral("\u2581");
    QTest::newRow("three times: accent") << 3 << "Pulse 2: accent" << QStringLiteral("\u2588");
    QTest::newRow("four times: normal again") << 4 << "Pulse 2: normal" << QStringLiteral("\u2586");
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
        // Each change is told to screen readers, wherever the focus is.
        QTRY_COMPARE(Announcer::of(dialog)->count(), i + 1);
    }
    QCOMPARE(pulse->accessibleName(), name);
    QCOMPARE(pulse->text(), shown);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(pulse);
    QVERIFY(reader);
    QCOMPARE(reader->text(QAccessible::Name), name);
    QCOMPARE(reader->role(), QAccessible::Button);
    QCOMPARE(Announcer::of(dialog)->text(), name);
    // The legend under the pulses says what the glyph means, in the word a reader uses.
    auto *legend = dialog->findChild<QLabel *>(QStringLiteral("LevelLegend"));
    QVERIFY(legend && legend->isVisible());
    QString word = name.section(QStringLiteral(": "), 1);
    word[0] = word[0].toUpper();
    QVERIFY2(legend->text().contains(shown + QLatin1Char(' ') + word), qPrintable(legend->text()));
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

void tst_MetronomeDialog::sevenEightGroupedAndCountedInTakesFourActions()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    // 1. Ctrl+Shift+M: the dialog opens on its preset list.
    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    QCOMPARE(QApplication::focusWidget(), dialog->preset());
    // 2. The pattern, picked from the list by the start of its name (the blank in it opens
    // the list, Enter takes the entry).
    QTest::keyClicks(dialog->preset(), QStringLiteral("7/8 (2"));
    type(Qt::Key_Return);
    QCOMPARE(dialog->preset()->currentText(), QStringLiteral("7/8 (2+2+3)"));
    QCOMPARE(QApplication::focusWidget(), dialog->preset());
    // 3. The tempo: Alt+I and 100, in quarter notes per minute; the eighths' rate beside it.
    type(Qt::Key_I, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog->tempo());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
    auto *unit = dialog->findChild<QLabel *>(QStringLiteral("TempoUnit"));
    QVERIFY(unit && unit->isVisible());
    QCOMPARE(unit->text(), QStringLiteral("= 200.0 eighths per minute"));
    // 4. Alt+P plays it (the access key presses the button as a click would, a moment later).
    type(Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(form->metronomeOn());
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(100));
    const metrilo::ClickPattern &played = harness.sound->lastRun.pattern;
    QCOMPARE(played.beats, 7);
    QCOMPARE(played.noteValue, 8);
    QCOMPARE(played.grouping, (std::vector<int> { 2, 2, 3 }));
    QCOMPARE(played.levels, metrilo::DefaultLevels({ 2, 2, 3 }));
    QCOMPARE(played.levels.front(), metrilo::ClickLevel::Accent);
    QCOMPARE(played.countInMeasures, 1);
    QCOMPARE(harness.sound->lastRun.periodMilliseconds, 600u);
    // Stopped and cancelled: the tempo from before comes back.
    QTest::mouseClick(dialog->playButton(), Qt::LeftButton);
    dialog->reject();
    QCOMPARE(form->BeatCount->value(), metrilo::Extended(0));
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

void tst_MetronomeDialog::asTheSongTakesTheSettingsOnTheSongsMeasure_data()
{
    QTest::addColumn<QString>("songBeats");
    QTest::addColumn<bool>("accentFirstBeat");
    // What the user changes in the dialog, the measure left on "As the song": "" nothing,
    // "grouping TEXT", "level PULSE KEY" or "count-in N".
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("grouping");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<int>("countIn");

    // Untouched: the plain beat, as the window has always played it.
    QTest::newRow("untouched 4/4, accent") << "4/4" << true << ""
                                           << "4/4"
                                           << "1+1+1+1"
                                           << "ANNN" << 0;
    QTest::newRow("untouched 4/4, no accent") << "4/4" << false << ""
                                              << "1/4"
                                              << "1"
                                              << "N" << 0;
    QTest::newRow("untouched 7/8, accent") << "7/8" << true << ""
                                           << "1/4"
                                           << "1"
                                           << "N" << 0;
    // Changed: the song's own measure with the change on it.
    QTest::newRow("7/8 grouped 2+2+3") << "7/8" << true << "grouping 2+2+3"
                                       << "7/8"
                                       << "2+2+3"
                                       << "ASNSNSS" << 0;
    QTest::newRow("3/4, second pulse accented") << "3/4" << false << "level 2 a"
                                                << "3/4"
                                                << "1+1+1"
                                                << "NAN" << 0;
    QTest::newRow("4/4 counted in") << "4/4" << true << "count-in 1"
                                    << "4/4"
                                    << "1+1+1+1"
                                    << "ANNN" << 1;
    QTest::newRow("5/8 counted in, no accent") << "5/8" << false << "count-in 2"
                                               << "5/8"
                                               << "1+1+1+1+1"
                                               << "NNNNN" << 2;
}

// "As the song" works on the song's own signature: nothing in the pattern is greyed out, and
// what the user changes there is played on the song's measure; left alone it is the plain beat.
void tst_MetronomeDialog::asTheSongTakesTheSettingsOnTheSongsMeasure()
{
    QFETCH(QString, songBeats);
    QFETCH(bool, accentFirstBeat);
    QFETCH(QString, change);
    QFETCH(QString, signature);
    QFETCH(QString, grouping);
    QFETCH(QString, levels);
    QFETCH(int, countIn);
    FormHarness harness;
    TForm1 *form = harness.form;
    form->BeatCount->setValue(120);
    form->SongBeats->setCurrentIndex(form->SongBeats->findText(songBeats));
    QCOMPARE(form->SongBeats->currentText(), songBeats);
    if (form->CBAccentFirstBeat->isChecked() != accentFirstBeat)
        form->CBAccentFirstBeat->trigger();

    MetronomeDialog *dialog = openByKeyboard(form);
    QVERIFY(dialog);
    QCOMPARE(dialog->measure()->currentIndex(), 0);
    auto *note = dialog->findChild<QLabel *>(QStringLiteral("SongNote"));
    QVERIFY(note && note->isVisible());
    QVERIFY2(note->text().contains(songBeats), qPrintable(note->text()));
    for (QWidget *control : std::initializer_list<QWidget *> { dialog->subdivision(),
             dialog->countIn(), dialog->trainer(), dialog->levelButtons().value(0) })
        QVERIFY2(control && control->isEnabled(), qPrintable(control->accessibleName()));

    const QStringList words = change.split(QLatin1Char(' '));
    if (words.front() == QLatin1String("grouping")) {
        dialog->grouping()->setFocus();
        QTest::keyClicks(dialog->grouping(), words.at(1));
        QCOMPARE(dialog->grouping()->currentText(), words.at(1));
    } else if (words.front() == QLatin1String("level")) {
        QToolButton *pulse = dialog->levelButtons().value(words.at(1).toInt() - 1);
        QVERIFY(pulse);
        pulse->setFocus();
        QTest::keyClicks(pulse, words.at(2));
    } else if (words.front() == QLatin1String("count-in")) {
        dialog->countIn()->setFocus();
        QTest::keyClick(dialog->countIn(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(dialog->countIn(), words.at(1));
    }
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(form->metronomeSettings().followSong);

    QTest::mouseClick(form->ClickBtn, Qt::LeftButton);
    QTRY_VERIFY(form->metronomeOn());
    const metrilo::ClickPattern &played = form->runPattern();
    QCOMPARE(QStringLiteral("%1/%2").arg(played.beats).arg(played.noteValue), signature);
    QCOMPARE(QString::fromStdString(metrilo::GroupingText(played.grouping)), grouping);
    QCOMPARE(levelLetters(played.levels), levels);
    QCOMPARE(played.countInMeasures, countIn);
    QTest::mouseClick(form->ClickBtn, Qt::LeftButton);
    QVERIFY(!form->metronomeOn());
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
    // Its access key is the menu item's: Click on LED &flash.
    type(Qt::Key_F, Qt::AltModifier);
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
    QCOMPARE(dialog->levelButtons().at(4)->accessibleName(), QStringLiteral("Pulse 5: mute"));
    QCOMPARE(dialog->volume()->value(), 70);
    dialog->reject();
}

void tst_MetronomeDialog::everyValueSurvivesARestart()
{
    ConfigFolder config;
    {
        FormHarness first(QStringLiteral(","), true, &config);
        MetronomeDialog *dialog = openByKeyboard(first.form);
        QVERIFY(dialog);
        const QString astray = setEveryValueByKeyboard();
        QVERIFY2(astray.isEmpty(), qPrintable(astray));
        const QString ok = pressOkByKeyboard();
        QVERIFY2(ok.isEmpty(), qPrintable(ok));
        QVERIFY(first.form->metronomeSettings() == everyValueChanged());
        first.form->close();
        QVERIFY(first.errors.isEmpty());
    }
    // Each value in the file as a word a person can read and mend.
    for (const auto &[name, text] : metrilo::MetronomeSettingsTexts(everyValueChanged()))
        QCOMPARE(config.storedValue(QString::fromStdString(name)), QString::fromStdString(text));

    FormHarness second(QStringLiteral(","), true, &config);
    QVERIFY(second.form->metronomeSettings() == everyValueChanged());
    QVERIFY(second.form->CBClickOnFlash->isChecked());
    QVERIFY(second.errors.isEmpty());
    // The dialog shows every one of them again, and OK keeps them as they are.
    MetronomeDialog *dialog = openByKeyboard(second.form);
    QVERIFY(dialog);
    QVERIFY(dialog->settings() == everyValueChanged());
    QVERIFY(dialog->audible());
    QCOMPARE(dialog->levelButtons().at(2)->accessibleName(), QStringLiteral("Pulse 3: mute"));
    QCOMPARE(dialog->volume()->value(), 85);
    dialog->accept();
    QVERIFY(second.form->metronomeSettings() == everyValueChanged());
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
        // The five options are read as ever; one notice names each value not taken.
        QVERIFY(harness.form->CBClickOnFlash->isChecked());
        QVERIFY(harness.form->CBAccentFirstBeat->isChecked());
        QString levels;
        for (const auto &[name, text] : metrilo::MetronomeSettingsTexts(settings)) {
            if (name == "Levels")
                levels = QString::fromStdString(text);
        }
        QCOMPARE(harness.errors.size(), qsizetype(1));
        QCOMPARE(harness.errors.first().split(QLatin1Char('\n')).mid(1),
            QStringList({ QStringLiteral("Levels was \"AQ\", %1 is used instead").arg(levels),
                QStringLiteral("Swing was \"90\", 50 is used instead"),
                QStringLiteral("Sound was \"cowbell\", woodblock is used instead") }));
        harness.errors.clear();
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
