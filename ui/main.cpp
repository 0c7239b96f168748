// SPDX-License-Identifier: MIT
#include "ui/main.h"

#include "metronome/metronomeengine.h"

#include "about/aboutdlg.h"
#include "about/programicon.h"
#include "core/numbertext.h"
#include "core/settingsresets.h"
#include "core/tables.h"
#include "platform/accessiblewidgets.h"
#include "platform/clicksound.h"
#include "platform/contexthelp.h"
#include "platform/errorreporter.h"
#include "platform/focusmarker.h"
#include "platform/handlerguard.h"
#include "platform/loopanalysisclient.h"
#include "platform/separatorowner.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tfshversionlabel.h"
#include "platform/thelpsystem.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "platform/tmarscaption.h"
#include "platform/tnetgradient.h"
#include "platform/tvalidatoredit.h"
#include "platform/versioninfo.h"
#include "platform/windowlook.h"
#include "ui/keyboardcommands.h"
#include "ui/settingsstore.h"
#include "ui/tempotoolswindow.h"
#include "ui/windowkeys.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <chrono>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kWhite(255, 255, 255);
const char kHelpContextProperty[] = "helpContext";

// The window's font: "MS Sans Serif", 11 px, or its scalable stand-in on a scaled screen.
QFont windowFont()
{
    return WindowLook::dialogFont();
}

// The section headers' font: "MS Sans Serif", 13 px, bold. Where only the 11 px bitmap of the
// face exists, a scalable face of the same build stands in (Arial's metric twin).
QFont headerFont()
{
    const QString face = QStringLiteral("MS Sans Serif");
    QFont font(QFontDatabase::isSmoothlyScalable(face) ? face : WindowLook::arialFace());
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

void setHelpContext(QObject *object, int number)
{
    object->setProperty(kHelpContextProperty, number);
}

void setWhiteText(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, kWhite);
    palette.setColor(QPalette::Text, kWhite);
    widget->setPalette(palette);
}

// A label that fits its size to its text, as the desktop's labels do.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    setWhiteText(label);
    label->move(left, top);
    label->adjustSize();
    return label;
}

TNetGradient *makeHeader(QWidget *parent, const char *name, const QString &caption, int top)
{
    auto *header = new TNetGradient(parent);
    header->setObjectName(QString::fromLatin1(name));
    header->setBeginColor(QColor(0, 128, 128));
    header->setEndColor(QColor(128, 128, 0));
    header->setNumberOfColors(255);
    header->setCaption(caption);
    header->setTextLeft(12);
    header->setTextTop(5);
    header->setFont(headerFont());
    header->setGeometry(8, top, 265, 25);
    return header;
}

TFnpNumericEdit *makeNumericEdit(
    QWidget *parent, const char *name, const QRect &geometry, const QString &hint, int help)
{
    auto *edit = new TFnpNumericEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDecimals(3);
    edit->setGeometry(geometry);
    edit->setToolTip(hint);
    edit->setAccessibleDescription(hint);
    setHelpContext(edit, help);
    return edit;
}

// A result field: read-only, on the button face, selectable and copyable.
QLineEdit *makeResultEdit(QWidget *parent, const char *name, const QRect &geometry,
    const QString &text, const QString &hint, int help)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    edit->setGeometry(geometry);
    edit->setToolTip(hint);
    edit->setAccessibleDescription(hint);
    setHelpContext(edit, help);
    return edit;
}

QComboBox *makeList(QWidget *parent, const char *name, const QRect &geometry,
    const QStringList &items, const QString &hint, int help)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    list->addItems(items);
    // The lists hold no selection until the window's creation handler selects one.
    list->setCurrentIndex(-1);
    list->setGeometry(geometry);
    list->setToolTip(hint);
    list->setAccessibleDescription(hint);
    setHelpContext(list, help);
    return list;
}

template <std::size_t N>
QStringList listTexts(const std::array<std::string_view, N> &texts)
{
    QStringList items;
    for (std::string_view text : texts)
        items << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return items;
}

// Notes whether a modal window (a message box) was shown while it lives.
class ModalWatch : public QObject
{
public:
    ModalWatch() { qApp->installEventFilter(this); }
    ~ModalWatch() override { qApp->removeEventFilter(this); }

    bool sawModalWindow() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto *widget = static_cast<const QWidget *>(watched);
            if (widget->isWindow() && widget->isModal())
                m_seen = true;
        }
        return false;
    }

private:
    bool m_seen = false;
};

