// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickschedule.h"
#include "core/metronomesettings.h"
#include "core/tapcounter.h"
#include "metronome/metronomeengine.h"
#include "platform/tupdown.h"
#include "ui/windowcommands.h"

#include <QByteArray>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "analysis/loopanalysis.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ClickSound;
class LinkSync;
class ContextHelpFilter;
class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QTimer;
class QToolButton;
class QUrl;
class SeparatorOwner;
class TAboutBox;
class TFnpNumericEdit;
class THiResTimer;
class TLED;
class TLEDDisplay;
class TMarsCaption;
class TNetGradient;
class TValidatorEdit;
class TempoToolsWindow;
class TfshVersionLabel;

// The application's title: the window caption, the task bar text and the error boxes' title.
inline constexpr char kApplicationTitle[] = "Metrilo calculator";
// The help file, a name without a directory, looked for beside the program.
inline constexpr char kHelpFileName[] = "metrilo.hlp";

// The main window: four sections that recompute as the user types, a beat counter and a
// metronome. Numbers live only as the fields' texts; every handler reads texts, calls the
// core and writes texts back.
class TForm1 : public QWidget, public WindowCommands
{
    Q_OBJECT

public:
    // Size of the area below the title bar that holds the controls, at 96 dpi.
    static constexpr int kClientWidth = 283;
    static constexpr int kClientHeight = 446;
    static constexpr int kHelpContext = 10;
    // The help topic of "Insert tempo of loop".
    static constexpr int kLoopHelpTopic = 50;
    static constexpr int kMetronomeSettingsHelpTopic = 60;
    static constexpr int kExportClickTrackHelpTopic = 61;
    static constexpr int kLinkHelpTopic = 62;
    // How far ahead of the press a synced metronome's first bar lies at the least: time for
    // the audio output to open and read its clock.
    static constexpr std::int64_t kLinkLeadMicros = MetronomeEngine::kLinkLeadMicros;

    using TickSource = std::function<std::uint32_t()>;
    using SeparatorSource = std::function<QString()>;
    // Runs the wave file dialog and returns the chosen file, or "" when the user cancels.
    using FileChooser = std::function<QString(QFileDialog &dialog)>;
    // A critical message box with one OK button, owned by the window.
    using MessageBoxSink = std::function<void(const QString &title, const QString &text)>;
    // Opens an address with the desktop's handler; true when it could.
    using UrlOpener = std::function<bool(const QUrl &url)>;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The title bar and the area below it that holds every control.
    TMarsCaption *MarsCaption1 = nullptr;
    QWidget *ClientArea = nullptr;

    // Section 1, "Time / BPM conversion".
    TNetGradient *NetGradient1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    TValidatorEdit *Measures = nullptr;
    TUpDown *UpDown1 = nullptr;
    QComboBox *Groove = nullptr;
    TFnpNumericEdit *TimeEdit = nullptr;
    TFnpNumericEdit *BPMEdit = nullptr;

    // Section 2, "Time stretch".
    TNetGradient *NetGradient2 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QCheckBox *CBReverse = nullptr;
    TFnpNumericEdit *NewTimeEdit = nullptr;
    TFnpNumericEdit *NewBPMEdit = nullptr;
    QLineEdit *PercentEdit = nullptr;
    QLabel *ChangeLabel = nullptr;

    // Section 3, "Song / note length".
    TNetGradient *NetGradient3 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *Label11 = nullptr;
    TValidatorEdit *SongMeasures = nullptr;
    TUpDown *UpDown2 = nullptr;
    QComboBox *SongBeats = nullptr;
    TFnpNumericEdit *SongBmp = nullptr;
    QLineEdit *Length = nullptr;
    QLabel *Label13 = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *Label15 = nullptr;
    QComboBox *CBNote = nullptr;
    QLineEdit *NoteLength = nullptr;
    QLineEdit *Freqedit = nullptr;
    TfshVersionLabel *VersionLabel = nullptr;

    // Section 4, "Beat counter / Metronome", and the footer.
    TNetGradient *NetGradient4 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    TLEDDisplay *BeatCount = nullptr;
    TFnpNumericEdit *BCInput = nullptr;
    TUpDown *UpDown3 = nullptr;
    QPushButton *ClickBtn = nullptr;
    TLED *LED1 = nullptr;
    QLabel *Label6 = nullptr;
    // The shared tempo session's peers, shown while "Sync with Link" is on.
    QLabel *LinkStatus = nullptr;
    // What the metronome plays while it is not the display's tempo ("playing 100.0").
    QLabel *PlayingTempo = nullptr;

