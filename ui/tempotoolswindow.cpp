// SPDX-License-Identifier: MIT
#include "ui/tempotoolswindow.h"

#include "core/numbertext.h"
#include "core/sessiongrid.h"
#include "core/varispeed.h"
#include "platform/contexthelp.h"
#include "platform/handlerguard.h"
#include "platform/separatorowner.h"
#include "platform/tfnpnumericedit.h"
#include "platform/tleddisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One constant for the property name keeps the setters below in step: Qt takes any name in
// setProperty, so a mistyped one would make a new property without an error.
const char kHelpContextProperty[] = "helpContext";

// The core functions hand out std::string, and QString::fromStdString decodes it as UTF-8, so
// characters outside ASCII come through whole.
QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// An en dash stands where no value can be worked out, so an empty result is not taken for a zero.
QString dash()
{
    return QStringLiteral("\u2013");
}

} // namespace

// The order matters: buildControls makes the widgets that the handlers and refresh use without a
// null check, and the fields of the main window are connected after that. The pointers in
// `followed` must be set and stay valid as long as this window can refresh, because their values
// are read anew each time.
TempoToolsWindow::TempoToolsWindow(QWidget *owner, const Followed &followed)
    : QWidget(owner, Qt::Window)
    , m_followed(followed)
{
    setObjectName(QStringLiteral("TempoTools"));
    setWindowTitle(QStringLiteral("Tempo tools"));
    setProperty(kHelpContextProperty, kHelpTopic);
    buildControls();
    // F1 and the title bar's "?" explain the control, as in the main window.
    new ContextHelpFilter(this, this);
    connectFollowedFields();
    // The first refresh also fills the rate list, which buildControls leaves empty.
    refresh();
}

