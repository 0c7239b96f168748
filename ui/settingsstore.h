// SPDX-License-Identifier: MIT
#pragma once

#include "ui/settingscontent.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <functional>
#include <stdexcept>

// The on/off options kept between runs, in the order they are read and written.
enum class StoredOption { StayOnTop, Reverse, BeatCountAssign, ClickOnFlash, AccentFirstBeat };

// One value per option, in the order of StoredOption.
using OptionValues = std::array<bool, 5>;

// A failure of the settings store; what() is the message as shown, e.g.
// "Ungültiger Datentyp für 'Reverse'" (it ends in a quote mark, so no full stop is added).
class SettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The options' store: QSettings of organisation "Brellix", application "Metrilo", user scope.
// On Windows the registry key HKEY_CURRENT_USER\Software\Brellix\Metrilo, elsewhere the INI
// file <configuration folder>/Brellix/Metrilo.ini. Each value is a number, 1 or 0 as
// written; on reading any non-zero number is true.
//
// An INI file holds only texts, so a stored text counts as a number when it is a whole
// number (optional sign, decimal digits, blanks around it) in the range of a signed or
// unsigned 32-bit number, -2147483648 to 4294967295. Any other text, and every value
// QSettings reads as something else (a list "1,2", "@ByteArray(...)"), is of the wrong
// type. In the registry a text is always of the wrong type.
//
// Writing reads the file afresh and changes only what the store owns: the five options in
// "[General]", the metronome's texts it is given in "[Metronome]" and the Tempo tools' names it
// is given in "[TempoTools]". Every other line stays as it was, byte for byte: comments, other
// sections, names that a later version writes, and the owned sections' names this version does
// not know. The whole new content is one write, and that write never leaves a cut or empty
// file: the new content is written to "Metrilo.ini.tmp" beside the old file, flushed to the
// disk, and only then renamed over it, every step checked. When any step fails (a full disk, a
// closed folder), the old file stays as it was and the write throws. A link to a settings file
// is read and written through (the new file replaces the link's target).
//
// A file that is not Metrilo's settings is never written over: one with a line that is not
// blank, a comment, a "[section]" or a "name=value" line, one larger than 64 KiB, one whose
// names are all foreign (not one option, no "[Metronome]" name, no Tempo tools name: another
// program's file), and anything at the file's place that is not a plain file or a link to one
// (a pipe, a device, a folder, a dangling link). Such a place is not even opened for reading:
// it reads as an empty store, without a message, so a pipe cannot block the start. Writing
// moves the unreadable entry aside first (a link is moved itself, its target is left alone) to
// "Metrilo.ini.unreadable", or "Metrilo.ini.unreadable.1", ".2"... when that exists, by a hard
// link made once the new file is ready, so the old one is never without a name; the new file
// then takes its place. movedAsideTo() tells where the old one went, only once the new file is
// in place.
class SettingsStore
{
public:
    // The user's store.
    SettingsStore();
    // An INI file at `iniFile` (tests).
    explicit SettingsStore(const QString &iniFile);

    // The name a value is stored under: "StayOnTop", "Reverse", "BeatCountAssign",
    // "ClickOnFlash", "AccentFirstBeat".
    static QString valueName(StoredOption option);

    // The store's content, read in one go: the file is opened once, and the read functions
    // below take what it gave, so one reading at start serves them all. A place that is not a
    // plain file is not opened and reads as empty, as does a store that cannot be read.
    SettingsContent read() const { return read(nullptr); }
    // The same; when the file is there but is not read as settings (and so is moved aside at
    // the next write), `problem` gets why, as a sentence naming the file: "The settings file
    // /home/u/.config/Brellix/Metrilo.ini is larger than 64 KB". Else it is emptied.
    SettingsContent read(QString *problem) const;

    // Reads the values in the order StayOnTop, Reverse, BeatCountAssign, ClickOnFlash,
    // AccentFirstBeat and calls `apply` for each that exists. A value that cannot be read
    // throws SettingsError and ends the reading there: the values before it have been
    // applied, it and the ones after it have not.
    //   - a whole number that does not fit 32 bits: "Konnte Daten für '<name>' nicht holen"
    //   - anything that is not a whole number: "Ungültiger Datentyp für '<name>'"
    static void readOptions(const SettingsContent &content,
        const std::function<void(StoredOption option, bool value)> &apply);
    void readOptions(const std::function<void(StoredOption option, bool value)> &apply) const
    {
        readOptions(read(), apply);
    }

    // Writes all values, in the order of StoredOption, as 1 or 0, together with the texts and
    // places set below, in one go. A refused write throws SettingsError
    // "Konnte Daten für 'StayOnTop' nicht setzen" (the first value names the failure) and
    // leaves the old store as it was.
    void writeOptions(const OptionValues &values);

    // The "Tempo tools" window's place and choices, kept in the section "TempoTools" of the
    // same store under the names tempoToolsKeys() gives; anything else there is not read.
    static QStringList tempoToolsKeys();
    static QVariantMap readTempoTools(const SettingsContent &content);
    QVariantMap readTempoTools() const { return readTempoTools(read()); }
    // Values that the next writeOptions writes in the same go (the names tempoToolsKeys() does
    // not give are dropped). Without them the section stays as the file has it.
    void setTempoTools(const QVariantMap &values) { m_tempoTools = values; }

    // The metronome's settings beside the options: texts under the group "Metronome" (in the
    // INI file the section [Metronome]), by name. Names the program does not know are kept in
    // the file as they are. A store that does not read as settings gives none.
    static QMap<QString, QString> readMetronomeTexts(const SettingsContent &content);
    QMap<QString, QString> readMetronomeTexts() const { return readMetronomeTexts(read()); }
    // Texts that the next writeOptions writes in the same go as the options.
    void setMetronomeTexts(const QList<QPair<QString, QString>> &texts)
    {
        m_metronomeTexts = texts;
    }

    // Where the last writeOptions moved a file it could not read as settings; empty when it
    // moved nothing. movedAsideMessage() is the text that tells the user.
    QString movedAsideTo() const { return m_movedAsideTo; }
    QString movedAsideMessage() const;

    // Where the values are kept: the INI file's path, or the registry path on Windows.
    QString location() const;

    // How one stored value reads: the number, or why it cannot be read.
    enum class ValueKind { Number, TooLarge, WrongType };
    struct ReadValue
    {
        ValueKind kind = ValueKind::WrongType;
        bool value = false;
    };
    // `textIsNumber`: whether a text holding a whole number counts as a number (INI files).
    static ReadValue interpret(const QVariant &stored, bool textIsNumber);

private:
    // Gives `content` every value this store writes.
    void putOwnedValues(SettingsContent &content, const OptionValues &values) const;
    // Moves the file at `path` aside and writes a new one with `values` in its place.
    void replaceUnreadable(const QString &path, const OptionValues &values);

    QString m_iniFile; // empty: the user's store
    QList<QPair<QString, QString>> m_metronomeTexts;
    QVariantMap m_tempoTools;
    QString m_movedAsideTo;
};