    // The context menu and its items.
    QMenu *PopupMenu2 = nullptr;
    QAction *gettimefromfile1 = nullptr;
    QAction *gettempoofloop1 = nullptr;
    QAction *TempoTools1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *N2 = nullptr;
    QAction *Stayontop = nullptr;
    QAction *BCAssign = nullptr;
    QAction *CBClickOnFlash = nullptr;
    QAction *CBAccentFirstBeat = nullptr;
    QAction *FollowTempo1 = nullptr;
    QAction *MetronomeSettings1 = nullptr;
    QAction *ExportClickTrack1 = nullptr;
    QAction *SyncWithLink1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Help1 = nullptr;
    QAction *About1 = nullptr;
    QAction *Checkfornewerversion1 = nullptr;
    QAction *Latestnews1 = nullptr;
    QAction *N3 = nullptr;
    QAction *Exit1 = nullptr;

    // The metronome's beat timer and the lamp's 100 ms timer.
    THiResTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;

    // Remembered state, read by tests and the commands.
    int tempoSource() const { return FTempoSource; }
    int stretchSource() const { return FStretchSource; }
    bool isShownFlag() const { return FShown; }
    bool metronomeOn() const { return FMetronomeOn; }
    const metrilo::TapCounter &tapCounter() const { return m_tapCounter; }

    // The control the context menu was last opened on: one of the nine edits, or the window.
    QWidget *popupComponent() const { return m_popupComponent; }

    // The decimal separator in use, as the system gives it at start and after a locale change.
    QString decimalSeparator() const;
    // The separator's one holder, for windows that write numbers as this one does.
    SeparatorOwner *separatorOwner() const { return m_separator; }

    // The "Tempo tools" window, made when first opened (nullptr before).
    TempoToolsWindow *tempoToolsWindow() const;
    // Where the separator is read from (default: the system's regional settings). Applies it.
    void setDecimalSeparatorSource(SeparatorSource source);

    // Millisecond ticks of a monotonic clock for the tap counter (default: steady_clock,
    // truncated to 32 bits). Set before FormCreate, which takes the creation tick.
    void setTickSource(TickSource source);

    // The metronome's click; the window owns it. Default: ClickSound, made at the first start.
    void setClickSound(std::unique_ptr<ClickSound> sound);
    ClickSound *clickSound();

    // The About box that AboutClick shows. The program gives either the box or its maker;
    // a maker runs once, when the box is first asked for (aboutBox() or the command), so the
    // window's first frame need not wait for it. Without either (or once the box is destroyed)
    // the command does nothing.
    void setAboutBox(TAboutBox *box);
    void setAboutBoxMaker(std::function<TAboutBox *()> maker);
    TAboutBox *aboutBox();

    // The open-file dialog of "Insert time of file", made on first use and kept for the run
    // so that it offers the previously chosen file again.
    QFileDialog *WaveOpen();
    // How the dialog is run (default: modally, returning its first selected file).
    void setFileChooser(FileChooser chooser);
    // Where the window's own message boxes go (default: a real box).
    void setMessageBoxSink(MessageBoxSink sink);
    // How "Latest news" opens the news page (default: QDesktopServices::openUrl).
    void setUrlOpener(UrlOpener opener);
    // The news page's address, a setting of the build.
    static QUrl newsAddress();
    // Whether a drag carries one local file ending in a supported audio format's extension
    // (".wav", ".flac", ... in any case); its path in `file`, its name's bytes in `nativeName`
    // (a name that is not UTF-8 has no exact text).
    static bool isAudioFileDrag(
        const QMimeData *mime, QString *file = nullptr, QByteArray *nativeName = nullptr);

