// SPDX-License-Identifier: MIT
#include "platform/tfnpnumericedit.h"

#include "platform/decimalseparator.h"
#include "platform/handlerguard.h"

#include "core/numbertext.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

// A text, its caret and its selection, worked on by the typing rules before it is shown.
struct TFnpNumericEdit::State
{
    QString text;
    int cursor = 0;
    int selectionStart = -1; // -1: nothing selected
    int selectionLength = 0;

    bool hasSelection() const { return selectionStart >= 0 && selectionLength > 0; }
    void deselect()
    {
        selectionStart = -1;
        selectionLength = 0;
    }
};

namespace {

constexpr QChar kCtrlA(1);
constexpr QChar kCtrlC(3);
constexpr QChar kBackspace(8);
constexpr QChar kEnter(13);
constexpr QChar kCtrlV(22);
constexpr QChar kCtrlX(24);
constexpr QChar kEscape(27);

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A text of the edit's own form split in its parts; positions are those of join().
struct Parts
{
    bool negative = false;
    QString integer; // one or more digits
    QString fraction; // exactly `decimals` digits

    int signLength() const { return negative ? 1 : 0; }
    int integerEnd() const { return signLength() + int(integer.size()); }
};

class Form
{
public:
    Form(const QString &separator, int decimals)
        : m_separator(separator)
        , m_decimals(decimals)
    {
    }

    std::optional<Parts> split(const QString &text) const
    {
        Parts parts;
        int at = 0;
        if (text.startsWith(QLatin1Char('-'))) {
            parts.negative = true;
            at = 1;
        }
        const int integerStart = at;
        while (at < text.size() && isAsciiDigit(text.at(at)))
            ++at;
        if (at == integerStart)
            return std::nullopt;
        parts.integer = text.mid(integerStart, at - integerStart);
        if (m_decimals > 0) {
            if (m_separator.isEmpty() || text.mid(at, m_separator.size()) != m_separator)
                return std::nullopt;
            at += int(m_separator.size());
            parts.fraction = text.mid(at);
            if (parts.fraction.size() != m_decimals)
                return std::nullopt;
            for (const QChar c : std::as_const(parts.fraction)) {
                if (!isAsciiDigit(c))
                    return std::nullopt;
            }
        } else if (at != text.size()) {
            return std::nullopt;
        }
        return parts;
    }

    QString join(const Parts &parts) const
    {
        QString text = parts.negative ? QStringLiteral("-") : QString();
        text += parts.integer;
        if (m_decimals > 0)
            text += m_separator + parts.fraction;
        return text;
    }

    Parts zero() const { return { false, QStringLiteral("0"), QString(m_decimals, u'0') }; }

    int fractionStart(const Parts &parts) const
    {
        return parts.integerEnd() + (m_decimals > 0 ? int(m_separator.size()) : 0);
    }

private:
    QString m_separator;
    int m_decimals;
};

// Drops leading zeros of a changed integer part, keeping one digit; returns how many went.
int stripLeadingZeros(QString &integer)
{
    if (integer.isEmpty()) {
        integer = QStringLiteral("0");
        return 0;
    }
    int zeros = 0;
    while (zeros < integer.size() - 1 && integer.at(zeros) == QLatin1Char('0'))
        ++zeros;
    integer.remove(0, zeros);
    return zeros;
}

// Removes the decimal at `index` and appends a zero, keeping the count of decimals.
void deleteDecimal(QString &fraction, int index)
{
    fraction.remove(index, 1);
    fraction.append(QLatin1Char('0'));
}

// The standard edit menu's command `source` ("&Paste", ...), found by its name or, where Qt
// names none, by its translated caption.
bool isStandardCommand(const QAction *action, const char *name, const char *source)
{
    if (action->objectName() == QLatin1String(name))
        return true;
    const QString caption = action->text().section(QLatin1Char('\t'), 0, 0);
    return !caption.isEmpty() && caption == QCoreApplication::translate("QLineEdit", source);
}

} // namespace

TFnpNumericEdit::TFnpNumericEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_separator(systemDecimalSeparator())
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Keys arrive as plain key events; composed input would bypass the typing rules.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A dropped text would land unchecked in the middle of the number.
    setAcceptDrops(false);
    setValue(0.0);
}