std::uint32_t steadyClockTick()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_tickSource(steadyClockTick)
    , m_separator(new SeparatorOwner(this))
{
    // Screen readers get the interfaces of our own widgets from the first one made (a reader
    // that listens from the start asks as soon as a widget exists).
    AccessibleWidgets::install();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setFont(windowFont());
    setHelpContext(this, kHelpContext);
    setFixedSize(kClientWidth, TMarsCaption::kHeight + kClientHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An audio file dropped anywhere on the window (the numeric edits refuse drops themselves,
    // so a drop on TimeEdit lands here too) runs "Insert tempo of loop" on it.
    setAcceptDrops(true);

    // The start-up may have named the help file already (with a folder); otherwise the bare
    // name is looked for beside the program.
    if (THelpSystem::helpFile().isEmpty())
        THelpSystem::setHelpFile(QString::fromLatin1(kHelpFileName));
    // F1, the title bar's help button and F1 on a highlighted menu item.
    m_contextHelp = new ContextHelpFilter(this, this);
    qApp->installEventFilter(m_contextHelp);

    {
        const WindowLook::DefaultFontScope dialogFace(font());
        createControls();
    }
    createPopupMenu();
    setTabOrder();
    // A focus mark that is seen at a glance, wherever the focus goes in the window.
    new FocusMarker(this);
    for (TFnpNumericEdit *edit : { TimeEdit, BPMEdit, NewTimeEdit, NewBPMEdit, SongBmp, BCInput })
        m_separator->attach(edit);
    connect(m_separator, &SeparatorOwner::changed, this, &TForm1::separatorChanged);
    connectHandlers();
    // Keys for the gestures of the mouse, window-wide.
    new KeyboardCommands(this, this);
    // The places and sizes were measured under one style; a desktop's own would cut texts.
    WindowLook::pinStyle(this);
}

TForm1::~TForm1()
{
    // No beat outlives the window.
    Timer1->setEnabled(false);
    m_metronome->releaseSound();
}

void TForm1::createControls()
{
    MarsCaption1 = new TMarsCaption(this);
    MarsCaption1->setObjectName(QStringLiteral("MarsCaption1"));
    MarsCaption1->setCaption(QString::fromLatin1(kApplicationTitle));
    MarsCaption1->setGeometry(0, 0, kClientWidth, TMarsCaption::kHeight);

    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setGeometry(0, TMarsCaption::kHeight, kClientWidth, kClientHeight);

    createSection1();
    createSection2();
    createSection3();
    createSection4();

    Timer1 = new THiResTimer(this);
    m_metronome = new MetronomeEngine(Timer1, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setResolution(100);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);
    Timer2->setTimerType(Qt::PreciseTimer);
}

QString TForm1::zeroText() const
{
    return QString::fromStdString(metrilo::ZeroText(separatorUtf8()));
}

void TForm1::createSection1()
{
    QWidget *area = ClientArea;
    NetGradient1 = makeHeader(area, "NetGradient1", QStringLiteral("Time / BPM conversion"), 8);
    Label1 = makeLabel(area, "Label1", QStringLiteral("Measures"), 8, 48);
    Label2 = makeLabel(area, "Label2", QStringLiteral("Beats"), 72, 48);
    Label3 = makeLabel(area, "Label3", QStringLiteral("Time [s]"), 160, 48);
    Label4 = makeLabel(area, "Label4", QStringLiteral("BPM"), 224, 48);

    Measures = new TValidatorEdit(area);
    Measures->setObjectName(QStringLiteral("Measures"));
    Measures->setKeys(QStringLiteral("0123456789"));
    Measures->setMaxLength(3);
    Measures->setText(QStringLiteral("1"));
    Measures->setGeometry(8, 72, 33, 21);
    Measures->setToolTip(QStringLiteral("Specify measures of sample"));
    Measures->setAccessibleName(QStringLiteral("Measures"));
    Measures->setAccessibleDescription(Measures->toolTip());
    Label1->setBuddy(Measures);

    UpDown1 = new TUpDown(area);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setMin(1);
    UpDown1->setMax(128);
    UpDown1->setPosition(1);
    UpDown1->setWrap(false);
    UpDown1->setAssociate(Measures);
    UpDown1->setGeometry(41, 72, 15, 21);
    UpDown1->setToolTip(QStringLiteral("Increase or decrease length"));
    UpDown1->setAccessibleName(QStringLiteral("Measures up-down"));
    setHelpContext(UpDown1, 12);

    const QStringList signatures = listTexts(metrilo::kTimeSignatureTexts);
    Groove = makeList(area, "Groove", QRect(72, 72, 65, 21), signatures,
        QStringLiteral("Select resolution of measures"), 13);
    Groove->setAccessibleName(QStringLiteral("Beats"));
    Label2->setBuddy(Groove);

    TimeEdit = makeNumericEdit(area, "TimeEdit", QRect(160, 72, 49, 21),
        QStringLiteral("Type sample length in seconds"), 16);
    TimeEdit->setAccessibleName(QStringLiteral("Time [s]"));
    Label3->setBuddy(TimeEdit);
    BPMEdit = makeNumericEdit(
        area, "BPMEdit", QRect(224, 72, 49, 21), QStringLiteral("Type beats per minute"), 17);
    BPMEdit->setAccessibleName(QStringLiteral("BPM"));
    Label4->setBuddy(BPMEdit);
}

void TForm1::createSection2()
{
    QWidget *area = ClientArea;
    NetGradient2 = makeHeader(area, "NetGradient2", QStringLiteral("Time stretch"), 112);
    Label5 = makeLabel(area, "Label5", QStringLiteral("New time"), 8, 152);
    Label7 = makeLabel(area, "Label7", QStringLiteral("New BPM"), 72, 152);
    Label8 = makeLabel(area, "Label8", QStringLiteral("Change"), 136, 152);

    CBReverse = new QCheckBox(QStringLiteral("Reverse"), area);
    CBReverse->setObjectName(QStringLiteral("CBReverse"));
    CBReverse->setGeometry(192, 152, 62, 17);
    setWhiteText(CBReverse);
    CBReverse->setToolTip(QStringLiteral("Check this for reverse change calculation"));
    CBReverse->setAccessibleName(QStringLiteral("Reverse"));
    CBReverse->setAccessibleDescription(CBReverse->toolTip());
    setHelpContext(CBReverse, 22);

    NewTimeEdit = makeNumericEdit(area, "NewTimeEdit", QRect(8, 176, 49, 21),
        QStringLiteral("Type time to which you want to adjust"), 19);
    NewTimeEdit->setAccessibleName(QStringLiteral("New time"));
    Label5->setBuddy(NewTimeEdit);
    NewBPMEdit = makeNumericEdit(area, "NewBPMEdit", QRect(72, 176, 49, 21),
        QStringLiteral("Type BPM to which you want to adjust"), 20);
    NewBPMEdit->setAccessibleName(QStringLiteral("New BPM"));
    Label7->setBuddy(NewBPMEdit);
    PercentEdit = makeResultEdit(area, "PercentEdit", QRect(136, 176, 49, 21), zeroText(),
        QStringLiteral("Time stretch in percent"), 21);
    PercentEdit->setAccessibleName(QStringLiteral("Change"));
    Label8->setBuddy(PercentEdit);

    ChangeLabel = new QLabel(QStringLiteral("% (No change)"), area);
    ChangeLabel->setObjectName(QStringLiteral("ChangeLabel"));
    setWhiteText(ChangeLabel);
    ChangeLabel->setGeometry(192, 180, 81, 13);
}

void TForm1::createSection3()
{
    QWidget *area = ClientArea;
    NetGradient3 = makeHeader(area, "NetGradient3", QStringLiteral("Song / note length"), 216);
    Label9 = makeLabel(area, "Label9", QStringLiteral("Measures"), 8, 248);
    Label10 = makeLabel(area, "Label10", QStringLiteral("Beats"), 72, 248);
    Label12 = makeLabel(area, "Label12", QStringLiteral("BPM"), 152, 248);
    Label11 = makeLabel(area, "Label11", QStringLiteral("Length [min]"), 216, 248);

    SongMeasures = new TValidatorEdit(area);
    SongMeasures->setObjectName(QStringLiteral("SongMeasures"));
    SongMeasures->setKeys(QStringLiteral("0123456789"));
    SongMeasures->setMaxLength(3);
    SongMeasures->setText(QStringLiteral("100"));
    SongMeasures->setGeometry(8, 272, 33, 21);
    SongMeasures->setToolTip(QStringLiteral("Specify numer of measures in song"));
    SongMeasures->setAccessibleName(QStringLiteral("Song measures"));
    SongMeasures->setAccessibleDescription(SongMeasures->toolTip());
    Label9->setBuddy(SongMeasures);

    UpDown2 = new TUpDown(area);
    UpDown2->setObjectName(QStringLiteral("UpDown2"));
    UpDown2->setMin(1);
    UpDown2->setMax(999);
    UpDown2->setPosition(100);
    UpDown2->setThousands(false);
    UpDown2->setWrap(false);
    UpDown2->setAssociate(SongMeasures);
    UpDown2->setGeometry(41, 272, 15, 21);
    UpDown2->setToolTip(QStringLiteral("Increase or decrease length"));
    UpDown2->setAccessibleName(QStringLiteral("Song measures up-down"));
    setHelpContext(UpDown2, 23);

    SongBeats = makeList(area, "SongBeats", QRect(72, 272, 65, 21),
        listTexts(metrilo::kTimeSignatureTexts), QStringLiteral("Select resolution of measures"),
        13);
    SongBeats->setAccessibleName(QStringLiteral("Song beats"));
    Label10->setBuddy(SongBeats);

    SongBmp = makeNumericEdit(
        area, "SongBmp", QRect(152, 272, 49, 21), QStringLiteral("Type beats per minute"), 24);
    SongBmp->setValue(100);
    SongBmp->setAccessibleName(QStringLiteral("Song BPM"));
    Label12->setBuddy(SongBmp);

    Length = makeResultEdit(area, "Length", QRect(216, 272, 57, 21), QStringLiteral("4:00.000"),
        QStringLiteral("Length of song"), 25);
    Length->setAccessibleName(QStringLiteral("Length [min]"));
    Label11->setBuddy(Length);

    Label13 = makeLabel(area, "Label13", QStringLiteral("Note"), 72, 304);
    Label14 = makeLabel(area, "Label14", QStringLiteral("Length [s]"), 136, 304);
    Label15 = makeLabel(area, "Label15", QStringLiteral("Frequency [Hz]"), 200, 304);

    CBNote = makeList(area, "CBNote", QRect(72, 320, 57, 21), listTexts(metrilo::kNoteValueTexts),
        QStringLiteral("Select note"), 26);
    CBNote->setAccessibleName(QStringLiteral("Note"));
    Label13->setBuddy(CBNote);
    NoteLength = makeResultEdit(area, "NoteLength", QRect(136, 320, 57, 21),
        QStringLiteral("0") + m_separator->text() + QStringLiteral("536"),
        QStringLiteral("Length of note"), 27);
    NoteLength->setAccessibleName(QStringLiteral("Length [s]"));
    Label14->setBuddy(NoteLength);
    Freqedit = makeResultEdit(area, "Freqedit", QRect(200, 320, 57, 21),
        QStringLiteral("1") + m_separator->text() + QStringLiteral("866"),
        QStringLiteral("Length of note"), 48);
    Freqedit->setAccessibleName(QStringLiteral("Frequency [Hz]"));
    // The hint is the note length's; a screen reader tells the field apart by its own words.
    Freqedit->setAccessibleDescription(QStringLiteral("Frequency of the note length in hertz"));
    Label15->setBuddy(Freqedit);

    // Carries the file version for the update check; never shown.
    VersionLabel = new TfshVersionLabel(area);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setVersionResource(TfshVersionLabel::VersionResource::vrFileVersion);
    VersionLabel->setShowResource(false);
    VersionLabel->setGeometry(8, 300, 86, 13);
    VersionLabel->setVisible(false);
}

void TForm1::createSection4()
{
    QWidget *area = ClientArea;
    NetGradient4
        = makeHeader(area, "NetGradient4", QStringLiteral("Beat counter / Metronome"), 352);

    SpeedButton1 = new QToolButton(area);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Count"));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoRaise(false);
    SpeedButton1->setGeometry(8, 392, 49, 25);
    SpeedButton1->setToolTip(QStringLiteral("Click for beat count"));
    SpeedButton1->setAccessibleName(QStringLiteral("Count"));
    SpeedButton1->setAccessibleDescription(SpeedButton1->toolTip());

    BeatCount = new TLEDDisplay(area);
    BeatCount->setObjectName(QStringLiteral("BeatCount"));
    BeatCount->setNumDigits(4);
    BeatCount->setFractionDigits(1);
    BeatCount->setLedContrast(6);
    BeatCount->setGeometry(60, 392, 105, 25);
    // Not a tab stop; the counter's keys put the focus here, so a screen reader tells each
    // new reading as the reading of the control it is on.
    BeatCount->setFocusPolicy(Qt::ClickFocus);
    BeatCount->setToolTip(QStringLiteral("Counted beats per minute"));
    BeatCount->setAccessibleName(QStringLiteral("Beat counter"));
    BeatCount->setAccessibleDescription(BeatCount->toolTip());
    BeatCount->setUnit(QStringLiteral("BPM"));

    BCInput = new TFnpNumericEdit(area);
    BCInput->setObjectName(QStringLiteral("BCInput"));
    BCInput->setDecimals(1);
    BCInput->setMinValue(0);
    BCInput->setMaxValue(metrilo::kMaxAdjustTempoBpm);
    BCInput->setGeometry(60, 392, 105, 25);
    BCInput->setFixedHeight(25);
    BCInput->setAccessibleName(QStringLiteral("Beat counter tempo"));
    BCInput->setVisible(false);

    UpDown3 = new TUpDown(area);
    UpDown3->setObjectName(QStringLiteral("UpDown3"));
    UpDown3->setMin(0);
    UpDown3->setMax(100);
    UpDown3->setPosition(0);
    UpDown3->setIncrement(1);
    UpDown3->setWrap(false);
    UpDown3->setGeometry(170, 392, 16, 25);
    UpDown3->setToolTip(QStringLiteral("Tempo adjust"));
    UpDown3->setAccessibleName(QStringLiteral("Tempo adjust"));
    UpDown3->setAccessibleDescription(UpDown3->toolTip());
    setHelpContext(UpDown3, 34);

    ClickBtn = new QPushButton(QStringLiteral("Click"), area);
    ClickBtn->setObjectName(QStringLiteral("ClickBtn"));
    ClickBtn->setAutoDefault(false);
    ClickBtn->setGeometry(210, 392, 43, 25);
    ClickBtn->setToolTip(QStringLiteral("Click to start/stop metronome"));
    // Read by the caption it shows, "Click" or "Stop", and pressed while the metronome runs.
    ClickBtn->setAccessibleDescription(ClickBtn->toolTip());
    AccessibleWidgets::setPressed(ClickBtn, false);

    LED1 = new TLED(area);
    LED1->setObjectName(QStringLiteral("LED1"));
    LED1->setGeometry(261, 398, TLED::kWidth, TLED::kHeight);
    LED1->setToolTip(QStringLiteral("Beat indicator"));
    LED1->setAccessibleName(QStringLiteral("Beat indicator"));

    const QString copyright
        = VersionInfo::value(QStringLiteral("LegalCopyright")).value_or(QString());
    Label6 = new QLabel(QStringLiteral("\u00a9 ") + copyright, area);
    Label6->setObjectName(QStringLiteral("Label6"));
    QFont footer(WindowLook::arialFace());
    footer.setPixelSize(13);
    footer.setItalic(true);
    Label6->setFont(footer);
    setWhiteText(Label6);
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setGeometry(89, 426, 105, 16);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->setToolTip(QStringLiteral("About Metrilo"));
    Label6->setAccessibleDescription(Label6->toolTip());

    // Beside the footer, only while synced; a screen reader reads its text.
    LinkStatus = new QLabel(area);
    LinkStatus->setObjectName(QStringLiteral("LinkStatus"));
    QFont status(WindowLook::arialFace());
    status.setPixelSize(12);
    LinkStatus->setFont(status);
    setWhiteText(LinkStatus);
    LinkStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LinkStatus->setGeometry(196, 426, 83, 16);
    LinkStatus->setToolTip(QStringLiteral("Other programs in the Link session"));
    LinkStatus->setAccessibleDescription(LinkStatus->toolTip());
    LinkStatus->setText(linkStatusText(0));
    LinkStatus->hide();

    // In the same place, while the metronome plays a tempo the display does not show: a run
    // that keeps its period, or the trainer's steps. A synced run plays the display's tempo.
    PlayingTempo = new QLabel(area);
    PlayingTempo->setObjectName(QStringLiteral("PlayingTempo"));
    PlayingTempo->setFont(status);
    setWhiteText(PlayingTempo);
    PlayingTempo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlayingTempo->setGeometry(196, 426, 83, 16);
    PlayingTempo->setToolTip(QStringLiteral("The tempo the metronome plays"));
    PlayingTempo->setAccessibleDescription(PlayingTempo->toolTip());
    PlayingTempo->hide();
}

void TForm1::createPopupMenu()
{
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->setToolTipsVisible(true);

    auto item = [this](QAction *&action, const char *name, const QString &caption, int help) {
        action = PopupMenu2->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        if (help > 0)
            setHelpContext(action, help);
        // Also on the window, so the shortcuts work while the menu is closed.
        addAction(action);
    };
    auto separator = [this](QAction *&action, const char *name) {
        action = PopupMenu2->addSeparator();
        action->setObjectName(QString::fromLatin1(name));
    };

    item(gettimefromfile1, "gettimefromfile1", QStringLiteral("&Insert time of file..."), 43);
    gettimefromfile1->setEnabled(false);
    gettimefromfile1->setToolTip(QStringLiteral("Get the time of a wave file"));
    gettimefromfile1->setStatusTip(QStringLiteral("Get the time of a wave file"));
    item(gettempoofloop1, "gettempoofloop1", QStringLiteral("Insert tem&po of loop..."),
        kLoopHelpTopic);
    gettempoofloop1->setToolTip(QStringLiteral("Get the length and tempo of an audio loop"));
    gettempoofloop1->setStatusTip(gettempoofloop1->toolTip());
    item(TempoTools1, "TempoTools1", QStringLiteral("Te&mpo tools..."),
        TempoToolsWindow::kHelpTopic);
    TempoTools1->setShortcut(KeyboardCommands::shortcutOf(windowKey("TempoTools1")));
    TempoTools1->setShortcutContext(Qt::WindowShortcut);
    TempoTools1->setToolTip(
        QStringLiteral("Delay times of the note values and the varispeed pitch of a tempo"));
    TempoTools1->setStatusTip(TempoTools1->toolTip());
    item(Copy1, "Copy1", QStringLiteral("&Copy"), 28);
    Copy1->setEnabled(false);
    separator(N2, "N2");
    item(Stayontop, "Stayontop", QStringLiteral("Stay on &top"), 18);
    Stayontop->setCheckable(true);
    item(BCAssign, "BCAssign", QStringLiteral("Assign &beat counter to note length"), 33);
    BCAssign->setCheckable(true);
    item(CBClickOnFlash, "CBClickOnFlash", QStringLiteral("Click on LED &flash"), 37);
    CBClickOnFlash->setCheckable(true);
    item(CBAccentFirstBeat, "CBAccentFirstBeat", QStringLiteral("Acc&ent first beat"), 38);
    CBAccentFirstBeat->setCheckable(true);
    item(FollowTempo1, "FollowTempo1", QStringLiteral("Follo&w tempo changes while playing"),
        kMetronomeSettingsHelpTopic);
    FollowTempo1->setCheckable(true);
    item(MetronomeSettings1, "MetronomeSettings1", QStringLiteral("Metro&nome settings..."),
        kMetronomeSettingsHelpTopic);
    MetronomeSettings1->setShortcut(KeyboardCommands::shortcutOf(windowKey("MetronomeSettings1")));
    MetronomeSettings1->setShortcutContext(Qt::WindowShortcut);
    item(ExportClickTrack1, "ExportClickTrack1", QStringLiteral("Export clic&k track..."),
        kExportClickTrackHelpTopic);
    ExportClickTrack1->setShortcut(KeyboardCommands::shortcutOf(windowKey("ExportClickTrack1")));
    ExportClickTrack1->setShortcutContext(Qt::WindowShortcut);
    item(SyncWithLink1, "SyncWithLink1", QStringLiteral("Sync with &Link"), kLinkHelpTopic);
    SyncWithLink1->setCheckable(true);
    SyncWithLink1->setShortcut(KeyboardCommands::shortcutOf(windowKey("SyncWithLink1")));
    SyncWithLink1->setShortcutContext(Qt::WindowShortcut);
    SyncWithLink1->setToolTip(
        QStringLiteral("Share tempo and beat with other music programs on the network"));
    SyncWithLink1->setStatusTip(SyncWithLink1->toolTip());
    separator(N1, "N1");
    item(Help1, "Help1", QStringLiteral("&Help"), 44);
    item(About1, "About1", QStringLiteral("&About..."), 45);
    item(Checkfornewerversion1, "Checkfornewerversion1",
        QStringLiteral("Check for newer &version..."), 47);
    item(Latestnews1, "Latestnews1", QStringLiteral("&Latest news..."), 0);
    separator(N3, "N3");
    item(Exit1, "Exit1", QStringLiteral("E&xit"), 30);
    Exit1->setShortcut(KeyboardCommands::shortcutOf(windowKey("Exit1")));
    Exit1->setShortcutContext(Qt::WindowShortcut);

    // The lists keep the menu event to themselves: they open the window's menu explicitly.
    for (QComboBox *list : { Groove, SongBeats, CBNote }) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint &pos) { openPopupMenu(this, list->mapToGlobal(pos)); });
    }

    // The nine edits name the menu as theirs; the digit edits and BCInput keep the standard one.
    for (QLineEdit *edit : std::initializer_list<QLineEdit *> { TimeEdit, BPMEdit, NewTimeEdit,
             NewBPMEdit, PercentEdit, SongBmp, Length, NoteLength, Freqedit }) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
            [this, edit](const QPoint &pos) { openPopupMenu(edit, edit->mapToGlobal(pos)); });
    }
}

