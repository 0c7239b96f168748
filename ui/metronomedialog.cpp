// SPDX-License-Identifier: MIT
#include "ui/metronomedialog.h"

#include "core/tempo.h"
#include "platform/announcer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Edits a full set of metronome settings and lets the user hear them before keeping them. Settings
// enter through showSettings and leave through settings(); in between the controls hold the state,
// except the pulse levels, which sit in a vector beside their buttons. A new measure refills the
// groupings and a new grouping rebuilds the pulses, so values must be set in that order. The
// window is reached only through hooks, and the code copes with a missing one. Closing settles the
// tempo here and leaves the other settings to the opener.
constexpr const char *kSignatures[]
    = { "2/4", "3/4", "4/4", "5/4", "6/4", "7/4", "3/8", "5/8", "6/8", "7/8", "9/8", "12/8" };

QString songMeasureText()
{
    return QStringLiteral("As the song (Beats and \"Accent first beat\")");
}

// A form row: the label with its access key, and the control named after it for screen
// readers.
QLabel *addRow(QFormLayout *form, const QString &label, QWidget *control, const QString &name)
{
    auto *text = new QLabel(label);
    // Set by hand: QFormLayout makes the buddy itself only when it is given the label as plain
    // text, not as a widget.
    text->setBuddy(control);
    control->setAccessibleName(name);
    form->addRow(text, control);
    return text;
}

QDoubleSpinBox *bpmBox(double low, double high)
{
    auto *box = new QDoubleSpinBox;
    box->setRange(low, high);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" BPM"));
    return box;
}

QSpinBox *countBox(int low, int high, const QString &suffix)
{
    auto *box = new QSpinBox;
    box->setRange(low, high);
    box->setSuffix(suffix);
    return box;
}

// A count of measures: "1 measure", "2 measures".
QSpinBox *measureBox(int low, int high)
{
    auto *box = countBox(low, high, QString());
    auto unit = [box](int value) {
        const std::string_view word = metrilo::MeasureWord(value);
        box->setSuffix(
            QLatin1Char(' ') + QLatin1String(word.data(), static_cast<qsizetype>(word.size())));
    };
    // Called once directly, because valueChanged does not report the value the box starts with.
    unit(box->value());
    // The box is also the context object, so the connection ends with it and the captured pointer
    // is not used after that.
    QObject::connect(box, &QSpinBox::valueChanged, box, unit);
    return box;
}

} // namespace

