// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// The settings file's content as read in one go: its lines exactly as they stand, and the
// values that QSettings reads from them. Setting a value changes that value's line alone (or
// adds one to its section), so the content written back keeps every other byte: comments,
// sections and names of other versions of the program, the order and spacing of the lines.
//
// The lines are read as QSettings reads an INI file: "[General]" (in any case) and the lines
// before the first section are the top group ""; a value is a text, a list of texts (commas
// outside quotes), bytes ("@ByteArray(...)") or a stored variant ("@Variant(...)"), with
// QSettings' quotes, backslash escapes and comments (";", and a line starting with "#" that
// has no "="); of a name given twice in a group the last one counts.
class SettingsContent
{
public:
    // Nothing stored.
    SettingsContent() = default;
    // The bytes of an INI file.
    explicit SettingsContent(const QByteArray &ini);
    // Values read from elsewhere (the registry), by group and name; they have no lines.
    static SettingsContent fromValues(const QMap<QPair<QString, QString>, QVariant> &values);

    // Whether the values come from an INI file (whose values are all texts), not the registry.
    bool isIni() const { return m_isIni; }
    // Whether every line is blank, a comment, a "[section]" or a "name=value" line.
    bool isWellFormed() const { return m_wellFormed; }
    // The groups and names that have a value, each once, in the order of the file.
    QList<QPair<QString, QString>> entries() const { return m_order; }
    bool contains(const QString &group, const QString &name) const;
    // The value as QSettings reads it; an invalid QVariant when there is none.
    QVariant value(const QString &group, const QString &name) const;
    // The names of `group`, in the order of the file.
    QStringList names(const QString &group) const;

    // Gives `name` in `group` the value `iniValue`, written as it stands (iniText() and
    // iniValue() make it). The name's last line keeps its place and spacing, and earlier lines
    // of the same name go; a new name follows the last line of its group, a new group is a
    // new section at the end.
    void setValue(const QString &group, const QString &name, const QByteArray &iniValue);
    // The content as an INI file.
    QByteArray toIni() const;

    // A text as an INI value that QSettings reads back unchanged: plain when it is made of
    // letters, digits and "+-./_ " (no blank at either end), else quoted, with its backslashes,
    // quote marks, line ends and tabs escaped.
    static QByteArray iniText(const QString &text);
    // A value as an INI value: a whole number as its digits, true and false as QSettings
    // writes them, anything else as its text.
    static QByteArray iniValue(const QVariant &value);

private:
    enum class LineKind { Blank, Comment, Section, Value, Other };
    struct Line
    {
        QByteArray raw; // the line's bytes, its end of line included
        LineKind kind = LineKind::Blank;
        QString group; // the group the line belongs to (a section line: its own)
        QString name; // a value line's name
        qsizetype valueBegin = 0; // a value line's value within raw
        qsizetype valueEnd = 0;
    };

    void parse(const QByteArray &ini);
    void remember(const QString &group, const QString &name, const QVariant &value);

    QList<Line> m_lines;
    bool m_isIni = true;
    bool m_wellFormed = true;
    QMap<QPair<QString, QString>, QVariant> m_values;
    QList<QPair<QString, QString>> m_order;
};
