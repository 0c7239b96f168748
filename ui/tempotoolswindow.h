// SPDX-License-Identifier: MIT
#pragma once

#include "core/delaytable.h"

#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class SeparatorOwner;
class TLEDDisplay;

// The "Tempo tools" window: the delay table of one tempo and the varispeed pitch of the main
// window's stretch. It follows the tempo chosen in "Follow" (the main window's BPM, its Song
// BPM, the beat counter, or a typed tempo) live, as the main window's fields change, and
// writes its numbers with the main window's decimal separator. It holds no arithmetic: every
// number comes from the core.
class TempoToolsWindow : public QWidget
{
    Q_OBJECT

public:
    // Where the tempo comes from, in the order of the "Follow" list.
    enum class TempoSource { Bpm, SongBpm, BeatCounter, Typed };
    // What the table's cells show, in the order of the "Show" list.
    enum class CellUnit { Milliseconds, Samples, Hertz };

    // The help topics: the window, the tempo, the table, the copy buttons, the pitch section.
    static constexpr int kHelpTopic = 70;
    static constexpr int kTempoHelpTopic = 71;
    static constexpr int kTableHelpTopic = 72;
    static constexpr int kCopyHelpTopic = 73;
    static constexpr int kPitchHelpTopic = 74;

    // The sample rates offered, in Hz.
    static constexpr double kSampleRates[] = { 44100, 48000, 88200, 96000 };

    // The main window's fields that the tools follow.
    struct Followed
    {
        QLineEdit *bpm; // BPM
        QLineEdit *songBpm; // Song BPM
        QLineEdit *newBpm; // the stretch's new BPM, for the pitch
        TLEDDisplay *beatCounter;
        SeparatorOwner *separator; // the decimal separator the main window writes with
    };

    // A window of its own, owned by `owner`, following the fields of `followed`.
    TempoToolsWindow(QWidget *owner, const Followed &followed);

    QComboBox *FollowList = nullptr;
    QLineEdit *TypedTempoEdit = nullptr;
    QLabel *TempoLabel = nullptr;
    QComboBox *RateList = nullptr;
    QComboBox *ShowList = nullptr;
    QCheckBox *AllKindsBox = nullptr;
    QTableWidget *DelayTable = nullptr;
    QPushButton *CopyTextButton = nullptr;
    QPushButton *CopyCsvButton = nullptr;
    QLabel *StretchLabel = nullptr;
    QLineEdit *ShiftEdit = nullptr;
    QLabel *ShiftTempoLabel = nullptr;
    QLabel *SessionLabel = nullptr; // the loop against a shared session's tempo, when synced

    // The tempo followed now, if it reads as one above zero.
    std::optional<double> tempo() const;
    double sampleRate() const;
    // The rows the table shows (straight, dotted, triplet; all five kinds with AllKindsBox).
    std::vector<metrilo::NoteDelay> shownRows() const;
    // What the copy buttons put on the clipboard.
    QString tableText() const;
    QString tableCsv() const;

    // The place and the choices, as the settings store keeps them, and back.
    QVariantMap state() const;
    // With no place kept, the window stands beside its owner, not over it.
    void applyState(const QVariantMap &state);
    // Follows the first source in the list's order that reads as a tempo, unless the one
    // chosen does: a window opened on a BPM of 0 shows the tempo that is there.
    void followFirstTempo();

    // Reads the followed fields again and rewrites every number.
    void refresh();

    // A shared session's tempo and the analysed loop's tempo, to show the stretch and pitch
    // that fit the loop into the session; no session tempo hides the line.
    // `lengthPercent`: the stretch as the new length in percent of the loop's, as the main
    // window's Reverse shows it; else the new tempo in percent of the loop's.
    void setSessionTempo(
        std::optional<double> sessionBpm, std::optional<double> loopBpm, bool lengthPercent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void placeBesideOwner();
    std::optional<double> tempoOf(TempoSource source) const;
    void connectFollowedFields();
    void fillTable(const std::vector<metrilo::NoteDelay> &rows);
    void updatePitch();
    void updateSession();
    std::string separator() const;
    std::optional<double> readPositive(const QString &text) const;
    std::vector<metrilo::NoteKind> shownKinds() const;

    Followed m_followed;
    std::optional<double> m_sessionBpm;
    std::optional<double> m_loopBpm;
    bool m_lengthPercent = false;
};