// Makes the controls first and connects their signals last. Filling a combo box changes its
// current index, so a handler connected earlier would run refresh while later widgets do not exist
// yet. The parents given here own the widgets.
void TempoToolsWindow::buildControls()
{
    auto *layout = new QVBoxLayout(this);

    auto *tempoBox = new QGroupBox(QStringLiteral("Tempo"), this);
    tempoBox->setProperty(kHelpContextProperty, kTempoHelpTopic);
    auto *tempoForm = new QFormLayout(tempoBox);
    FollowList = new QComboBox(tempoBox);
    FollowList->setObjectName(QStringLiteral("FollowList"));
    // The entry's index is cast to TempoSource in tempo() and back in followFirstTempo(), so the
    // order here has to match the enum.
    FollowList->addItems({ QStringLiteral("BPM"), QStringLiteral("Song BPM"),
        QStringLiteral("Beat counter"), QStringLiteral("Typed tempo") });
    FollowList->setToolTip(QStringLiteral("The main window's value the tools follow"));
    tempoForm->addRow(QStringLiteral("&Follow:"), FollowList);
    TypedTempoEdit = new QLineEdit(tempoBox);
    TypedTempoEdit->setObjectName(QStringLiteral("TypedTempoEdit"));
    // The list starts at its first entry, "BPM", so the field starts disabled; the handler of
    // FollowList enables it when "Typed tempo" is chosen.
    TypedTempoEdit->setEnabled(false);
    tempoForm->addRow(QStringLiteral("T&yped tempo [BPM]:"), TypedTempoEdit);
    TempoLabel = new QLabel(tempoBox);
    TempoLabel->setObjectName(QStringLiteral("TempoLabel"));
    TempoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tempoForm->addRow(TempoLabel);
    layout->addWidget(tempoBox);

    auto *delayBox = new QGroupBox(QStringLiteral("Delay times"), this);
    delayBox->setProperty(kHelpContextProperty, kTableHelpTopic);
    auto *delayLayout = new QVBoxLayout(delayBox);
    auto *choices = new QHBoxLayout;
    // Stays empty here because its labels depend on the decimal separator; refresh() fills it.
    RateList = new QComboBox(delayBox);
    RateList->setObjectName(QStringLiteral("RateList"));
    auto *rateLabel = new QLabel(QStringLiteral("&Rate:"), delayBox);
    rateLabel->setBuddy(RateList);
    ShowList = new QComboBox(delayBox);
    ShowList->setObjectName(QStringLiteral("ShowList"));
    // The index is cast to CellUnit in fillTable(), so entries and enum must keep the same order.
    ShowList->addItems({ QStringLiteral("ms"), QStringLiteral("samples"), QStringLiteral("Hz") });
    auto *showLabel = new QLabel(QStringLiteral("S&how:"), delayBox);
    showLabel->setBuddy(ShowList);
    AllKindsBox = new QCheckBox(QStringLiteral("&All kinds"), delayBox);
    AllKindsBox->setObjectName(QStringLiteral("AllKindsBox"));
    AllKindsBox->setToolTip(QStringLiteral("Also double-dotted notes and quintuplets"));
    choices->addWidget(showLabel);
    choices->addWidget(ShowList);
    choices->addWidget(rateLabel);
    choices->addWidget(RateList);
    choices->addWidget(AllKindsBox);
    choices->addStretch();
    delayLayout->addLayout(choices);

    // The rows are fixed, one per note value. Starting with 0 columns makes the first fillTable()
    // see a different column count and set the column headers.
    DelayTable = new QTableWidget(metrilo::kDelayNoteCount, 0, delayBox);
    DelayTable->setObjectName(QStringLiteral("DelayTable"));
    DelayTable->setAccessibleName(QStringLiteral("Delay times"));
    DelayTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the next control instead of walking through the cells.
    DelayTable->setTabKeyNavigation(false);
    DelayTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    DelayTable->setProperty(kHelpContextProperty, kTableHelpTopic);
    // These labels must be set before the first fillTable(), which reads the header items without
    // a null check to build the cells' accessible names.
    QStringList notes;
    for (int index = 0; index < metrilo::kDelayNoteCount; ++index)
        notes << fromUtf8(metrilo::DelayNoteText(metrilo::DelayNoteDenominator(index)));
    DelayTable->setVerticalHeaderLabels(notes);
    DelayTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    DelayTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    DelayTable->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    delayLayout->addWidget(DelayTable);

    auto *buttons = new QHBoxLayout;
    CopyTextButton = new QPushButton(QStringLiteral("Copy as &text"), delayBox);
    CopyTextButton->setObjectName(QStringLiteral("CopyTextButton"));
    CopyTextButton->setProperty(kHelpContextProperty, kCopyHelpTopic);
    CopyCsvButton = new QPushButton(QStringLiteral("Copy as &CSV"), delayBox);
    CopyCsvButton->setObjectName(QStringLiteral("CopyCsvButton"));
    CopyCsvButton->setProperty(kHelpContextProperty, kCopyHelpTopic);
    CopyTextButton->setAutoDefault(false);
    CopyCsvButton->setAutoDefault(false);
    buttons->addWidget(CopyTextButton);
    buttons->addWidget(CopyCsvButton);
    buttons->addStretch();
    delayLayout->addLayout(buttons);
    layout->addWidget(delayBox, 1);

    auto *pitchBox = new QGroupBox(QStringLiteral("Pitch (varispeed)"), this);
    pitchBox->setProperty(kHelpContextProperty, kPitchHelpTopic);
    auto *pitchForm = new QFormLayout(pitchBox);
    StretchLabel = new QLabel(pitchBox);
    StretchLabel->setObjectName(QStringLiteral("StretchLabel"));
    StretchLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pitchForm->addRow(QStringLiteral("Time stretch:"), StretchLabel);
    ShiftEdit = new QLineEdit(pitchBox);
    ShiftEdit->setObjectName(QStringLiteral("ShiftEdit"));
    ShiftEdit->setPlaceholderText(QStringLiteral("+2"));
    pitchForm->addRow(QStringLiteral("&Shift [semitones]:"), ShiftEdit);
    ShiftTempoLabel = new QLabel(pitchBox);
    ShiftTempoLabel->setObjectName(QStringLiteral("ShiftTempoLabel"));
    ShiftTempoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pitchForm->addRow(QStringLiteral("Tempo after shift:"), ShiftTempoLabel);
    SessionLabel = new QLabel(pitchBox);
    SessionLabel->setObjectName(QStringLiteral("SessionLabel"));
    SessionLabel->setWordWrap(true);
    // Hidden until setSessionTempo() passes a session tempo; updateSession() switches it from then
    // on.
    SessionLabel->setVisible(false);
    pitchForm->addRow(SessionLabel);
    layout->addWidget(pitchBox);

    // A label names its field for screen readers too.
    for (QFormLayout *form : { tempoForm, pitchForm }) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // Rows added with a single widget, as for TempoLabel and SessionLabel, have no item in
            // the label column; they give a null label here and are passed over below.
            auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)
                    ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                    : nullptr);
            QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
            if (label && field && field->widget()) {
                QString name = label->text();
                name.remove(QLatin1Char('&'));
                // Cuts the closing colon: "T&yped tempo [BPM]:" becomes "Typed tempo [BPM]". A new
                // row label without a colon would lose its last letter.
                name.chop(1);
                field->widget()->setAccessibleName(name);
            }
        }
    }
    // The loop does not reach these three: TempoLabel has no label beside it, and the two lists
    // sit in a plain row layout, not in a form.
    TempoLabel->setAccessibleName(QStringLiteral("Tempo followed"));
    RateList->setAccessibleName(QStringLiteral("Sample rate"));
    ShowList->setAccessibleName(QStringLiteral("Cells show"));
    // Tab goes as the eye reads the row: Show stands left of Rate.
    QWidget::setTabOrder(ShowList, RateList);

    // A change of source can change the tempo, and with it the table and the pitch values, so the
    // full refresh runs.
    connect(FollowList, &QComboBox::currentIndexChanged, this, [this] {
        TypedTempoEdit->setEnabled(FollowList->currentIndex() == int(TempoSource::Typed));
        refresh();
    });
    connect(TypedTempoEdit, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(RateList, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(ShowList, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(AllKindsBox, &QCheckBox::toggled, this, [this] { refresh(); });
    // The shift has no influence on the tempo or the table, so updating the pitch group is enough
    // and the cells are not refilled on each keystroke.
    connect(ShiftEdit, &QLineEdit::textChanged, this, [this] { updatePitch(); });
    // The text is built at the click, so it has the tempo, rate, kinds and separator in force at
    // that moment.
    connect(CopyTextButton, &QPushButton::clicked, this,
        [this] { HandlerGuard::run([&] { QApplication::clipboard()->setText(tableText()); }); });
    connect(CopyCsvButton, &QPushButton::clicked, this,
        [this] { HandlerGuard::run([&] { QApplication::clipboard()->setText(tableCsv()); }); });
}

// One handler serves all sources, whichever is being followed: the pitch group reads BPM and the
// new BPM even when the table follows another value. With `this` as context, Qt drops the
// connections when the window is destroyed.
void TempoToolsWindow::connectFollowedFields()
{
    const auto follow = [this] { HandlerGuard::run([&] { refresh(); }); };
    connect(m_followed.bpm, &QLineEdit::textChanged, this, follow);
    connect(m_followed.songBpm, &QLineEdit::textChanged, this, follow);
    connect(m_followed.newBpm, &QLineEdit::textChanged, this, follow);
    connect(m_followed.beatCounter, &TLEDDisplay::valueChanged, this, follow);
    // A new separator changes how the fields are parsed and how each number is written, so it
    // needs the full refresh too.
    connect(m_followed.separator, &SeparatorOwner::changed, this, follow);
}

// Asked for at each use and not kept, so parsing and formatting follow a change at once.
std::string TempoToolsWindow::separator() const
{
    return m_followed.separator->utf8();
}

// Gives nullopt for text that does not parse as well as for zero and negative numbers, so callers
// get either a tempo above 0 or none. A field that is half typed is therefore an ordinary case,
// not an error.
std::optional<double> TempoToolsWindow::readPositive(const QString &text) const
{
    try {
        const double value = metrilo::ParseDouble(text.toStdString(), separator());
        if (value > 0)
            return value;
    } catch (const metrilo::ConversionError &) {
    }
    return std::nullopt;
}

// Relies on the entries of FollowList standing in the order of TempoSource.
std::optional<double> TempoToolsWindow::tempo() const
{
    return tempoOf(TempoSource(FollowList->currentIndex()));
}

// Also works for a source that is not chosen; followFirstTempo() uses this to try them in turn.
std::optional<double> TempoToolsWindow::tempoOf(TempoSource source) const
{
    switch (source) {
    case TempoSource::Bpm:
        return readPositive(m_followed.bpm->text());
    case TempoSource::SongBpm:
        return readPositive(m_followed.songBpm->text());
    case TempoSource::BeatCounter: {
        // The display holds a number, so no separator is involved; 0 counts as no tempo, as in
        // readPositive().
        const double value = double(m_followed.beatCounter->value());
        return value > 0 ? std::optional<double>(value) : std::nullopt;
    }
    case TempoSource::Typed:
        return readPositive(TypedTempoEdit->text());
    }
    // Reached for a value outside the enum, such as the index -1 of a list without a selection.
    return std::nullopt;
}

double TempoToolsWindow::sampleRate() const
{
    // An empty list has index -1; raising it to 0 keeps the array access in range. RateList is
    // filled from kSampleRates in order, so the index fits both.
    const int index = std::max(RateList->currentIndex(), 0);
    return kSampleRates[index];
}

std::vector<metrilo::NoteKind> TempoToolsWindow::shownKinds() const
{
    // The command line's order: the common kinds, then the rest.
    const auto shown
        = AllKindsBox->isChecked() ? metrilo::kNoteKindCount : metrilo::kCommonNoteKindCount;
    // Takes the front part of kNoteKinds, so ticking "All kinds" adds columns at the right and
    // leaves the common ones where they are.
    return { metrilo::kNoteKinds.begin(), metrilo::kNoteKinds.begin() + shown };
}

// Gives one flat list, note value by note value and within each kind by kind. fillTable() works
// out a cell's position from this order, so the two loops must not be swapped.
std::vector<metrilo::NoteDelay> TempoToolsWindow::shownRows() const
{
    std::vector<metrilo::NoteDelay> rows;
    const std::optional<double> bpm = tempo();
    // Without a tempo the list is empty, which fillTable() shows as a dash in each cell.
    if (!bpm)
        return rows;
    for (int index = 0; index < metrilo::kDelayNoteCount; ++index) {
        for (metrilo::NoteKind kind : shownKinds()) {
            if (const auto delay = metrilo::NoteDelayAt(
                    *bpm, metrilo::DelayNoteDenominator(index), kind, sampleRate()))
                rows.push_back(*delay);
        }
    }
    return rows;
}

// Built from the calculated rows, not from the cells' texts, so the unit chosen in ShowList has no
// effect on the copy. Without a tempo the text is empty.
QString TempoToolsWindow::tableText() const
{
    const std::optional<double> bpm = tempo();
    if (!bpm)
        return {};
    return fromUtf8(metrilo::DelayTableText(*bpm, sampleRate(), shownRows(), separator()));
}

QString TempoToolsWindow::tableCsv() const
{
    // Uses the same rows as the table, so the rate and "All kinds" apply here as well; without a
    // tempo the row list passed on is empty.
    return fromUtf8(metrilo::DelayTableCsv(shownRows(), separator()));
}

// Brings everything shown in line with the current inputs. The rate list comes first because
// shownRows() reads the rate through its index. The check for a new separator looks for a comma in
// the first label, so that entry must be a rate with a decimal fraction in kHz: a whole number
// would never show a comma, and the list would be rebuilt at each refresh while the comma is in
// use.
void TempoToolsWindow::refresh()
{
    const std::string sep = separator();
    // The rate list speaks the separator in use too.
    if (RateList->count() == 0
        || RateList->itemText(0).contains(QLatin1Char(',')) != (sep == ",")) {
        // Clearing and refilling changes the current index; unblocked, each such change would call
        // refresh() again from within itself.
        const QSignalBlocker blocker(RateList);
        // Saved before clear() resets it, so the chosen rate survives a change of separator. On
        // the first fill it is -1 and becomes 0, the first rate.
        const int index = std::max(RateList->currentIndex(), 0);
        RateList->clear();
        for (double rate : kSampleRates)
            RateList->addItem(
                fromUtf8(metrilo::FormatTrimmed(rate / 1000, 1, 0, sep)) + QStringLiteral(" kHz"));
        RateList->setCurrentIndex(index);
    }
    const std::optional<double> bpm = tempo();
    TempoLabel->setText(bpm
            ? fromUtf8(metrilo::FormatFixed(*bpm, 7, 3, sep)) + QStringLiteral(" BPM")
            : QStringLiteral("No tempo to work from"));
    fillTable(shownRows());
    updatePitch();
    updateSession();
}

// Writes `rows`, in the order shownRows() gives, into the cells. Items are made once and then
// reused, so each pass must set text, accessible text and tooltip anew, or values from the
// previous pass would remain.
void TempoToolsWindow::fillTable(const std::vector<metrilo::NoteDelay> &rows)
{
    const std::vector<metrilo::NoteKind> kinds = shownKinds();
    const auto columns = static_cast<int>(kinds.size());
    // Comparing the count is enough to notice a change of kinds, because shownKinds() always
    // returns the front part of the same list.
    if (DelayTable->columnCount() != columns) {
        DelayTable->setColumnCount(columns);
        QStringList names;
        for (metrilo::NoteKind kind : kinds)
            names << QString::fromUtf8(metrilo::NoteKindName(kind));
        DelayTable->setHorizontalHeaderLabels(names);
    }
    const std::string sep = separator();
    const auto unit = CellUnit(std::max(ShowList->currentIndex(), 0));
    for (int row = 0; row < metrilo::kDelayNoteCount; ++row) {
        for (int column = 0; column < columns; ++column) {
            QTableWidgetItem *item = DelayTable->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The table takes ownership of the item and deletes it when its column is removed.
                DelayTable->setItem(row, column, item);
            }
            // Position in the flat list: with 3 columns, say, row 2 and column 1 give 2 * 3 + 1 =
            // 7, the eighth entry.
            const auto at = static_cast<std::size_t>(row * columns + column);
            // A cell read alone says its row's note value and its column's kind.
            const QString cellName = DelayTable->verticalHeaderItem(row)->text() + QLatin1Char(' ')
                + DelayTable->horizontalHeaderItem(column)->text();
            // With no tempo `rows` is empty and each cell ends here. The spoken text gives the
            // reason, since a dash says little to a screen reader, and the old tooltip is cleared
            // because the item is reused.
            if (at >= rows.size()) {
                item->setText(dash());
                item->setData(Qt::AccessibleTextRole, cellName + QStringLiteral(": no tempo"));
                item->setToolTip({});
                continue;
            }
            const metrilo::NoteDelay &delay = rows[at];
            // All three are formatted whatever the unit, because the tooltip lists them together.
            const QString ms = fromUtf8(metrilo::FormatFixed(delay.ms, 18, 3, sep));
            const QString samples = QString::number(delay.samples);
            const QString hz = fromUtf8(metrilo::FormatFixed(delay.hz, 18, 3, sep));
            switch (unit) {
            case CellUnit::Milliseconds:
                item->setText(ms);
                item->setData(Qt::AccessibleTextRole, cellName + QStringLiteral(": %1 ms").arg(ms));
                break;
            case CellUnit::Samples:
                item->setText(samples);
                item->setData(
                    Qt::AccessibleTextRole, cellName + QStringLiteral(": %1 samples").arg(samples));
                break;
            case CellUnit::Hertz:
                item->setText(hz);
                item->setData(Qt::AccessibleTextRole, cellName + QStringLiteral(": %1 Hz").arg(hz));
                break;
            }
            // Shows the whole sample count beside the exact one. Passing the texts in one arg()
            // call fills the markers in a single pass.
            item->setToolTip(
                QStringLiteral("%1 ms, %2 samples (%3 exactly), %4 Hz")
                    .arg(ms, samples,
                        fromUtf8(metrilo::FormatFixed(delay.exactSamples, 18, 3, sep)), hz));
        }
    }
    // The whole table stays in view, at any scale and with all kinds: the window grows.
    DelayTable->resizeColumnsToContents();
    DelayTable->resizeRowsToContents();
    // The frame is drawn on both sides, so its width counts twice in each direction.
    const int frame = 2 * DelayTable->frameWidth();
    // Must follow the resizing above, since length() is the sum of the current section sizes. A
    // row header of 60, columns totalling 240 and a frame of 1 give a least width of 60 + 240 + 2
    // = 302.
    DelayTable->setMinimumSize(DelayTable->verticalHeader()->sizeHint().width()
            + DelayTable->horizontalHeader()->length() + frame,
        DelayTable->horizontalHeader()->sizeHint().height() + DelayTable->verticalHeader()->length()
            + frame);
}

// Fills two independent results: the stretch always goes from the BPM field to the new BPM field,
// while the tempo after the shift starts from the followed tempo.
void TempoToolsWindow::updatePitch()
{
    const std::string sep = separator();
    const std::optional<double> from = readPositive(m_followed.bpm->text());
    const std::optional<double> to = readPositive(m_followed.newBpm->text());
    // Needs both tempos; if either is missing the label shows a dash.
    const auto stretch = from && to ? metrilo::VarispeedSemitones(*from, *to) : std::nullopt;
    StretchLabel->setText(stretch ? fromUtf8(metrilo::VarispeedText(*stretch, sep)) : dash());

    std::optional<metrilo::Extended> shifted;
    const std::optional<double> bpm = tempo();
    const QString shiftText = ShiftEdit->text().trimmed();
    if (bpm && !shiftText.isEmpty()) {
        // Parsed directly and not through readPositive(), because a shift may be negative or zero.
        // If the text does not parse, `shifted` stays empty and the label shows a dash.
        try {
            const metrilo::Extended shift = metrilo::ParseDecimal(shiftText.toStdString(), sep);
            shifted = metrilo::TempoAfterShift(*bpm, shift);
        } catch (const metrilo::ConversionError &) {
        }
    }
    ShiftTempoLabel->setText(shifted
            ? fromUtf8(metrilo::FormatFixed(*shifted, 7, 3, sep)) + QStringLiteral(" BPM")
            : dash());
}

// Keeps the values so that a later refresh(), for instance after a change of separator, can write
// the line again. No session tempo hides the line; `lengthPercent` picks which of the two
// percentages of the fit is shown.
void TempoToolsWindow::setSessionTempo(
    std::optional<double> sessionBpm, std::optional<double> loopBpm, bool lengthPercent)
{
    m_sessionBpm = sessionBpm;
    m_loopBpm = loopBpm;
    m_lengthPercent = lengthPercent;
    updateSession();
}

void TempoToolsWindow::updateSession()
{
    SessionLabel->setVisible(m_sessionBpm.has_value());
    if (!m_sessionBpm)
        return;
    const std::string sep = separator();
    const QString session = fromUtf8(metrilo::FormatFixed(*m_sessionBpm, 7, 3, sep));
    // A session tempo without a loop tempo still gets a line, but there is nothing to compare it
    // with.
    if (!m_loopBpm) {
        SessionLabel->setText(
            QStringLiteral("Session tempo %1 BPM; no analysed loop").arg(session));
        return;
    }
    // May give no result; the percentage and the varispeed then both become dashes while the two
    // tempos stay readable.
    const auto fit = metrilo::FitToSession(*m_loopBpm, *m_sessionBpm);
    const QString percent = fit
        ? fromUtf8(metrilo::FormatFixed(
            m_lengthPercent ? fit->lengthPercent : fit->tempoPercent, 7, 3, sep))
        : dash();
    SessionLabel->setText(
        QStringLiteral("Loop %1 BPM to session %2 BPM: stretch %3 %, varispeed %4")
            .arg(fromUtf8(metrilo::FormatFixed(*m_loopBpm, 7, 3, sep)), session, percent,
                fit ? fromUtf8(metrilo::VarispeedText(fit->semitones, sep)) : dash()));
}

// The names must match those applyState() reads, and SettingsStore drops names that its
// tempoToolsKeys() does not list. The lists are saved as indexes, so reordering their entries
// would change what a stored value means.
QVariantMap TempoToolsWindow::state() const
{
    return {
        { QStringLiteral("Left"), pos().x() },
        { QStringLiteral("Top"), pos().y() },
        { QStringLiteral("Follow"), FollowList->currentIndex() },
        { QStringLiteral("Typed"), TypedTempoEdit->text() },
        { QStringLiteral("Rate"), RateList->currentIndex() },
        { QStringLiteral("Show"), ShowList->currentIndex() },
        { QStringLiteral("AllKinds"), AllKindsBox->isChecked() ? 1 : 0 },
        { QStringLiteral("Shift"), ShiftEdit->text() },
    };
}

// Copes with missing or unusable entries one by one. The setters fire the connected handlers when
// something changes, so no refresh is called here. The rate list must already be filled, as the
// constructor's refresh does, or each stored rate index would be out of range.
void TempoToolsWindow::applyState(const QVariantMap &state)
{
    // Leaves the list as it is when the name is missing, the value is no number or the index does
    // not exist: 7 for a list of 4 entries is ignored.
    const auto index = [&](const char *key, QComboBox *list) {
        bool ok = false;
        const int value = state.value(QString::fromLatin1(key)).toInt(&ok);
        if (ok && value >= 0 && value < list->count())
            list->setCurrentIndex(value);
    };
    index("Follow", FollowList);
    index("Rate", RateList);
    index("Show", ShowList);
    // Stored text can have any length, so it is cut to 32 characters; a missing entry empties the
    // field.
    TypedTempoEdit->setText(state.value(QStringLiteral("Typed")).toString().left(32));
    ShiftEdit->setText(state.value(QStringLiteral("Shift")).toString().left(32));
    AllKindsBox->setChecked(state.value(QStringLiteral("AllKinds")).toInt() != 0);
    bool okLeft = false;
    bool okTop = false;
    // Both flags must be set before the place is used, otherwise a missing coordinate would count
    // as 0. The point tested lies 20 pixels inside the corner, so a window slightly over the edge
    // keeps its place: -8, 0 is tested as 12, 20.
    const QPoint place(state.value(QStringLiteral("Left")).toInt(&okLeft),
        state.value(QStringLiteral("Top")).toInt(&okTop));
    // A place on a screen that is no longer there is forgotten.
    if (okLeft && okTop && QGuiApplication::screenAt(place + QPoint(20, 20)))
        move(place);
    else
        placeBesideOwner();
}

void TempoToolsWindow::placeBesideOwner()
{
    // Without an owner there is nothing to stand beside, and the window stays where it is.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    const QRect ownerFrame = owner->frameGeometry();
    QScreen *screen = owner->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // Lets the layout settle the size first, since the position depends on it and the window may
    // not have been shown yet.
    adjustSize();
    // The larger of the current size and the size hint, so that a window not yet laid out in full
    // is not placed as if it were smaller.
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    // QRect::right() is the last pixel inside, hence the + 1: an owner at 100 with width 500 has
    // right() 599, so the window starts at 608 and 8 pixels stay free.
    constexpr int kGap = 8;
    // Right of the main window, else left of it, else as far right as the screen allows.
    QPoint place(ownerFrame.right() + 1 + kGap, ownerFrame.top());
    if (room.isValid() && place.x() + size.width() > room.right() + 1) {
        // On a screen from 0 to 1919, with a window 400 wide and an owner from 1000 to 1599, the
        // right side would need 1608 + 400 = 2008, so it goes left to 1000 - 8 - 400 = 592. An
        // owner from 300 to 1799 leaves -108 there, so the window ends flush right at 1920 - 400 =
        // 1520.
        const int left = ownerFrame.left() - kGap - size.width();
        place.setX(left >= room.left() ? left : room.right() + 1 - size.width());
    }
    // std::clamp needs a lower bound that is not above the upper one. A window taller than the
    // screen would break that, so the inner max() lifts the upper bound to the top edge and the
    // title bar stays in view.
    if (room.isValid())
        place.setY(std::clamp(
            place.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    move(place);
}

// Leaves the choice alone if it already gives a tempo; otherwise selects the first source of the
// main window that has one, and the change of index refreshes the tools. If none has a tempo,
// nothing changes.
void TempoToolsWindow::followFirstTempo()
{
    if (tempo())
        return;
    for (TempoSource source :
        { TempoSource::Bpm, TempoSource::SongBpm, TempoSource::BeatCounter }) {
        if (tempoOf(source)) {
            FollowList->setCurrentIndex(int(source));
            return;
        }
    }
}

// A plain QWidget window does not close on Escape as a QDialog does, so it is done here. Escape
// with a modifier and the other keys go on to the base class.
void TempoToolsWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