// Builds all controls, then connects them, and fills them last. The order matters: the slots touch
// several controls, so none may run before every one exists, and showSettings relies on the
// connected slots to fill the lists.
MetronomeDialog::MetronomeDialog(
    const metrilo::MetronomeSettings &settings, bool audible, Hooks hooks, QWidget *parent)
    : QDialog(parent)
    , m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("MetronomeDialog"));
    setWindowTitle(QStringLiteral("Metronome settings"));
    setAccessibleName(QStringLiteral("Metronome settings"));
    // At a large scale the controls may be taller than the screen: they scroll, the buttons
    // stay in view below them.
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("SettingsScroll"));
    // Lets the page follow the width of the scroll area instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own for Tab: the controls in it are.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(QStringLiteral("Settings"));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *quickBox = new QGroupBox(QStringLiteral("Quick start"));
    auto *quick = new QFormLayout(quickBox);
    m_preset = new QComboBox;
    m_preset->setObjectName(QStringLiteral("Preset"));
    // Named so that no typed preset name (which may hold a bracket) finds it.
    m_preset->addItem(QStringLiteral("Custom, as set below"));
    // The entry above takes index 0, so preset n of the list stands at index n + 1; presetChosen
    // subtracts the one again.
    for (const Preset &preset : presets())
        m_preset->addItem(QStringLiteral("%1 (%2)").arg(
            QLatin1String(preset.signature), QLatin1String(preset.grouping)));
    m_preset->setToolTip(QStringLiteral(
        "A practice pattern: its measure, grouping and accents, with a count-in of one measure"));
    addRow(quick, QStringLiteral("Pre&set:"), m_preset, QStringLiteral("Preset"));
    auto *tempoRow = new QWidget;
    auto *tempoLayout = new QHBoxLayout(tempoRow);
    tempoLayout->setContentsMargins(0, 0, 0, 0);
    m_tempo = bpmBox(0, 999.9);
    m_tempo->setObjectName(QStringLiteral("Tempo"));
    m_tempo->setToolTip(QStringLiteral("The tempo in quarter notes per minute"));
    // Kept until the dialog closes, so that done() can put the tempo back on a cancel. Without a
    // hook it is 0.
    m_tempoBefore = m_hooks.tempo ? m_hooks.tempo() : 0;
    // Set before valueChanged is connected, as the label that the slot writes to does not exist
    // yet. The label gets its first text from measureChanged.
    m_tempo->setValue(m_tempoBefore);
    m_tempoUnit = new QLabel;
    m_tempoUnit->setObjectName(QStringLiteral("TempoUnit"));
    tempoLayout->addWidget(m_tempo);
    tempoLayout->addWidget(m_tempoUnit, 1);
    auto *tempoLabel = new QLabel(QStringLiteral("Tempo (quarter notes per m&inute):"));
    tempoLabel->setWordWrap(true);
    tempoLabel->setBuddy(m_tempo);
    m_tempo->setAccessibleName(QStringLiteral("Tempo, quarter notes per minute"));
    quick->addRow(tempoLabel, tempoRow);
    layout->addWidget(quickBox);

    // The same option as the window's menu item, under the same name.
    m_soundOn = new QCheckBox(QStringLiteral("Click on LED &flash"));
    m_soundOn->setObjectName(QStringLiteral("SoundOn"));
    m_soundOn->setAccessibleName(QStringLiteral("Click on LED flash"));
    m_soundOn->setToolTip(QStringLiteral("A click is heard on each beat as the lamp flashes"));
    m_soundOn->setChecked(audible);
    layout->addWidget(m_soundOn);
    m_followTempo = new QCheckBox(QStringLiteral("Follow tempo changes while pla&ying"));
    m_followTempo->setObjectName(QStringLiteral("FollowTempo"));
    m_followTempo->setAccessibleName(QStringLiteral("Follow tempo changes while playing"));
    layout->addWidget(m_followTempo);

    auto *patternBox = new QGroupBox(QStringLiteral("Pattern"));
    auto *pattern = new QFormLayout(patternBox);
    m_measure = new QComboBox;
    m_measure->setObjectName(QStringLiteral("Measure"));
    // Item data without a signature marks the song's entry. The other entries carry their
    // signature as data, and the rest of the dialog tells the two cases apart by that, not by the
    // index.
    m_measure->addItem(songMeasureText(), QString());
    for (const char *signature : kSignatures)
        m_measure->addItem(QString::fromLatin1(signature), QString::fromLatin1(signature));
    addRow(pattern, QStringLiteral("&Measure:"), m_measure, QStringLiteral("Measure"));
    // What "As the song" follows, in view.
    m_songNote = new QLabel;
    m_songNote->setObjectName(QStringLiteral("SongNote"));
    m_songNote->setWordWrap(true);
    pattern->addRow(m_songNote);
    m_grouping = new QComboBox;
    m_grouping->setObjectName(QStringLiteral("Grouping"));
    addRow(pattern, QStringLiteral("&Grouping:"), m_grouping, QStringLiteral("Grouping"));
    m_levelRow = new QWidget;
    m_levelRow->setObjectName(QStringLiteral("Levels"));
    auto *levelLayout = new QHBoxLayout(m_levelRow);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(2);
    levelLayout->addStretch();
    auto *levelLabel = new QLabel(QStringLiteral("&Levels:"));
    levelLabel->setToolTip(
        QStringLiteral("Click a pulse, or press Space, A, N, S or X on it: accent, normal, soft, "
                       "mute"));
    levelLabel->setBuddy(m_levelRow);
    pattern->addRow(levelLabel, m_levelRow);
    // What the glyphs mean, in words, under the pulses.
    QStringList legend;
    // Built from the same two functions that label the pulse buttons, so the legend and the
    // buttons cannot disagree.
    for (metrilo::ClickLevel level : { metrilo::ClickLevel::Accent, metrilo::ClickLevel::Normal,
             metrilo::ClickLevel::Soft, metrilo::ClickLevel::Silent }) {
        QString word = levelWord(level);
        word[0] = word[0].toUpper();
        legend << levelSymbol(level) + QLatin1Char(' ') + word;
    }
    m_levelLegend = new QLabel(legend.join(QStringLiteral("   ")));
    m_levelLegend->setObjectName(QStringLiteral("LevelLegend"));
    pattern->addRow(QString(), m_levelLegend);
    m_levelRow->setAccessibleName(QStringLiteral("Levels"));
    m_subdivision = new QComboBox;
    m_subdivision->setObjectName(QStringLiteral("Subdivision"));
    // The index is cast to metrilo::Subdivision and back, so the items must keep the order of its
    // values.
    m_subdivision->addItems({ QStringLiteral("None"), QStringLiteral("2 per pulse (eighths)"),
        QStringLiteral("3 per pulse (triplets)"), QStringLiteral("4 per pulse (sixteenths)") });
    addRow(pattern, QStringLiteral("Su&bdivision:"), m_subdivision, QStringLiteral("Subdivision"));
    m_subdivisionLevel = new QComboBox;
    m_subdivisionLevel->setObjectName(QStringLiteral("SubdivisionLevel"));
    // Accent is not offered for subdivisions, so an index here is one lower than the value of its
    // ClickLevel. Both showSettings and settings() shift by that one.
    m_subdivisionLevel->addItems(
        { QStringLiteral("Normal"), QStringLiteral("Soft"), QStringLiteral("Mute") });
    addRow(pattern, QStringLiteral("Subdivision le&vel:"), m_subdivisionLevel,
        QStringLiteral("Subdivision level"));
    m_swing = countBox(metrilo::kMinSwingPercent, metrilo::kMaxSwingPercent, QStringLiteral(" %"));
    m_swing->setObjectName(QStringLiteral("Swing"));
    addRow(pattern, QStringLiteral("S&wing:"), m_swing, QStringLiteral("Swing"));
    m_countIn = measureBox(0, metrilo::kMaxCountInMeasures);
    m_countIn->setObjectName(QStringLiteral("CountIn"));
    addRow(pattern, QStringLiteral("&Count-in:"), m_countIn, QStringLiteral("Count-in"));
    layout->addWidget(patternBox);

    auto *practiceBox = new QGroupBox(QStringLiteral("Practice"));
    auto *practice = new QFormLayout(practiceBox);
    m_trainer = new QComboBox;
    m_trainer->setObjectName(QStringLiteral("Trainer"));
    // As with the subdivision, the index is the value of metrilo::TrainerMode: a new entry needs
    // its place in both.
    m_trainer->addItems({ QStringLiteral("Off"), QStringLiteral("Step every N measures"),
        QStringLiteral("Linear ramp") });
    addRow(practice, QStringLiteral("&Tempo trainer:"), m_trainer, QStringLiteral("Tempo trainer"));
    m_trainerStart = bpmBox(metrilo::kMinTrainerBpm, metrilo::kMaxTrainerBpm);
    addRow(practice, QStringLiteral("Sta&rt:"), m_trainerStart, QStringLiteral("Trainer start"));
    m_trainerTarget = bpmBox(metrilo::kMinTrainerBpm, metrilo::kMaxTrainerBpm);
    addRow(practice, QStringLiteral("T&arget:"), m_trainerTarget, QStringLiteral("Trainer target"));
    // The lower end is one unit of the single decimal shown, so a step of zero cannot be entered.
    m_trainerStep = bpmBox(0.1, metrilo::kMaxTrainerStepBpm);
    addRow(practice, QStringLiteral("Step si&ze:"), m_trainerStep, QStringLiteral("Trainer step"));
    m_trainerEvery
        = measureBox(metrilo::kMinTrainerEveryMeasures, metrilo::kMaxTrainerEveryMeasures);
    addRow(practice, QStringLiteral("&Every:"), m_trainerEvery, QStringLiteral("Step every"));
    m_trainerMeasures = measureBox(metrilo::kMinRampMeasures, metrilo::kMaxRampMeasures);
    addRow(practice, QStringLiteral("Ramp &over:"), m_trainerMeasures, QStringLiteral("Ramp over"));
    m_gapPlay = measureBox(0, metrilo::kMaxGapMeasures);
    m_gapPlay->setObjectName(QStringLiteral("GapPlay"));
    addRow(
        practice, QStringLiteral("Gap: &heard"), m_gapPlay, QStringLiteral("Gap, measures heard"));
    m_gapMute = measureBox(0, metrilo::kMaxGapMeasures);
    m_gapMute->setObjectName(QStringLiteral("GapMute"));
    addRow(
        practice, QStringLiteral("Gap: mute&d"), m_gapMute, QStringLiteral("Gap, measures muted"));
    layout->addWidget(practiceBox);

    auto *soundBox = new QGroupBox(QStringLiteral("Sound"));
    auto *sound = new QFormLayout(soundBox);
    m_voice = new QComboBox;
    m_voice->setObjectName(QStringLiteral("Voice"));
    // Items are added in the order of the enum's values, so the index can be cast straight to a
    // ClickVoice.
    for (int voice = 0; voice < metrilo::kClickVoiceCount; ++voice)
        m_voice->addItem(QString::fromUtf8(
            metrilo::ClickVoiceName(static_cast<metrilo::ClickVoice>(voice)).data()));
    addRow(sound, QStringLiteral("Sou&nd:"), m_voice, QStringLiteral("Sound"));
    auto *volumeRow = new QWidget;
    auto *volumeLayout = new QHBoxLayout(volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    m_volume = new QSlider(Qt::Horizontal);
    m_volume->setObjectName(QStringLiteral("Volume"));
    m_volume->setRange(0, metrilo::kMaxVolumePercent);
    m_volume->setPageStep(10);
    m_volumeText = new QLabel;
    // Room for the longest text is kept from the start; otherwise the slider beside it would
    // change its width while it is dragged.
    m_volumeText->setMinimumWidth(
        m_volumeText->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
    volumeLayout->addWidget(m_volume);
    volumeLayout->addWidget(m_volumeText);
    auto *volumeLabel = new QLabel(QStringLiteral("Vol&ume:"));
    volumeLabel->setBuddy(m_volume);
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    sound->addRow(volumeLabel, volumeRow);
    layout->addWidget(soundBox);
    layout->addStretch();
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_play = buttons->addButton(QStringLiteral("&Play"), QDialogButtonBox::ActionRole);
    m_play->setObjectName(QStringLiteral("Play"));
    // Push buttons in a dialog are auto-default: with focus on it, Play would become the default
    // button and take the Enter key from OK.
    m_play->setAutoDefault(false);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_play, &QPushButton::clicked, this, &MetronomeDialog::togglePlay);

    connect(m_preset, &QComboBox::currentIndexChanged, this, &MetronomeDialog::presetChosen);
    connect(m_tempo, &QDoubleSpinBox::valueChanged, this, &MetronomeDialog::updateTempoUnit);
    // The measure's slot refills the groupings and then calls the grouping's slot itself, so this
    // one connection renews the whole chain down to the pulses.
    connect(m_measure, &QComboBox::currentIndexChanged, this, &MetronomeDialog::measureChanged);
    connect(m_grouping, &QComboBox::currentIndexChanged, this, &MetronomeDialog::groupingChanged);
    connect(m_subdivision, &QComboBox::currentIndexChanged, this, &MetronomeDialog::updateEnabled);
    connect(m_trainer, &QComboBox::currentIndexChanged, this, &MetronomeDialog::updateEnabled);
    // The text beside the slider and the description for screen readers change together.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        m_volumeText->setText(QStringLiteral("%1 %").arg(value));
        m_volume->setAccessibleDescription(QStringLiteral("%1 percent").arg(value));
    });

    // Only now, with every slot connected, are the values put in; this also makes the first
    // groupings and pulse buttons.
    showSettings(settings);
    updatePlayText();
    // The dialog opens on the quickest way to a pattern.
    m_preset->setFocus(Qt::OtherFocusReason);
    // As tall as its controls, but never taller than the screen it opens on.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        // The width of the vertical bar is added, so that its appearance does not force sideways
        // scrolling as well.
        const QSize wanted
            = page->sizeHint() + QSize(scroll->verticalScrollBar()->sizeHint().width(), 0);
        // Nine tenths of the usable height: 972 of 1080 pixels.
        const int room = screen->availableGeometry().height() * 9 / 10;
        // The height needed outside the scroll area: the buttons, the gap above them and the
        // margins.
        const int rest = buttons->sizeHint().height() + outer->spacing()
            + outer->contentsMargins().top() + outer->contentsMargins().bottom();
        scroll->setMinimumWidth(wanted.width());
        // With 972 pixels of room and a rest of 60, a page of 700 gives a dialog of 760, while a
        // page of 1200 is held to 972 and scrolls.
        resize(sizeHint().width(), std::min(wanted.height() + rest, room));
    }
}