void TFnpNumericEdit::setDecimals(int decimals)
{
    decimals = std::clamp(decimals, 0, 9);
    if (decimals == m_decimals)
        return;
    const QString current = text();
    const bool ownForm = isOwnForm(current);
    const int oldDecimals = m_decimals;
    m_decimals = decimals;
    if (!ownForm)
        return;
    try {
        setValue(value());
    } catch (const metrilo::ConversionError &) {
        // More integer digits than a double holds: keep them and pad or cut the decimals, so
        // the text stays of the edit's own form.
        const int separatorAt
            = oldDecimals > 0 ? int(current.lastIndexOf(m_separator)) : int(current.size());
        QString rewritten = current.left(separatorAt);
        if (decimals > 0) {
            const QString fraction
                = oldDecimals > 0 ? current.mid(separatorAt + m_separator.size()) : QString();
            rewritten += m_separator + fraction.left(decimals).leftJustified(decimals, u'0');
        }
        setText(rewritten);
    }
}

double TFnpNumericEdit::value() const
{
    const QByteArray text = this->text().toUtf8();
    const QByteArray separator = m_separator.toUtf8();
    return metrilo::ParseDouble(std::string_view(text.constData(), size_t(text.size())),
        std::string_view(separator.constData(), size_t(separator.size())));
}

void TFnpNumericEdit::setValue(double value)
{
    const QByteArray separator = m_separator.toUtf8();
    const std::string text = metrilo::FormatDecimals(
        value, m_decimals, std::string_view(separator.constData(), size_t(separator.size())));
    setText(QString::fromStdString(text));
}

void TFnpNumericEdit::setDecimalSeparator(const QString &separator)
{
    m_separator = separator.isEmpty() ? QStringLiteral(".") : separator;
}

void TFnpNumericEdit::setKeyPressHandler(KeyPressHandler handler)
{
    m_keyPressHandler = std::move(handler);
}

bool TFnpNumericEdit::isOwnForm(const QString &text) const
{
    return Form(m_separator, m_decimals).split(text).has_value();
}

TFnpNumericEdit::State TFnpNumericEdit::currentState() const
{
    State state;
    state.text = text();
    state.cursor = cursorPosition();
    if (hasSelectedText()) {
        state.selectionStart = selectionStart();
        state.selectionLength = selectionLength();
    }
    return state;
}

void TFnpNumericEdit::commit(const State &state)
{
    const bool changed = state.text != text();
    if (changed)
        guardedWrite([&] { setText(state.text); });
    // A handler of the change may have rewritten the text; the caret then stays where it is.
    if (text() != state.text || state.hasSelection())
        return;
    if (changed || hasSelectedText() || cursorPosition() != state.cursor)
        setCursorPosition(state.cursor);
}

namespace {

// Puts `parts` into `state` with the caret at `cursor` and nothing selected.
void present(TFnpNumericEdit::State &state, const Form &form, const Parts &parts, int cursor)
{
    state.text = form.join(parts);
    state.cursor = std::clamp(cursor, 0, int(state.text.size()));
    state.deselect();
}

} // namespace

void TFnpNumericEdit::deleteSelection(State &state) const
{
    const Form form(m_separator, m_decimals);
    const std::optional<Parts> split = form.split(state.text);
    if (!split) {
        // A text of another form (an exponent text, the zero text of another separator)
        // is not edited piecemeal: it gives way to zero as a whole.
        const Parts zero = form.zero();
        present(state, form, zero, zero.integerEnd());
        return;
    }
    if (!state.hasSelection())
        return;

    Parts parts = *split;
    const int begin = state.selectionStart;
    const int end = state.selectionStart + state.selectionLength;
    const auto selected = [&](int position) { return position >= begin && position < end; };

    const int signLength = parts.signLength();
    const int fractionStart = form.fractionStart(parts);
    const bool startsInInteger = begin <= parts.integerEnd();

    QString integer;
    int keptBefore = 0;
    for (int k = 0; k < parts.integer.size(); ++k) {
        const int position = signLength + k;
        if (selected(position))
            continue;
        integer.append(parts.integer.at(k));
        if (position < begin)
            ++keptBefore;
    }
    for (int k = 0; k < parts.fraction.size(); ++k) {
        if (selected(fractionStart + k))
            parts.fraction[k] = QLatin1Char('0');
    }
    const bool integerChanged = integer != parts.integer;
    const bool integerEmptied = integer.isEmpty();
    const int stripped = integerChanged ? stripLeadingZeros(integer) : 0;
    parts.integer = integer;
    if (parts.negative && selected(0))
        parts.negative = false;

    int cursor = begin;
    if (startsInInteger) {
        cursor = integerEmptied
            ? parts.integerEnd()
            : std::max(parts.signLength(), parts.signLength() + keptBefore - stripped);
    }
    present(state, form, parts, cursor);
}

