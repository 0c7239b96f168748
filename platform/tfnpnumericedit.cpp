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
#include <string>
#include <utility>

namespace {

// Turns key presses, pasted text and menu commands into edits of a fixed-point number. Each edit
// takes a snapshot of text, caret and selection, lets a metrilo::NumericEntry rule change that
// snapshot, and shows the result in one step through commit(). Keys are first reduced to control
// or printable characters, so the key handler sees them one at a time before the rules do.
// Separator, decimals and length limit are read afresh for each edit, so a changed setting applies
// from the next key on.
constexpr QChar kCtrlA(1);
constexpr QChar kCtrlC(3);
constexpr QChar kBackspace(8);
constexpr QChar kEnter(13);
constexpr QChar kCtrlV(22);
constexpr QChar kCtrlX(24);
constexpr QChar kEscape(27);

// The standard edit menu's command `source` ("&Paste", ...), found by its name or, where Qt
// names none, by its translated caption.
bool isStandardCommand(const QAction *action, const char *name, const char *source)
{
    if (action->objectName() == QLatin1String(name))
        return true;
    // Qt may put the shortcut behind a tab in the caption, so "Cu&t\tCtrl+X" is compared as
    // "Cu&t".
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
    // Comes after the members are set, since it writes with m_separator and m_decimals: "0.00" for
    // a "." and the default two decimals.
    setValue(0.0);
}

void TFnpNumericEdit::setDecimals(int decimals)
{
    decimals = std::clamp(decimals, 0, 9);
    if (decimals == m_decimals)
        return;
    const QString current = text();
    // Has to be asked before m_decimals changes: "1.50" is of the own form with two decimals, but
    // no longer with three.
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
        // A text ending in "123.45" keeps "123" here. Going from 2 to 4 decimals pads "45" to
        // "4500", going to 1 cuts it to "4" without rounding, and going to 0 drops the separator
        // as well.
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
    // Both byte arrays need names, because the string views passed on point into them until the
    // parser returns.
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
    // Falls back to "." so that a text with decimals always has something between its whole and
    // fractional digits.
    m_separator = separator.isEmpty() ? QStringLiteral(".") : separator;
}

void TFnpNumericEdit::setKeyPressHandler(KeyPressHandler handler)
{
    m_keyPressHandler = std::move(handler);
}

bool TFnpNumericEdit::isOwnForm(const QString &text) const
{
    return entry().isOwnForm(text.toStdU16String());
}

metrilo::NumericEntry TFnpNumericEdit::entry() const
{
    return metrilo::NumericEntry(m_separator.toStdU16String(), m_decimals, maxLength());
}

metrilo::NumericEntry::State TFnpNumericEdit::currentState() const
{
    metrilo::NumericEntry::State state;
    state.text = text().toStdU16String();
    state.cursor = cursorPosition();
    // Without a selection QLineEdit reports a start of -1, so the state then keeps its default
    // selection fields.
    if (hasSelectedText()) {
        state.selectionStart = selectionStart();
        state.selectionLength = selectionLength();
    }
    return state;
}

void TFnpNumericEdit::commit(const metrilo::NumericEntry::State &state)
{
    const QString shown = QString::fromStdU16String(state.text);
    const bool changed = shown != text();
    // setText() runs the receivers of textChanged() before it returns, which is why the text is
    // compared again afterwards. An equal text is not written, so no signal is raised for it.
    if (changed)
        guardedWrite([&] { setText(shown); });
    // A handler of the change may have rewritten the text; the caret then stays where it is.
    if (text() != shown || state.hasSelection())
        return;
    // setText() leaves the caret at the end, so it must be placed after a change. Without a change
    // this still matters when the rule only moved the caret or dropped the selection, which
    // setCursorPosition() clears.
    if (changed || hasSelectedText() || cursorPosition() != state.cursor)
        setCursorPosition(state.cursor);
}

void TFnpNumericEdit::edit(
    const std::function<void(const metrilo::NumericEntry &, metrilo::NumericEntry::State &)> &rule)
{
    // setText() works on a read-only edit too, so this check is what keeps typing, pasting and
    // deleting from changing one.
    if (isReadOnly())
        return;
    // The rule works on this copy and nothing is shown until it returns, so a rule that handles
    // many characters still makes one change.
    metrilo::NumericEntry::State state = currentState();
    rule(entry(), state);
    commit(state);
}

void TFnpNumericEdit::typeText(const QString &text)
{
    HandlerGuard::run([&] {
        edit([&](const metrilo::NumericEntry &entry, metrilo::NumericEntry::State &state) {
            entry.typeText(state, text.toStdU16String());
        });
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
    // Has to come before the deletion, which removes the selection it copies. Being behind the
    // read-only check, it leaves the clipboard alone when nothing can be cut.
    copy();
    deleteSelectedText();
}

void TFnpNumericEdit::deleteSelectedText()
{
    HandlerGuard::run([&] {
        if (!hasSelectedText())
            return;
        edit([](const metrilo::NumericEntry &entry, metrilo::NumericEntry::State &state) {
            entry.deleteSelection(state);
        });
    });
}

// Works in two stages. The key is first reduced to the characters it types; if there are none, it
// is a caret key, Delete or a key not handled here, and the switch deals with it. Otherwise each
// character passes the key handler and then becomes a command or an edit.
void TFnpNumericEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // AltGr can arrive as Ctrl+Alt, so Ctrl together with Alt does not count as a command and the
    // character it types is kept.
    const bool control
        = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !(modifiers & Qt::AltModifier);

    // What the key types, as the desktop reports typed characters.
    QString typed;
    // The platform's own key sequences are matched, so Shift+Insert also pastes where the platform
    // maps it so. This comes before the event's text is used, whose control characters are
    // filtered out below.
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
        // One event can carry several characters, each handled on its own. Codes below 32 and 127
        // are control characters, such as Tab, and are left out.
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
        // Delete types no character, so it goes straight to its rule and m_keyPressHandler is not
        // called. Shift+Delete was already taken above where the platform maps it to Cut.
        case Qt::Key_Delete:
            HandlerGuard::run([&] {
                edit([](const metrilo::NumericEntry &entry, metrilo::NumericEntry::State &state) {
                    entry.deleteForward(state);
                });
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

    // Accepted before the loop, so that QLineEdit::keyPressEvent() can still ignore the event for
    // Enter or Escape and let it reach the parent.
    event->accept();
    HandlerGuard::run([&] {
        // `c` is a copy that the handler may change through its reference; the rest of the loop
        // looks at the changed character.
        for (QChar c : std::as_const(typed)) {
            if (m_keyPressHandler)
                m_keyPressHandler(c);
            if (c.isNull())
                continue;
            // A handler can also turn another key into Enter or Escape. The event is then not
            // passed on, because QLineEdit would act on the key really pressed.
            if (c == kEnter || c == kEscape) {
                // returnPressed() and the parent (a dialog's default button) still see them.
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
                    QLineEdit::keyPressEvent(event);
                continue;
            }
            // Commands are chosen by character and not by key, so a handler that replaces "x" with
            // QChar(22) starts a paste.
            if (c == kCtrlC) {
                copy();
            } else if (c == kCtrlX) {
                cut();
            } else if (c == kCtrlV) {
                paste();
            } else if (c == kCtrlA) {
                selectAll();
            } else {
                edit([c](const metrilo::NumericEntry &entry, metrilo::NumericEntry::State &state) {
                    if (c == kBackspace)
                        entry.backspace(state);
                    else
                        entry.typeChar(state, c.unicode());
                });
            }
        }
    });
}

void TFnpNumericEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Moves by keyboard and plain setFocus() calls, whose default reason is OtherFocusReason,
    // select the whole number, so that typing can replace it.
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
    // Both limits start at 0.0, so nothing is checked until they are set apart.
    if (m_minValue == m_maxValue)
        return;
    HandlerGuard::run([&] {
        bool outside = false;
        try {
            const double current = value();
            // The limits themselves are allowed: with 0 and 10, a value of 10 passes and 10.01 is
            // reported. The text is not corrected here.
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
            // Undo and redo would bring back texts without passing the typing rules, so they stay
            // in the menu but greyed.
            action->setEnabled(false);
        } else if (isStandardCommand(action, "edit-cut", "Cu&t")) {
            // The built-in connection has to go first, or one click would run QLineEdit's own
            // command as well as this one.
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
    // popup() returns at once and the caller owns the standard menu, so the menu has to delete
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TFnpNumericEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Only finished text is typed; text still being composed is dropped. It goes to the rules
    // directly, without passing m_keyPressHandler.
    if (!event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}