// The order here is the order of the combo box. A signature must be one of kSignatures, and a
// grouping must be spelled as GroupingText writes it, because presetChosen finds both by their
// text.
const std::vector<MetronomeDialog::Preset> &MetronomeDialog::presets()
{
    static const std::vector<Preset> list {
        { "4/4", "4" },
        { "3/4", "3" },
        { "6/8", "3+3" },
        { "5/4", "3+2" },
        { "7/8", "2+2+3" },
        { "7/8", "3+2+2" },
        { "9/8", "2+2+2+3" },
        { "12/8", "3+3+3+3" },
    };
    return list;
}

void MetronomeDialog::presetChosen()
{
    // The first entry gives -1 here and returns: choosing Custom changes nothing that is set below
    // it.
    const int index = m_preset->currentIndex() - 1;
    if (index < 0 || index >= static_cast<int>(presets().size()))
        return;
    const Preset &preset = presets()[static_cast<std::size_t>(index)];
    // The measure comes first, since its slot fills the list in which the grouping is then looked
    // up. If the measure is already the current one, no signal comes and the list is already the
    // right one.
    m_measure->setCurrentIndex(m_measure->findData(QLatin1String(preset.signature)));
    const int grouping = m_grouping->findText(QLatin1String(preset.grouping));
    // A grouping that is not in the list leaves the current one selected.
    if (grouping >= 0)
        m_grouping->setCurrentIndex(grouping);
    // The grouping's accents, whichever grouping was there before.
    groupingChanged();
    // The count-in is the one other setting a preset changes; subdivision, trainer, gap and sound
    // stay as they were.
    m_countIn->setValue(1);
    Announcer::sayIn(this,
        QStringLiteral("%1 grouped %2, count-in 1 measure")
            .arg(QLatin1String(preset.signature), QLatin1String(preset.grouping)));
}

