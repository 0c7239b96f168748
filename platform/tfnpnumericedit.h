// SPDX-License-Identifier: MIT
#pragma once

#include "core/numericentry.h"

#include <QLineEdit>
#include <QString>

#include <functional>

class QContextMenuEvent;
class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

// A right-aligned one-line edit for a fixed-point number that types like a calculator display:
// only digits, "-" (toggles the sign) and the decimal separator (moves the caret behind the
// separator) are taken, the number of decimals stays `decimals()`, digits among the decimals
// overwrite, and deleting a decimal appends a "0" at the end. The rules themselves are
// metrilo::NumericEntry's; the edit hands them its text, caret and selection and shows the
// result. Each typed key or paste changes the text at most once, so textChanged() is raised exactly
// once per change and never for an equal text. Texts written by the program (setText) are shown as
// they are; a text that is not of the edit's own form (e.g. an exponent text "3,072E7") is replaced
// as a whole by the first edit.
class TFnpNumericEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(QString decimalSeparator READ decimalSeparator WRITE setDecimalSeparator)

public:
    // Receives each typed character before the edit's own rules: printable characters as typed,
    // Backspace QChar(8), Enter QChar(13), Esc QChar(27), Ctrl+A/C/V/X as QChar(1/3/22/24).
    // Setting `key` to QChar() swallows it; another character is handled in its place.
    using KeyPressHandler = std::function<void(QChar &key)>;

    explicit TFnpNumericEdit(QWidget *parent = nullptr);

    // Digits after the separator, 0..9 (clamped); default 2. A text of the edit's own form is
    // rewritten with the new count (rounded half away from zero).
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals);

    // The text read as a number (metrilo::ParseDecimal, rounded to double); throws
    // metrilo::ConversionError for an unreadable text.
    double value() const;
    // Writes the value with exactly decimals() decimals (metrilo::FormatDecimals).
    void setValue(double value);

    // Range checked only when the focus leaves the edit, and only when the two differ.
    double minValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }

    // The separator typed and written; default systemDecimalSeparator(). Changing it rewrites
    // nothing: the owner rewrites the texts it cares about.
    QString decimalSeparator() const { return m_separator; }
    void setDecimalSeparator(const QString &separator);

    void setKeyPressHandler(KeyPressHandler handler);

    // True when `text` has the edit's own form: optional "-", digits, and (with decimals) the
    // separator followed by exactly decimals() digits.
    bool isOwnForm(const QString &text) const;

public Q_SLOTS:
    // Clipboard commands through the edit's rules (they hide QLineEdit's own, which would
    // insert or remove characters freely). cut() leaves a text of the edit's form.
    void cut();
    void paste();
    // Types `text` as if character by character through the typing rules, in time linear in
    // its length (a million pasted digits take milliseconds); one change at most.
    void typeText(const QString &text);

Q_SIGNALS:
    // The focus left the edit while minValue() != maxValue() and the value lies outside them
    // (or the text cannot be read).
    void invalidEntry();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // The typing rules with this edit's separator, decimals and length limit.
    metrilo::NumericEntry entry() const;
    metrilo::NumericEntry::State currentState() const;
    void commit(const metrilo::NumericEntry::State &state);
    // Runs `rule` on the current state and shows the result (nothing while read-only).
    void edit(
        const std::function<void(const metrilo::NumericEntry &, metrilo::NumericEntry::State &)>
            &rule);
    void deleteSelectedText();

    int m_decimals = 2;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
    QString m_separator;
    KeyPressHandler m_keyPressHandler;
};
