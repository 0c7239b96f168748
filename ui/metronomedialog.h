// SPDX-License-Identifier: MIT
#pragma once

#include "core/metronomesettings.h"

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class QWidget;

// "Metronome settings...": the pattern, its levels, subdivision, swing, count-in, trainer and
// gap, the sound, its volume and whether it is heard at all ("Click on LED flash", as the
// window's menu names it). Every control has a label with an access key and an accessible
// name; the level of each pulse is a button showing a bar as high as the click is loud, with
// the words under the row (accent, normal, soft, mute). It cycles on a click or Space and takes
// A, N, S or X (or 0) directly; each change is told to screen readers. "Preset" at the top
// sets a practice pattern (signature, grouping, accents, a one-measure count-in) at once, and
// the tempo is set here too, in quarter notes per minute with an x/8 measure's own pulse rate
// beside it: a pattern is chosen, timed and played in one place. The dialog scrolls when the
// screen is smaller than it. Play/Stop runs the window's
// own metronome with what the dialog shows. OK keeps the settings, Cancel puts back what was there
// before.
class MetronomeDialog : public QDialog
{
    Q_OBJECT

public:
    // What the dialog works on: the settings it starts from, the click option, and how it
    // plays and stops the metronome (`play` with the settings shown, `stop`, `playing`).
    struct Hooks
    {
        std::function<void(const metrilo::MetronomeSettings &, bool audible)> play;
        std::function<void()> stop;
        std::function<bool()> playing;
        // The metronome's tempo in quarter notes per minute, read and written (the display).
        std::function<double()> tempo;
        std::function<void(double)> setTempo;
        // The song's own measure, which "As the song" follows (the window's Beats and its
        // "Accent first beat").
        std::function<metrilo::ClickPattern()> songMeasure;
    };

    MetronomeDialog(
        const metrilo::MetronomeSettings &settings, bool audible, Hooks hooks, QWidget *parent);

    // The settings as the controls show them now.
    metrilo::MetronomeSettings settings() const;
    // Whether the click is heard ("Click on LED flash").
    bool audible() const;

    // The controls, for tests and screen readers.
    QComboBox *preset() const { return m_preset; }
    QDoubleSpinBox *tempo() const { return m_tempo; }
    QCheckBox *soundOn() const { return m_soundOn; }
    QComboBox *measure() const { return m_measure; }
    QComboBox *grouping() const { return m_grouping; }
    const QList<QToolButton *> &levelButtons() const { return m_levels; }
    QComboBox *subdivision() const { return m_subdivision; }
    QSpinBox *swing() const { return m_swing; }
    QSpinBox *countIn() const { return m_countIn; }
    QComboBox *trainer() const { return m_trainer; }
    QComboBox *voice() const { return m_voice; }
    QSlider *volume() const { return m_volume; }
    QPushButton *playButton() const { return m_play; }

    // The text a level button shows and the word a screen reader says for a level.
    static QString levelSymbol(metrilo::ClickLevel level);
    static QString levelWord(metrilo::ClickLevel level);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The practice patterns offered by "Preset": the signature and its grouping; each comes
    // with the grouping's accents and a count-in of one measure.
    struct Preset
    {
        const char *signature;
        const char *grouping;
    };
    static const std::vector<Preset> &presets();

protected:
    void done(int result) override;

private:
    void presetChosen();
    void updateTempoUnit();
    void showSettings(const metrilo::MetronomeSettings &settings);
    void measureChanged();
    void groupingChanged();
    void rebuildLevels(const std::vector<metrilo::ClickLevel> &levels);
    void setLevel(int pulse, metrilo::ClickLevel level);
    // A level the user chose, told to screen readers.
    void changeLevel(int pulse, metrilo::ClickLevel level);
    void updateEnabled();
    // The song's own measure, as the hooks give it.
    metrilo::ClickPattern songMeasure() const;
    // Whether the measure follows the song.
    bool followsSong() const;
    void togglePlay();
    void updatePlayText();

    Hooks m_hooks;
    double m_tempoBefore = 0;
    QComboBox *m_preset = nullptr;
    QDoubleSpinBox *m_tempo = nullptr;
    QLabel *m_tempoUnit = nullptr;
    QLabel *m_songNote = nullptr;
    QCheckBox *m_soundOn = nullptr;
    QCheckBox *m_followTempo = nullptr;
    QComboBox *m_measure = nullptr;
    QComboBox *m_grouping = nullptr;
    QWidget *m_levelRow = nullptr;
    QLabel *m_levelLegend = nullptr;
    QList<QToolButton *> m_levels;
    std::vector<metrilo::ClickLevel> m_levelValues;
    QComboBox *m_subdivision = nullptr;
    QComboBox *m_subdivisionLevel = nullptr;
    QSpinBox *m_swing = nullptr;
    QSpinBox *m_countIn = nullptr;
    QComboBox *m_trainer = nullptr;
    QDoubleSpinBox *m_trainerStart = nullptr;
    QDoubleSpinBox *m_trainerStep = nullptr;
    QSpinBox *m_trainerEvery = nullptr;
    QDoubleSpinBox *m_trainerTarget = nullptr;
    QSpinBox *m_trainerMeasures = nullptr;
    QSpinBox *m_gapPlay = nullptr;
    QSpinBox *m_gapMute = nullptr;
    QComboBox *m_voice = nullptr;
    QSlider *m_volume = nullptr;
    QLabel *m_volumeText = nullptr;
    QPushButton *m_play = nullptr;
    bool m_showing = false; // controls being filled from settings: no knock-on changes
};