void TFnpNumericEdit::applyChar(State &state, QChar c) const
{
    const bool isSeparator = !m_separator.isEmpty() && c == m_separator.at(0);
    const bool isMinus = c == QLatin1Char('-');
    if (!isAsciiDigit(c) && !isSeparator && !isMinus)
        return; // not taken: dropped silently, the selection stays

    const Form form(m_separator, m_decimals);
    if (!state.hasSelection() && !form.split(state.text) && isMinus && !state.text.isEmpty()) {
        // "-" on a readable text of another form (e.g. "3,072E7") toggles its sign as it stands.
        const QByteArray text = state.text.toUtf8();
        const QByteArray separator = m_separator.toUtf8();
        try {
            metrilo::ParseDecimal(std::string_view(text.constData(), size_t(text.size())),
                std::string_view(separator.constData(), size_t(separator.size())));
            if (state.text.startsWith(QLatin1Char('-'))) {
                state.text.remove(0, 1);
                state.cursor = std::max(0, state.cursor - 1);
            } else {
                state.text.prepend(QLatin1Char('-'));
                state.cursor += 1;
            }
            return;
        } catch (const metrilo::ConversionError &) {
            // unreadable: replaced by zero below
        }
    }
    if (state.hasSelection() || !form.split(state.text))
        deleteSelection(state);

    Parts parts = *form.split(state.text);
    const State before = state;
    const int signLength = parts.signLength();
    const int integerEnd = parts.integerEnd();
    const int fractionStart = form.fractionStart(parts);
    int cursor = state.cursor;

    if (isMinus) {
        parts.negative = !parts.negative;
        cursor += parts.negative ? 1 : -1;
    } else if (isSeparator) {
        if (m_decimals > 0)
            cursor = fractionStart;
    } else if (cursor <= integerEnd) {
        const int index = std::max(0, cursor - signLength);
        if (parts.integer == QLatin1String("0")) {
            parts.integer = QString(c); // a digit replaces a lone zero
            cursor = signLength + 1;
        } else if (c == QLatin1Char('0') && index == 0) {
            return; // no leading zeros
        } else {
            parts.integer.insert(index, c);
            cursor = signLength + index + 1;
        }
    } else {
        const int index = std::max(0, cursor - fractionStart);
        if (index >= parts.fraction.size())
            return; // all decimals typed: nothing more is taken
        parts.fraction[index] = c;
        cursor = fractionStart + index + 1;
    }
    present(state, form, parts, cursor);
    if (state.text.size() > maxLength())
        state = before;
}

void TFnpNumericEdit::applyBackspace(State &state) const
{
    const Form form(m_separator, m_decimals);
    const std::optional<Parts> split = form.split(state.text);
    if (state.hasSelection() || !split) {
        deleteSelection(state);
        return;
    }
    Parts parts = *split;
    const int signLength = parts.signLength();
    const int integerEnd = parts.integerEnd();
    const int fractionStart = form.fractionStart(parts);
    const int cursor = state.cursor;

    if (m_decimals > 0 && cursor > fractionStart) {
        deleteDecimal(parts.fraction, cursor - fractionStart - 1);
        present(state, form, parts, cursor - 1);
    } else if (cursor > integerEnd) {
        // Behind the separator: the separator stays, the last integer digit goes.
        parts.integer.chop(1);
        stripLeadingZeros(parts.integer);
        present(state, form, parts, form.fractionStart(parts));
    } else if (cursor > signLength) {
        const int index = cursor - signLength - 1;
        parts.integer.remove(index, 1);
        const bool emptied = parts.integer.isEmpty();
        const int stripped = stripLeadingZeros(parts.integer);
        present(state, form, parts,
            emptied ? parts.integerEnd() : std::max(signLength, signLength + index - stripped));
    } else if (cursor == signLength && parts.negative) {
        parts.negative = false;
        present(state, form, parts, 0);
    }
}

void TFnpNumericEdit::applyDelete(State &state) const
{
    const Form form(m_separator, m_decimals);
    const std::optional<Parts> split = form.split(state.text);
    if (state.hasSelection() || !split) {
        deleteSelection(state);
        return;
    }
    Parts parts = *split;
    const int signLength = parts.signLength();
    const int integerEnd = parts.integerEnd();
    const int fractionStart = form.fractionStart(parts);
    const int cursor = state.cursor;

    if (cursor == 0 && parts.negative) {
        parts.negative = false;
        present(state, form, parts, 0);
    } else if (cursor < integerEnd) {
        const int index = cursor - signLength;
        parts.integer.remove(index, 1);
        const int stripped = stripLeadingZeros(parts.integer);
        present(state, form, parts, std::max(signLength, cursor - stripped));
    } else if (m_decimals > 0) {
        // Before the separator the first decimal goes; the separator itself stays.
        const int index = std::max(0, cursor - fractionStart);
        if (index >= parts.fraction.size())
            return;
        deleteDecimal(parts.fraction, index);
        present(state, form, parts, cursor);
    }
}