void TForm1::setTabOrder()
{
    const QWidget *const order[] = { Measures, Groove, TimeEdit, BPMEdit, NewTimeEdit, NewBPMEdit,
        PercentEdit, CBReverse, SongBeats, SongMeasures, SongBmp, Length, CBNote, NoteLength,
        BCInput, ClickBtn, Freqedit };
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget *>(order[i]), const_cast<QWidget *>(order[i + 1]));
    // Everything else is reached by the mouse only.
    for (QWidget *widget : { static_cast<QWidget *>(MarsCaption1), ClientArea,
             static_cast<QWidget *>(UpDown1), static_cast<QWidget *>(UpDown2),
             static_cast<QWidget *>(UpDown3), static_cast<QWidget *>(LED1) })
        widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget *child : MarsCaption1->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
    Measures->setFocus(Qt::OtherFocusReason);
}

void TForm1::connectHandlers()
{
    connect(Measures, &QLineEdit::textChanged, this, &TForm1::MeasuresChange);
    connect(Groove, &QComboBox::currentIndexChanged, this, &TForm1::MeasuresChange);
    connect(TimeEdit, &QLineEdit::textChanged, this, &TForm1::TimeEditChange);
    connect(BPMEdit, &QLineEdit::textChanged, this, &TForm1::BPMEditChange);
    connect(NewTimeEdit, &QLineEdit::textChanged, this, &TForm1::NewTimeEditChange);
    connect(NewBPMEdit, &QLineEdit::textChanged, this, &TForm1::NewBPMEditChange);
    connect(CBReverse, &QCheckBox::toggled, this, &TForm1::CBReverseClick);
    connect(SongMeasures, &QLineEdit::textChanged, this, &TForm1::SongMeasuresChange);
    connect(SongBeats, &QComboBox::currentIndexChanged, this, &TForm1::SongMeasuresChange);
    connect(SongBmp, &QLineEdit::textChanged, this, &TForm1::SongMeasuresChange);
    connect(CBNote, &QComboBox::currentIndexChanged, this, &TForm1::CBNoteChange);

    SpeedButton1->installEventFilter(this);
    ClickBtn->installEventFilter(this);
    Label6->installEventFilter(this);
    connect(BeatCount, &TLEDDisplay::mouseReleased, this, &TForm1::BeatCountMouseUp);
    connect(UpDown3, &TUpDown::clicked, this, &TForm1::UpDown3Click);
    BCInput->setKeyPressHandler([this](QChar &key) { BCInputKeyPress(key); });
    connect(Timer1, &THiResTimer::timeout, this, &TForm1::MetronomeClick);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    connect(gettimefromfile1, &QAction::triggered, this, &TForm1::gettimefromfile1Click);
    connect(gettempoofloop1, &QAction::triggered, this, &TForm1::gettempoofloop1Click);
    connect(TempoTools1, &QAction::triggered, this, &TForm1::TempoTools1Click);
    connect(Copy1, &QAction::triggered, this, &TForm1::Copy1Click);
    // A check item's handler sets the check mark itself; the menu's own toggle is taken back
    // before it runs.
    auto checkItem = [this](QAction *action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, action, handler] {
            {
                const QSignalBlocker blocker(action);
                action->setChecked(!action->isChecked());
            }
            (this->*handler)();
        });
    };
    checkItem(Stayontop, &TForm1::StayOnTopClick);
    checkItem(BCAssign, &TForm1::BCAssignClick);
    checkItem(CBClickOnFlash, &TForm1::CBClickOnFlashClick);
    checkItem(CBAccentFirstBeat, &TForm1::CBAccentFirstBeatClick);
    checkItem(FollowTempo1, &TForm1::FollowTempo1Click);
    checkItem(SyncWithLink1, &TForm1::SyncWithLink1Click);
    // A tempo set here (tapped, typed, nudged) is proposed to the session.
    // A run that follows the display takes it from its next pulse.
    connect(BeatCount, &TLEDDisplay::valueChanged, this, [this] {
        HandlerGuard::run([&] {
            proposeDisplayedTempo();
            m_metronome->setTempo(BeatCount->value());
            updatePlayingTempo();
        });
    });
    connect(m_metronome, &MetronomeEngine::playingChanged, this,
        [this] { HandlerGuard::run([&] { updatePlayingTempo(); }); });
    connect(MetronomeSettings1, &QAction::triggered, this, &TForm1::MetronomeSettings1Click);
    connect(ExportClickTrack1, &QAction::triggered, this, &TForm1::ExportClickTrack1Click);
    connect(Help1, &QAction::triggered, this, &TForm1::Help1Click);
    connect(About1, &QAction::triggered, this, &TForm1::AboutClick);
    connect(Checkfornewerversion1, &QAction::triggered, this, &TForm1::Checkfornewerversion1Click);
    connect(Latestnews1, &QAction::triggered, this, &TForm1::Latestnews1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
}

