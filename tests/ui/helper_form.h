// SPDX-License-Identifier: MIT
#pragma once

#include "audio/clickoutput.h"
#include "platform/clicksound.h"
#include "ui/main.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// A click sound that only counts.
class CountingClickSound : public ClickSound
{
public:
    void click(bool accent) override
    {
        ++clicks;
        accents += accent ? 1 : 0;
        pattern += accent ? QLatin1Char('A') : QLatin1Char('x');
    }
    void prepare() override { ++prepares; }
    void warmUp() override { ++warmUps; }
    void release() override { ++releases; }
    void startBeats(const ClickRun &run) override
    {
        lastRun = run;
        period = run.periodMilliseconds;
        // The measure's length when its first beat is accented, else 0 (all alike).
        measure = run.pattern.levels.front() == metrilo::ClickLevel::Accent ? run.pattern.beats : 0;
        audible = run.audible;
    }
    void setAudible(bool audible) override { this->audible = audible; }
    void changeBeats(const ClickRun &run) override { changes.push_back(run); }

    int clicks = 0;
    int accents = 0;
    QString pattern; // one letter per click: "A" accented, "x" plain
    int prepares = 0;
    int warmUps = 0;
    int releases = 0;
    quint32 period = 0;
    int measure = -1; // -1 until a run starts
    bool audible = false;
    ClickRun lastRun; // of the last startBeats()
    std::vector<ClickRun> changes; // of a run in progress, in order
};

// A configuration folder of its own: while it lives, the user's settings store (QSettings,
// INI format, user scope) is the file <folder>/Brellix/Metrilo.ini.
class ConfigFolder
{
public:
    ConfigFolder();

    QString path() const { return m_dir.path(); }
    QString iniFile() const;
    // Writes the store's file as it stands, folder included.
    void writeIni(const QByteArray &content) const;
    // The file's content ("" when there is none).
    QByteArray readIni() const;
    // A stored value as its text in the file, "" when it is missing.
    QString storedValue(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// The main window built as the program builds it (FormCreate, then shown), with a manual
// millisecond clock, a fixed decimal separator, the error boxes and beeps captured and the
// click sound counted. Settings go to a temporary test location.
class FormHarness
{
public:
    // `config`: the settings folder to use (kept by the caller, e.g. across a restart);
    // null gives the harness a fresh, empty one.
    explicit FormHarness(const QString &separator = QStringLiteral(","), bool show = true,
        ConfigFolder *config = nullptr);
    ~FormHarness();

    FormHarness(const FormHarness &) = delete;
    FormHarness &operator=(const FormHarness &) = delete;

    // Shows the window and waits until it is active (so the focus rule can see the focus).
    void showAndActivate();

    // Advances the manual clock.
    void advance(std::uint32_t milliseconds) { now += milliseconds; }

    // Presses the Count button as the user does.
    void tap(Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Gives `widget` the keyboard focus as the Tab key does (all text selected).
    void tabInto(QWidget *widget);

    // The LED display as the user reads it, e.g. "120.0" or "1200.".
    QString shownTempo() const;

    TForm1 *form = nullptr;
    CountingClickSound *sound = nullptr;
    std::uint32_t now = 1'000'000;
    QString separator;
    QStringList errors;
    int beeps = 0;

private:
    std::unique_ptr<ConfigFolder> m_ownConfig;
    std::unique_ptr<TForm1> m_form;
};