// Runs when the tempo or the measure changes, since the text depends on both.
void MetronomeDialog::updateTempoUnit()
{
    // In x/8 the pulse is an eighth: its own rate is twice the quarter notes'.
    const QString signature = m_measure->currentData().toString();
    // When the song is followed there is no signature to test, so the note stays empty then, as it
    // does for x/4.
    const bool eighths = signature.endsWith(QLatin1String("/8"));
    // A tempo of 90 reads "= 180.0 eighths per minute".
    const QString rate = QString::number(m_tempo->value() * 2, 'f', 1);
    m_tempoUnit->setText(eighths ? QStringLiteral("= %1 eighths per minute").arg(rate) : QString());
    m_tempo->setAccessibleDescription(m_tempoUnit->text());
}

// Accepting and rejecting both end here, so the tempo is settled in one place. It has to happen
// before the base call, which emits finished and lets the opener act on the result.
void MetronomeDialog::done(int result)
{
    // Play may have put the box's tempo on the display. Opened at 120, played at 90 and cancelled,
    // the display goes back to 120; if it never moved, it is not written at all.
    if (m_hooks.setTempo) {
        if (result == QDialog::Accepted)
            m_hooks.setTempo(m_tempo->value());
        else if (m_hooks.tempo && m_hooks.tempo() != m_tempoBefore)
            m_hooks.setTempo(m_tempoBefore);
    }
    QDialog::done(result);
}