QString TForm1::decimalSeparator() const
{
    return m_separator->text();
}

std::string TForm1::separatorUtf8() const
{
    return m_separator->utf8();
}

void TForm1::setDecimalSeparatorSource(SeparatorSource source)
{
    m_separator->setSource(std::move(source));
}

void TForm1::separatorChanged(const QString &previous, const QString &current)
{
    // The fields keep their numbers readable: their texts take the new separator. The values
    // do not change, so nothing is recomputed.
    for (QLineEdit *edit : std::initializer_list<QLineEdit *> { TimeEdit, BPMEdit, NewTimeEdit,
             NewBPMEdit, SongBmp, BCInput, PercentEdit, NoteLength, Freqedit }) {
        const QSignalBlocker blocker(edit);
        QString text = edit->text();
        edit->setText(text.replace(previous, current));
    }
}

void TForm1::setTickSource(TickSource source)
{
    m_tickSource = source ? std::move(source) : TickSource(steadyClockTick);
}

void TForm1::setClickSound(std::unique_ptr<ClickSound> sound)
{
    m_metronome->setClickSound(std::move(sound));
}

ClickSound *TForm1::clickSound()
{
    return m_metronome->clickSound();
}

void TForm1::FormCreate()
{
    HandlerGuard::run([&] {
        {
            const QSignalBlocker grooveBlocker(Groove);
            const QSignalBlocker songBeatsBlocker(SongBeats);
            const QSignalBlocker noteBlocker(CBNote);
            Groove->setCurrentIndex(0);
            SongBeats->setCurrentIndex(0);
            CBNote->setCurrentIndex(1);
        }
        FTempoSource = 0;
        FStretchSource = 0;
        FMetronomeOn = false;
        readStoredOptions();
        FShown = false;
        m_tapCounter = metrilo::TapCounter(m_tickSource());
    });
}