    // "Insert tempo of loop": the open-file dialog, made on first use and kept for the run.
    QFileDialog *LoopOpen();
    // Analyses a loop file (default: the loop analysis module, loaded on first use). It runs
    // on a thread of its own and should stop soon once the request's cancel flag is raised.
    using LoopAnalyzer
        = std::function<LoopAnalysisReport(const QString &file, const LoopAnalysisRequest &)>;
    void setLoopAnalyzer(LoopAnalyzer analyzer);
    // Puts the loop's length into TimeEdit and its measure count (1 to 128) into Measures,
    // keeping the time signature in Groove; BPMEdit follows. Without a steady beat only the
    // length goes in, and one message box says so; a file that cannot be read changes nothing
    // and one error box names it.
    // The analysis runs off the UI thread: the window stays usable, and when it takes longer
    // than 300 ms a progress box "LoopProgress" with Cancel appears; Cancel changes nothing.
    // While one analysis runs, another request is ignored.
    void insertTempoOfLoop(const QString &file);
    // The same for a file named by its bytes (a dropped file, the command line's file).
    void insertTempoOfLoop(const QByteArray &nativeName);
    // Whether an analysis is running.
    bool isAnalysingLoop() const { return m_analysingLoop; }

    // Opens PopupMenu2 for `component` at `globalPos`, as a right-click does.
    void openPopupMenu(QWidget *component, const QPoint &globalPos);

    // The calculation operations; each reads the fields, calls the core and writes texts.
    // They throw metrilo::ConversionError for an unreadable text.
    void Recalculate();
    void CalcBPMFromTime();
    void CalcTimeFromBPM();
    void CalcNewBPMFromNewTime();
    void CalcNewTimeFromNewBPM();
    void UpdateStretchPercent();
    void CalcSongLength();
    void CalcNoteLength(bool FromCounter);

    // The metronome: started at the tempo on BeatCount (nothing when it is 0), stopped.
    void StartMetronome();
    void StopMetronome();
    // What the metronome plays besides its tempo (pattern, sound, volume), taken at each
    // start; the settings file keeps it.
    const metrilo::MetronomeSettings &metronomeSettings() const { return m_metronomeSettings; }
    void setMetronomeSettings(const metrilo::MetronomeSettings &settings);
    // What the metronome plays at `periodMilliseconds` per beat, as StartMetronome builds it
    // from the settings and the menu's options.
    metrilo::ClickPattern metronomePattern() const;
    // The song's measure with what the settings add to it (while the measure follows the song).
    metrilo::ClickPattern songPattern() const;
    // Writes the click track of `measures` measures at the beat period of the tempo on the
    // display to `file` (WAV, or FLAC by its name), exactly as the metronome plays it; a long
    // one shows its progress with a Cancel. Empty on success, else the reason.
    QString exportClickTrack(const QString &file, int measures);
    // Whether the click is heard: the check mark of "Click on LED flash", told to a running
    // output at once.
    void setClickOnFlash(bool audible);
    // The pattern of the run in progress, or of the last one.
    const metrilo::ClickPattern &runPattern() const;
    // The one run of the metronome: the window starts, stops and tells it, and reads it back.
    MetronomeEngine *metronomeEngine() const { return m_metronome; }

    // The shared tempo session ("Sync with Link"): null until first switched on, which loads
    // the Link module. While on, the beat display follows the session's tempo, a tempo set
    // here is proposed to it, and the metronome plays on the session's bars.
    LinkSync *linkSync() const { return m_linkSync; }
    bool isLinkSynced() const;
    // The session's tempo while synced.
    std::optional<double> sessionTempo() const;
    // The tempo of the loop analysed last, if any.
    std::optional<double> analysedLoopTempo() const { return m_loopBpm; }
    // The bar of the metronome in session beats (quarter notes): its measure.
    double sessionQuantum() const;
    // "Link: no peers", "Link: 1 peer", "Link: 3 peers".
    static QString linkStatusText(int peers);

    // The commands that the mouse gestures and the keys share.
    void tapBeat() override;
    void resetCounter() override;
    void openTempoEntry() override;
    void toggleMetronome() override;
    void nudgeTempo(bool up) override;
    void focusCounterReading() override;
    void focusMetronomeButton() override;
    bool openMenuFromKeyboard(const QWidget *control, const QPoint &globalPos) override;

public Q_SLOTS:
    void FormCreate();
    void FormShow();
    void FormClose();

    void MeasuresChange();
    void TimeEditChange();
    void BPMEditChange();
    void NewTimeEditChange();
    void NewBPMEditChange();
    void CBReverseClick();
    void SongMeasuresChange();
    void CBNoteChange();

    void SpeedButton1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void UpDown3Click(TUDBtnType button);
    void BeatCountMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void BCInputKeyPress(QChar &key);

    void ClickBtnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void MetronomeClick();
    void Timer2Timer();