void TFnpNumericEdit::typeText(const QString &text)
{
    HandlerGuard::run([&] {
        if (isReadOnly())
            return;
        State state = currentState();
        for (const QChar c : text)
            applyChar(state, c);
        commit(state);
    });
}

void TFnpNumericEdit::paste()
{
    if (const QClipboard *clipboard = QGuiApplication::clipboard())
        typeText(clipboard->text());
}

void TFnpNumericEdit::cut()
{
    if (!hasSelectedText() || isReadOnly())
        return;
    copy();
    deleteSelectedText();
}

void TFnpNumericEdit::deleteSelectedText()
{
    HandlerGuard::run([&] {
        if (isReadOnly() || !hasSelectedText())
            return;
        State state = currentState();
        deleteSelection(state);
        commit(state);
    });
}

void TFnpNumericEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control
        = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !(modifiers & Qt::AltModifier);

    // What the key types, as the desktop reports typed characters.
    QString typed;
    if (event->matches(QKeySequence::Copy))
        typed = kCtrlC;
    else if (event->matches(QKeySequence::Cut))
        typed = kCtrlX;
    else if (event->matches(QKeySequence::Paste))
        typed = kCtrlV;
    else if (event->matches(QKeySequence::SelectAll))
        typed = kCtrlA;
    else if (key == Qt::Key_Backspace)
        typed = kBackspace;
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        typed = kEnter;
    else if (key == Qt::Key_Escape)
        typed = kEscape;
    else if (!control && key != Qt::Key_Delete) {
        for (const QChar c : event->text()) {
            if (c.unicode() >= 32 && c.unicode() != 127)
                typed.append(c);
        }
    }

    if (typed.isEmpty()) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QLineEdit::keyPressEvent(event);
            return;
        case Qt::Key_Delete:
            HandlerGuard::run([&] {
                if (isReadOnly())
                    return;
                State state = currentState();
                applyDelete(state);
                commit(state);
            });
            event->accept();
            return;
        default:
            // Function and modifier keys go on to the parent; other editing keys of the line
            // edit (undo, delete word, ...) would break the fixed form and are not offered.
            if (event->text().isEmpty() && !control)
                QLineEdit::keyPressEvent(event);
            else
                event->ignore();
            return;
        }
    }

    event->accept();
    HandlerGuard::run([&] {
        for (QChar c : std::as_const(typed)) {
            if (m_keyPressHandler)
                m_keyPressHandler(c);
            if (c.isNull())
                continue;
            if (c == kEnter || c == kEscape) {
                // returnPressed() and the parent (a dialog's default button) still see them.
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
                    QLineEdit::keyPressEvent(event);
                continue;
            }
            if (c == kCtrlC) {
                copy();
            } else if (c == kCtrlX) {
                cut();
            } else if (c == kCtrlV) {
                paste();
            } else if (c == kCtrlA) {
                selectAll();
            } else if (!isReadOnly()) {
                State state = currentState();
                if (c == kBackspace)
                    applyBackspace(state);
                else
                    applyChar(state, c);
                commit(state);
            }
        }
    });
}

void TFnpNumericEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        selectAll();
        break;
    default:
        break; // a mouse click places the caret; window switches and menus keep it
    }
}

void TFnpNumericEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (m_minValue == m_maxValue)
        return;
    HandlerGuard::run([&] {
        bool outside = false;
        try {
            const double current = value();
            outside = current < m_minValue || current > m_maxValue;
        } catch (const metrilo::ConversionError &) {
            outside = true;
        }
        if (outside)
            emit invalidEntry();
    });
}

void TFnpNumericEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The standard commands that edit go through the typing rules instead.
    for (QAction *action : menu->actions()) {
        if (isStandardCommand(action, "edit-undo", "&Undo")
            || isStandardCommand(action, "edit-redo", "&Redo")) {
            action->setEnabled(false);
        } else if (isStandardCommand(action, "edit-cut", "Cu&t")) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TFnpNumericEdit::cut);
        } else if (isStandardCommand(action, "edit-paste", "&Paste")) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TFnpNumericEdit::paste);
        } else if (isStandardCommand(action, "edit-delete", "Delete")) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TFnpNumericEdit::deleteSelectedText);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TFnpNumericEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}