void TForm1::readStoredOptions()
{
    // The file is read once; its content serves the metronome's texts and the options.
    QString problem;
    const SettingsStore store;
    const SettingsContent stored = store.read(&problem);
    // The metronome's texts first: a bad one takes its default and stops nothing.
    const QMap<QString, QString> metronome = SettingsStore::readMetronomeTexts(stored);
    const metrilo::StoredText text
        = [&metronome](std::string_view name) -> std::optional<std::string> {
        const auto found
            = metronome.constFind(QString::fromLatin1(name.data(), qsizetype(name.size())));
        if (found == metronome.constEnd())
            return std::nullopt;
        return found->toStdString();
    };
    setMetronomeSettings(metrilo::MetronomeSettingsFromTexts(text));
    // What was not taken as stored is said once, now, before an option's error can end the
    // reading: the file kept aside, or each value with what is used instead.
    QStringList notice;
    if (!problem.isEmpty())
        notice << problem
                + QStringLiteral(": every setting starts at its default, and when Metrilo "
                                 "closes the file is kept under another name");
    QStringList resets;
    for (const metrilo::SettingReset &reset : metrilo::MetronomeSettingsResets(text))
        resets << QStringLiteral("%1 was \"%2\", %3 is used instead")
                      .arg(QString::fromStdString(reset.name), QString::fromStdString(reset.stored),
                          QString::fromStdString(reset.used));
    // A value of another type (a list, bytes) was not even read as a text.
    const auto used = metrilo::MetronomeSettingsTexts(m_metronomeSettings);
    for (const auto &[name, usedText] : used) {
        const QString key = QString::fromStdString(name);
        const QString group = QStringLiteral("Metronome");
        if (!problem.isEmpty() || !stored.contains(group, key) || metronome.contains(key))
            continue;
        const QVariant value = stored.value(group, key);
        resets << QStringLiteral("%1 was \"%2\", %3 is used instead")
                      .arg(key,
                          value.typeId() == QMetaType::QStringList
                              ? value.toStringList().join(QLatin1Char(','))
                              : value.toString(),
                          QString::fromStdString(usedText));
    }
    if (!resets.isEmpty())
        notice << QStringLiteral("Metronome settings in %1 that could not be used:\n")
                      .arg(QDir::toNativeSeparators(store.location()))
                + resets.join(QLatin1Char('\n'));
    if (!notice.isEmpty())
        ErrorReporter::report(notice.join(QStringLiteral("\n\n")));
    // Kept with the Tempo tools' section; the session itself is joined once the window shows.
    SyncWithLink1->setChecked(
        SettingsStore::readTempoTools(stored).value(QStringLiteral("SyncWithLink")).toInt() != 0);
    // A value that cannot be read throws and ends the creation handler there.
    SettingsStore::readOptions(stored, [this](StoredOption option, bool value) {
        switch (option) {
        case StoredOption::StayOnTop:
            Stayontop->setChecked(value);
            // Set before the window is first shown, so it opens above the others.
            setWindowFlag(Qt::WindowStaysOnTopHint, value);
            break;
        case StoredOption::Reverse:
            // A change of the box runs its click handling as a user's click does.
            guardedWrite([&] { CBReverse->setChecked(value); });
            break;
        case StoredOption::BeatCountAssign:
            BCAssign->setChecked(value);
            break;
        case StoredOption::ClickOnFlash:
            CBClickOnFlash->setChecked(value);
            break;
        case StoredOption::AccentFirstBeat:
            CBAccentFirstBeat->setChecked(value);
            break;
        }
    });
}