QString MetronomeDialog::levelSymbol(metrilo::ClickLevel level)
{
    switch (level) {
    // A bar as high as the click is loud: full, three quarters, three eighths, a floor line.
    case metrilo::ClickLevel::Accent:
        return QStringLiteral("\u2588");
    case metrilo::ClickLevel::Normal:
        return QStringLiteral("\u2586");
    case metrilo::ClickLevel::Soft:
        return QStringLiteral("\u2583");
    case metrilo::ClickLevel::Silent:
        return QStringLiteral("\u2581");
    }
    // Reached only by a value outside the enum, which then shows as an empty text.
    return {};
}

// These words serve the legend, the buttons' names and their tool tips, so a change here is heard
// as well as seen.
QString MetronomeDialog::levelWord(metrilo::ClickLevel level)
{
    switch (level) {
    case metrilo::ClickLevel::Accent:
        return QStringLiteral("accent");
    case metrilo::ClickLevel::Normal:
        return QStringLiteral("normal");
    case metrilo::ClickLevel::Soft:
        return QStringLiteral("soft");
    case metrilo::ClickLevel::Silent:
        return QStringLiteral("mute");
    }
    return {};
}

void MetronomeDialog::showSettings(const metrilo::MetronomeSettings &settings)
{
    // Holds back updateEnabled while the controls are only partly filled. The other slots still
    // run, and the lists depend on them.
    m_showing = true;
    const metrilo::ClickPattern &p = settings.pattern;
    const QString signature = QStringLiteral("%1/%2").arg(p.beats).arg(p.noteValue);
    const int index = settings.followSong ? 0 : m_measure->findData(signature);
    // A signature that is not in the list, 11/8 for example, gives -1 and is shown as following
    // the song.
    m_measure->setCurrentIndex(std::max(0, index));
    // Called directly because setCurrentIndex stays silent when the index does not change, and the
    // groupings would then not be filled. After a real change the second call just fills the same
    // list again.
    measureChanged();
    const metrilo::ClickPattern song = songMeasure();
    // A grouping saved for the song counts only while the song still has that measure. One saved
    // for 4/4 is passed over once the song is in 3/4, and the song's own grouping and accents
    // stay.
    const bool ownForSong = settings.followSong && settings.songGrouping && p.beats == song.beats
        && p.noteValue == song.noteValue;
    if (!settings.followSong || ownForSong) {
        const int grouping
            = m_grouping->findText(QString::fromStdString(metrilo::GroupingText(p.grouping)));
        if (grouping >= 0)
            m_grouping->setCurrentIndex(grouping);
        // The levels come after the grouping, whose slot sets default accents and would overwrite
        // them. They are used only if there is exactly one for each pulse on show.
        if (p.levels.size() == m_levelValues.size())
            rebuildLevels(p.levels);
    }
    m_subdivision->setCurrentIndex(static_cast<int>(p.subdivision));
    // Shifted by one because the list begins at Normal, not at Accent.
    m_subdivisionLevel->setCurrentIndex(static_cast<int>(p.subdivisionLevel) - 1);
    m_swing->setValue(p.swingPercent);
    m_countIn->setValue(p.countInMeasures);
    m_trainer->setCurrentIndex(static_cast<int>(p.trainer.mode));
    m_trainerStart->setValue(p.trainer.startBpm);
    m_trainerTarget->setValue(p.trainer.targetBpm);
    m_trainerStep->setValue(p.trainer.stepBpm);
    m_trainerEvery->setValue(p.trainer.everyMeasures);
    m_trainerMeasures->setValue(p.trainer.rampMeasures);
    m_gapPlay->setValue(p.gapPlayMeasures);
    m_gapMute->setValue(p.gapMuteMeasures);
    m_voice->setCurrentIndex(static_cast<int>(settings.voice));
    m_followTempo->setChecked(settings.followTempo);
    m_volume->setValue(settings.volumePercent);
    // Written here as well, because the slider sends no signal when the new value equals the one
    // it already has.
    m_volumeText->setText(QStringLiteral("%1 %").arg(settings.volumePercent));
    m_volume->setAccessibleDescription(QStringLiteral("%1 percent").arg(settings.volumePercent));
    m_showing = false;
    // One pass at the end, now that the flag is down, makes up for the calls that were held back.
    updateEnabled();
}

