// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>
#include <QString>

class QContextMenuEvent;
class QKeyEvent;

// A one-line edit that takes only the characters of keys(). A typed character outside them
// (Backspace and the clipboard keys Ctrl+C/X/V included) is refused with SystemBeep(); Delete,
// the arrow keys, Home and End work as usual. Characters outside keys() that arrive any other
// way (paste from the context menu, insert(), setText()) are removed before textChanged() is
// raised, so textChanged() only ever carries the cleaned text.
class TValidatorEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString keys READ keys WRITE setKeys)

public:
    explicit TValidatorEdit(QWidget *parent = nullptr);
    ~TValidatorEdit() override;

    // The allowed characters; default "0123456789". Setting them cleans the current text.
    QString keys() const { return m_keys; }
    void setKeys(const QString &keys);

    // `text` without the characters outside keys().
    QString cleaned(const QString &text) const;

    // Clean first, then as QLineEdit's: nothing outside keys() ever shows, and writing only
    // refused characters changes nothing. (Through a QLineEdit pointer the edit still cleans
    // the text before textChanged(), but may then report an unchanged text.)
    void insert(const QString &text);

public Q_SLOTS:
    void setText(const QString &text);
    // The clipboard's text, cleaned, replaces the selection (the context menu's Paste).
    void paste();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    class Cleaner;
    QString m_keys;
    Cleaner *m_cleaner;
};