void TForm1::writeStoredOptions()
{
    SettingsStore store;
    QList<QPair<QString, QString>> metronome;
    for (const auto &[name, text] : metrilo::MetronomeSettingsTexts(m_metronomeSettings))
        metronome.append({ QString::fromStdString(name), QString::fromStdString(text) });
    store.setMetronomeTexts(metronome);
    // The Tempo tools window's place and choices when it was opened; else the file keeps
    // what it has. Whether Link is on is always written. Everything goes in one write.
    QVariantMap tempoTools = m_tempoTools ? m_tempoTools->state() : QVariantMap();
    tempoTools.insert(QStringLiteral("SyncWithLink"), SyncWithLink1->isChecked() ? 1 : 0);
    store.setTempoTools(tempoTools);
    OptionValues values {};
    values[std::size_t(StoredOption::StayOnTop)] = Stayontop->isChecked();
    values[std::size_t(StoredOption::Reverse)] = CBReverse->isChecked();
    values[std::size_t(StoredOption::BeatCountAssign)] = BCAssign->isChecked();
    values[std::size_t(StoredOption::ClickOnFlash)] = CBClickOnFlash->isChecked();
    values[std::size_t(StoredOption::AccentFirstBeat)] = CBAccentFirstBeat->isChecked();
    store.writeOptions(values);
    // A file that could not be read as settings was kept under another name: say where.
    if (!store.movedAsideTo().isEmpty())
        ErrorReporter::report(store.movedAsideMessage());
}