// Reads the controls into a new value and changes nothing, so it can be called while the dialog
// stays open, as Play does. The preset box is not read: a preset counts only through the controls
// it has set.
metrilo::MetronomeSettings MetronomeDialog::settings() const
{
    metrilo::MetronomeSettings settings;
    const QString signature = m_measure->currentData().toString();
    settings.followSong = signature.isEmpty();
    metrilo::ClickPattern &p = settings.pattern;
    if (!settings.followSong) {
        // A signature that cannot be parsed falls back to a default TimeSignature.
        const metrilo::TimeSignature measure = metrilo::ParseTimeSignature(signature.toStdString())
                                                   .value_or(metrilo::TimeSignature {});
        p.beats = measure.numerator;
        p.noteValue = measure.denominator;
        // A measure chosen here has the user's own grouping and levels.
        settings.songGrouping = true;
    } else {
        const metrilo::ClickPattern song = songMeasure();
        p.beats = song.beats;
        p.noteValue = song.noteValue;
    }
    // Text that does not parse as a grouping leaves the pattern's default in place.
    if (const auto groups = metrilo::ParseGrouping(m_grouping->currentText().toStdString()))
        p.grouping = *groups;
    p.levels = m_levelValues;
    if (settings.followSong) {
        // The song's own measure, untouched, follows the song's options as they change.
        const metrilo::ClickPattern song = songMeasure();
        // Any departure from the song's own grouping or levels, even one muted pulse, makes the
        // pattern the user's own.
        settings.songGrouping = p.grouping != song.grouping || p.levels != song.levels;
        if (!settings.songGrouping) {
            // Back to the defaults, so that the result holds no copy of the measure the song
            // happens to have now.
            p.grouping = metrilo::ClickPattern().grouping;
            p.levels = metrilo::ClickPattern().levels;
            p.beats = metrilo::ClickPattern().beats;
            p.noteValue = metrilo::ClickPattern().noteValue;
        }
    }
    p.subdivision = static_cast<metrilo::Subdivision>(m_subdivision->currentIndex());
    // The reverse of the shift in showSettings: the first entry, index 0, becomes level 1.
    p.subdivisionLevel = static_cast<metrilo::ClickLevel>(m_subdivisionLevel->currentIndex() + 1);
    p.swingPercent = m_swing->value();
    p.countInMeasures = m_countIn->value();
    p.trainer.mode = static_cast<metrilo::TrainerMode>(m_trainer->currentIndex());
    p.trainer.startBpm = m_trainerStart->value();
    p.trainer.targetBpm = m_trainerTarget->value();
    p.trainer.stepBpm = m_trainerStep->value();
    p.trainer.everyMeasures = m_trainerEvery->value();
    p.trainer.rampMeasures = m_trainerMeasures->value();
    p.gapPlayMeasures = m_gapPlay->value();
    p.gapMuteMeasures = m_gapMute->value();
    settings.voice = static_cast<metrilo::ClickVoice>(m_voice->currentIndex());
    settings.volumePercent = m_volume->value();
    settings.followTempo = m_followTempo->isChecked();
    // Normalized last, when every field is in, because the pattern is judged as a whole.
    settings.pattern = metrilo::NormalizedPattern(p);
    return settings;
}

bool MetronomeDialog::audible() const
{
    return m_soundOn->isChecked();
}

