// SPDX-License-Identifier: MIT
#include "platform/tvalidatoredit.h"

#include "platform/systembeep.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QValidator>

// Cleans every new text before QLineEdit takes it: the line control runs the validator on each
// change (typing, paste, insert(), setText()) and adopts the text the validator leaves, so the
// text that textChanged() carries is already cleaned.
class TValidatorEdit::Cleaner : public QValidator
{
public:
    explicit Cleaner(const TValidatorEdit *edit)
        : QValidator(nullptr)
        , m_edit(edit)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        QString kept;
        kept.reserve(input.size());
        int newPos = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (m_edit->keys().contains(input.at(i))) {
                kept.append(input.at(i));
                if (i < pos)
                    ++newPos;
            }
        }
        input = kept;
        pos = newPos;
        return Acceptable;
    }

private:
    const TValidatorEdit *m_edit;
};

namespace {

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

TValidatorEdit::TValidatorEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_keys(QStringLiteral("0123456789"))
    , m_cleaner(new Cleaner(this))
{
    setValidator(m_cleaner);
}

TValidatorEdit::~TValidatorEdit()
{
    setValidator(nullptr);
    delete m_cleaner;
}

void TValidatorEdit::setKeys(const QString &keys)
{
    if (m_keys == keys)
        return;
    m_keys = keys;
    const QString clean = cleaned(text());
    if (clean != text())
        setText(clean);
}

QString TValidatorEdit::cleaned(const QString &text) const
{
    QString kept;
    for (const QChar c : text) {
        if (m_keys.contains(c))
            kept.append(c);
    }
    return kept;
}

void TValidatorEdit::setText(const QString &text)
{
    QLineEdit::setText(cleaned(text));
}

void TValidatorEdit::insert(const QString &text)
{
    const QString clean = cleaned(text);
    if (!clean.isEmpty())
        QLineEdit::insert(clean);
    else if (hasSelectedText())
        del(); // the selection is still replaced, by nothing
}

void TValidatorEdit::paste()
{
    if (isReadOnly())
        return;
    if (const QClipboard *clipboard = QGuiApplication::clipboard())
        insert(clipboard->text());
}

void TValidatorEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *action : menu->actions()) {
        if (isStandardCommand(action, "edit-paste", "&Paste")) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &TValidatorEdit::paste);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TValidatorEdit::keyPressEvent(QKeyEvent *event)
{
    // The clipboard keys and Backspace count as typed characters, and none of them is among
    // the keys of a digit field: they are refused like any other character.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)
        || event->matches(QKeySequence::Paste) || event->key() == Qt::Key_Backspace) {
        const QChar typed = event->key() == Qt::Key_Backspace ? QChar(8)
            : event->matches(QKeySequence::Copy)              ? QChar(3)
            : event->matches(QKeySequence::Cut)               ? QChar(24)
                                                              : QChar(22);
        if (!m_keys.contains(typed)) {
            SystemBeep();
            event->accept();
            return;
        }
    }
    const bool control = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const QString typed = event->text();
    if (!control && !typed.isEmpty() && event->key() != Qt::Key_Delete) {
        bool refused = false;
        for (const QChar c : typed) {
            if (!m_keys.contains(c))
                refused = true;
        }
        if (refused) {
            SystemBeep();
            const QString kept = cleaned(typed);
            if (!kept.isEmpty())
                insert(kept);
            // Enter and Esc still reach QLineEdit (returnPressed) and the parent.
            if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                || event->key() == Qt::Key_Escape)
                QLineEdit::keyPressEvent(event);
            else
                event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