void TForm1::FormShow()
{
    HandlerGuard::run([&] {
        FShown = true;
        CalcNoteLength(false);
    });
    // Kept on from the last run: the session is joined once the window is up, so the first
    // frame does not wait for the Link module.
    if (SyncWithLink1->isChecked() && !isLinkSynced()) {
        QTimer::singleShot(0, this, [this] {
            HandlerGuard::run([&] {
                if (SyncWithLink1->isChecked() && !isLinkSynced()) {
                    SyncWithLink1->setChecked(false);
                    setLinkSynced(true);
                }
            });
        });
    }
}

void TForm1::FormClose()
{
    HandlerGuard::run([&] { writeStoredOptions(); });
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A failure to store the options is reported and the window closes all the same.
    FormClose();
    QWidget::closeEvent(event);
}

bool TForm1::isAudioFileDrag(const QMimeData *mime, QString *file, QByteArray *nativeName)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    // One file at a time: several dropped files name no single sample length.
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return false;
    const QString path = urls.front().toLocalFile();
    if (!LoopAnalysisClient::hasLoopExtension(path))
        return false;
    if (file)
        *file = path;
    // The URL carries the name's bytes percent-encoded; its text form would have lost those
    // that are not UTF-8.
    if (nativeName)
        *nativeName
            = QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1());
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (isAudioFileDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    if (isAudioFileDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::dropEvent(QDropEvent *event)
{
    QString file;
    QByteArray nativeName;
    if (!isAudioFileDrag(event->mimeData(), &file, &nativeName)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Inserted once the drop is over: the drag source is not kept waiting while an error
    // box is open.
    QMetaObject::invokeMethod(
        this,
        [this, file, nativeName] {
            HandlerGuard::run([&] {
                m_waveFileName = file;
                insertTempoOfLoop(nativeName);
            });
        },
        Qt::QueuedConnection);
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        m_separator->refresh();
    return QWidget::event(event);
}

void TForm1::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kNavy);
    if (!m_iconSet) {
        m_iconSet = true;
        QTimer::singleShot(0, this, [this] {
            setWindowIcon(metriloIcon());
            // The click will be wanted: its output gets ready meanwhile, so the first start
            // does not wait for the audio module and the server.
            if (CBClickOnFlash->isChecked())
                clickSound()->warmUp();
        });
    }
}

void TForm1::contextMenuEvent(QContextMenuEvent *event)
{
    // Everything without a menu of its own (background, labels, headers, the LED display)
    // opens the window's menu.
    openPopupMenu(this, event->globalPos());
    event->accept();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (press && (watched == SpeedButton1 || watched == ClickBtn)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const ModalWatch watch;
        if (watched == SpeedButton1)
            SpeedButton1MouseDown(mouse->button(), mouse->modifiers());
        else
            ClickBtnMouseDown(mouse->button(), mouse->modifiers());
        // A box opened by the press (an error) took the rest of it: the button was released
        // over the box, so the press must not reach the button and leave it drawn down.
        if (watch.sawModalWindow())
            return true;
    } else if (watched == Label6
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
        // A click: the left button pressed and released over the label.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_labelPressed = Label6;
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            const bool inside = Label6->rect().contains(mouse->position().toPoint());
            const bool clicked = m_labelPressed == Label6 && inside;
            m_labelPressed = nullptr;
            if (clicked)
                AboutClick();
        }
    }
    return QWidget::eventFilter(watched, event);
}