// Refills the groupings for the chosen measure and then starts the pulses afresh, so levels set by
// hand are replaced by the defaults of the first grouping.
void MetronomeDialog::measureChanged()
{
    const QString signature = m_measure->currentData().toString();
    m_songNote->setVisible(signature.isEmpty());
    updateTempoUnit();
    // Clearing and filling the list would fire groupingChanged on half-filled content. It is
    // blocked to the end of the method, which is why the slot is called by hand below.
    const QSignalBlocker blocker(m_grouping);
    m_grouping->clear();
    if (signature.isEmpty()) {
        // The song's own measure first (its beats, each a group of its own), then the usual
        // groupings of its signature.
        const metrilo::ClickPattern song = songMeasure();
        m_songNote->setText(QStringLiteral("As the song: the song's Beats played as a measure of "
                                           "%1/%2, the first beat accented as \"Accent first "
                                           "beat\" says. The grouping, levels and everything "
                                           "below apply to it.")
                                .arg(song.beats)
                                .arg(song.noteValue));
        // Must stay the first item: groupingChanged takes index 0 to mean the song's own levels.
        m_grouping->addItem(QString::fromStdString(metrilo::GroupingText(song.grouping)));
        for (const std::vector<int> &groups :
            metrilo::GroupingChoices(song.beats, song.noteValue)) {
            const QString text = QString::fromStdString(metrilo::GroupingText(groups));
            // A usual grouping that reads the same as the song's own is not listed twice.
            if (m_grouping->findText(text) < 0)
                m_grouping->addItem(text);
        }
        groupingChanged();
    } else {
        const metrilo::TimeSignature measure = metrilo::ParseTimeSignature(signature.toStdString())
                                                   .value_or(metrilo::TimeSignature {});
        for (const std::vector<int> &groups :
            metrilo::GroupingChoices(measure.numerator, measure.denominator))
            m_grouping->addItem(QString::fromStdString(metrilo::GroupingText(groups)));
        groupingChanged();
    }
    updateEnabled();
}

void MetronomeDialog::groupingChanged()
{
    // The song's levels depend on its accent option, which the grouping text does not show, so
    // they come from the song's pattern and not from the default accents.
    if (followsSong() && m_grouping->currentIndex() == 0) {
        rebuildLevels(songMeasure().levels);
        return;
    }
    // Text that cannot be parsed leaves the pulses as they are.
    if (const auto groups = metrilo::ParseGrouping(m_grouping->currentText().toStdString()))
        rebuildLevels(metrilo::DefaultLevels(*groups));
}

// Asked for afresh on each call, so a change of the song shows up the next time. Without a hook it
// stands in with four beats, the first accented.
metrilo::ClickPattern MetronomeDialog::songMeasure() const
{
    return metrilo::NormalizedPattern(
        m_hooks.songMeasure ? m_hooks.songMeasure() : metrilo::SongMeasurePattern(4, true));
}

bool MetronomeDialog::followsSong() const
{
    return m_measure->currentData().toString().isEmpty();
}

// Replaces all pulse buttons and their values together; m_levels and m_levelValues must have the
// same length, since one index serves both.
void MetronomeDialog::rebuildLevels(const std::vector<metrilo::ClickLevel> &levels)
{
    // Noted before the buttons go, because deleting the focused one would leave a keyboard user
    // without a place in the row.
    const bool hadFocus = std::any_of(
        m_levels.cbegin(), m_levels.cend(), [](QToolButton *b) { return b->hasFocus(); });
    // Deletes at once, which works because a click or key on a pulse leads to changeLevel and not
    // here. A call from such a handler would destroy the button during its own signal.
    qDeleteAll(m_levels);
    m_levels.clear();
    m_levelValues = levels;
    auto *row = static_cast<QHBoxLayout *>(m_levelRow->layout());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        auto *button = new QToolButton(m_levelRow);
        button->setObjectName(QStringLiteral("Pulse%1").arg(i + 1));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 6);
        const int pulse = static_cast<int>(i);
        // The number is captured by value, while the level is read at the click, so repeated
        // clicks move on from the level then shown.
        connect(button, &QToolButton::clicked, this, [this, pulse] {
            changeLevel(pulse, metrilo::NextLevel(m_levelValues[static_cast<std::size_t>(pulse)]));
        });
        button->installEventFilter(this);
        // Inserting at the pulse's own number keeps the buttons in order and ahead of the stretch
        // that fills the rest of the row.
        row->insertWidget(static_cast<int>(i), button);
        // Shown now, not when the layout gets round to it: the keys reach it at once.
        if (m_levelRow->isVisible())
            button->show();
        // In the list before setLevel is called, which looks the button up there.
        m_levels.append(button);
        setLevel(pulse, levels[i]);
    }
    // New buttons join the end of the Tab chain: put them back between the grouping and the
    // subdivision, where they are seen.
    QWidget *before = m_grouping;
    for (QToolButton *button : std::as_const(m_levels)) {
        QWidget::setTabOrder(before, button);
        before = button;
    }
    QWidget::setTabOrder(before, m_subdivision);
    // The label's access key goes to the first pulse through the row: a button as the buddy
    // would be clicked by it, changing its level.
    m_levelRow->setFocusProxy(m_levels.isEmpty() ? nullptr : m_levels.front());
    m_levelRow->setFocusPolicy(m_levels.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    // The first pulse gets the focus, whichever had it before, as the new row may be shorter.
    if (hadFocus && !m_levels.isEmpty())
        m_levels.front()->setFocus();
}