    void PopupMenu2Popup();
    void gettimefromfile1Click();
    void gettempoofloop1Click();
    void TempoTools1Click();
    void Copy1Click();
    void StayOnTopClick();
    void BCAssignClick();
    void CBClickOnFlashClick();
    void CBAccentFirstBeatClick();
    void FollowTempo1Click();
    void MetronomeSettings1Click();
    void ExportClickTrack1Click();
    void SyncWithLink1Click();
    void Help1Click();
    void AboutClick();
    void Checkfornewerversion1Click();
    void Latestnews1Click();
    void Exit1Click();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    void createSection1();
    void createSection2();
    void createSection3();
    void createSection4();
    void createPopupMenu();
    void setTabOrder();
    void connectHandlers();

    // Stored options: read at creation, written at every close.
    void readStoredOptions();
    void writeStoredOptions();

    // Runs the analysis on a worker thread while the window goes on answering its events (a
    // local event loop, as a modal box has), for insertTempoOfLoop; a plain function, never a
    // slot that a signal could enter.
    LoopAnalysisReport analyseLoopInBackground(
        const QByteArray &nativeName, const LoopAnalysisRequest &request);

    // Reads the wave file's duration into TimeEdit and recalculates; "Can not open file"
    // when it is not a readable wave file. A file cut short gives the time it holds, and a
    // notice says what its header declares.
    void insertWaveFile(const QString &file);
    // Runs one of the open dialogs on the last file chosen (or through the test's chooser) and
    // remembers the choice; "" when cancelled.
    QString chooseFile(QFileDialog &dialog);
    void showErrorBox(const QString &title, const QString &text);
    // An information box under the program's title, with OK.
    void showNoticeBox(const QString &text);

    // Rewrites the fields' texts with the separator that replaced `previous`.
    void separatorChanged(const QString &previous, const QString &current);
    QString zeroText() const;
    // The separator's UTF-8 form for the core, read from its owner on every call.
    std::string separatorUtf8() const;

    // The one way the window reads a field's value: its text, at the UTF-8 boundary, with
    // the separator's owner's separator.
    std::int32_t readInteger(const QLineEdit *edit) const;
    metrilo::Extended readDecimal(const QLineEdit *edit) const;
    double readDouble(const QLineEdit *edit) const;
    // Writes `text` into `edit`; a failure of the handlers it raises ends the caller too.
    static void writeText(QLineEdit *edit, const std::string &text);

    // Joins or leaves the session; a failure to load the module is shown and leaves it off.
    void setLinkSynced(bool on);
    void linkTempoChanged(double bpm);
    void linkPeersChanged(int peers);
    void proposeDisplayedTempo();
    void updateSessionLines();
    // Shows beside the lamp what the metronome plays while the display shows another tempo,
    // and tells a screen reader of each new text.
    void updatePlayingTempo();

    // Fields named as the window's description names them.
    int FTempoSource = 0;
    int FStretchSource = 0;
    bool FShown = false;
    bool FMetronomeOn = false;
    // What a synced metronome plays: its pattern with a measure of its own (the song's, for
    // the plain beat) and no trainer.
    metrilo::ClickPattern sessionPattern() const;

    // What the metronome plays besides its tempo.
    metrilo::MetronomeSettings m_metronomeSettings;
    MetronomeEngine *m_metronome = nullptr;

    metrilo::TapCounter m_tapCounter;
    TickSource m_tickSource;
    // The decimal separator's one holder; the numeric edits follow it.
    SeparatorOwner *m_separator = nullptr;
    LinkSync *m_linkSync = nullptr;
    bool m_applyingSessionTempo = false; // the display is being set from the session
    std::optional<double> m_loopBpm;
    QPointer<QWidget> m_popupComponent;
    QPointer<TAboutBox> m_aboutBox;
    std::function<TAboutBox *()> m_aboutBoxMaker;
    QPointer<TempoToolsWindow> m_tempoTools;
    QWidget *m_labelPressed = nullptr;
    QFileDialog *m_waveOpen = nullptr;
    QString m_waveFileName; // the file chosen or dropped last, offered again
    QFileDialog *m_loopOpen = nullptr;
    LoopAnalyzer m_loopAnalyzer;
    bool m_analysingLoop = false;
    FileChooser m_fileChooser;
    MessageBoxSink m_messageBoxSink;
    UrlOpener m_urlOpener;
    ContextHelpFilter *m_contextHelp = nullptr;
    // The window's icon is set once its first frame is on screen, which does not need it; so
    // is the warming of the click's output.
    bool m_iconSet = false;
};