// The one place where a level and the look of its button change together. The pulse counts from 0
// and must exist; what the user reads counts from 1, so pulse 0 reads "Pulse 1: accent".
void MetronomeDialog::setLevel(int pulse, metrilo::ClickLevel level)
{
    m_levelValues[static_cast<std::size_t>(pulse)] = level;
    QToolButton *button = m_levels.at(pulse);
    button->setText(levelSymbol(level));
    const QString read = QStringLiteral("Pulse %1: %2").arg(pulse + 1).arg(levelWord(level));
    button->setAccessibleName(read);
    button->setToolTip(read);
    QFont font = button->font();
    font.setBold(level == metrilo::ClickLevel::Accent);
    button->setFont(font);
}

// The path for the user's own changes. Building the row uses setLevel instead, so a new grouping
// does not read out every pulse.
void MetronomeDialog::changeLevel(int pulse, metrilo::ClickLevel level)
{
    setLevel(pulse, level);
    // The bridge passes a new name on in a form the screen reader does not voice: told.
    Announcer::sayIn(this, m_levels.at(pulse)->accessibleName());
}

bool MetronomeDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // The cast pointer is only compared with the list, not used, so an object that is not a
        // pulse button just gives -1.
        const int pulse = static_cast<int>(m_levels.indexOf(static_cast<QToolButton *>(watched)));
        if (pulse >= 0) {
            const auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_A:
                changeLevel(pulse, metrilo::ClickLevel::Accent);
                // Returning true ends the key press here, so neither the button nor the dialog
                // handles it again.
                return true;
            case Qt::Key_N:
                changeLevel(pulse, metrilo::ClickLevel::Normal);
                return true;
            case Qt::Key_S:
                changeLevel(pulse, metrilo::ClickLevel::Soft);
                return true;
            case Qt::Key_X:
            case Qt::Key_0:
                changeLevel(pulse, metrilo::ClickLevel::Silent);
                return true;
            case Qt::Key_Left:
                // At either end of the row the arrow is still consumed, but the focus stays: it
                // does not wrap round or leave the pulses.
                if (pulse > 0)
                    m_levels.at(pulse - 1)->setFocus(Qt::TabFocusReason);
                return true;
            case Qt::Key_Right:
                if (pulse + 1 < m_levels.size())
                    m_levels.at(pulse + 1)->setFocus(Qt::TabFocusReason);
                return true;
            // Other keys go on to the button, so Space clicks it and moves it to its next level.
            default:
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Only decides what can be operated. A disabled control keeps its value, and settings() reads it
// all the same, so switching a choice off and on again loses nothing.
void MetronomeDialog::updateEnabled()
{
    if (m_showing)
        return;
    // Every pattern control works, whether the measure is chosen here or follows the song;
    // only what the choice beside it leaves unused rests.
    m_grouping->setEnabled(m_grouping->count() > 1);
    const auto subdivision = static_cast<metrilo::Subdivision>(m_subdivision->currentIndex());
    m_subdivisionLevel->setEnabled(subdivision != metrilo::Subdivision::None);
    // Swing needs subdivisions that fall into pairs: with three per pulse it rests, though their
    // level can still be set.
    m_swing->setEnabled(subdivision == metrilo::Subdivision::Eighth
        || subdivision == metrilo::Subdivision::Sixteenth);
    const auto mode = static_cast<metrilo::TrainerMode>(m_trainer->currentIndex());
    const bool trainer = mode != metrilo::TrainerMode::Off;
    m_trainerStart->setEnabled(trainer);
    m_trainerTarget->setEnabled(trainer);
    m_trainerStep->setEnabled(trainer && mode == metrilo::TrainerMode::Step);
    m_trainerEvery->setEnabled(trainer && mode == metrilo::TrainerMode::Step);
    m_trainerMeasures->setEnabled(trainer && mode == metrilo::TrainerMode::Ramp);
}

void MetronomeDialog::togglePlay()
{
    // The state comes from the metronome and not from the button's text, so the button still acts
    // rightly if the run was ended elsewhere.
    if (m_hooks.playing && m_hooks.playing()) {
        if (m_hooks.stop)
            m_hooks.stop();
    } else if (m_hooks.play) {
        // The play hook carries no tempo, so the box's value is handed over first; otherwise the
        // run would begin at the old one.
        if (m_hooks.setTempo)
            m_hooks.setTempo(m_tempo->value());
        m_hooks.play(settings(), audible());
    }
    // Asked again after the hooks, so the button shows what the metronome does now, not what was
    // requested.
    updatePlayText();
}

void MetronomeDialog::updatePlayText()
{
    const bool playing = m_hooks.playing && m_hooks.playing();
    // Both texts have P as their access key, so the same key starts and stops the run.
    m_play->setText(playing ? QStringLiteral("Sto&p") : QStringLiteral("&Play"));
    m_play->setAccessibleName(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
}
