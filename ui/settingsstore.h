// SPDX-License-Identifier: MIT
#pragma once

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
// Writing never leaves a cut or empty file: the new content is written to "Metrilo.ini.tmp"
// beside the old file, flushed to the disk, and only then renamed over it, every step
// checked. When any step fails (a full disk, a closed folder), the old file stays as it was
// and the write throws. A link to a settings file is read and written through (the new file
// replaces the link's target).
//
// A file that cannot be read as settings is never written over: an INI file that QSettings
// cannot parse or that holds anything besides the option values, and anything at the file's
// place that is not a plain file or a link to one (a pipe, a device, a folder, a dangling
// link). Such a place is not even opened for reading: it reads as an empty store, without a
// message, so a pipe cannot block the start. Writing moves the unreadable entry aside first
// (a link is moved itself, its target is left alone) to "Metrilo.ini.unreadable", or
// "Metrilo.ini.unreadable.1", ".2"... when that exists, by a hard link made once the new file
// is ready, so the old one is never without a name; the new file then takes its place.
// movedAsideTo() tells where the old one went, only once the new file is in place.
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

    // Reads the values in the order StayOnTop, Reverse, BeatCountAssign, ClickOnFlash,
    // AccentFirstBeat and calls `apply` for each that exists. A value that cannot be read
    // throws SettingsError and ends the reading there: the values before it have been
    // applied, it and the ones after it have not.
    //   - a whole number that does not fit 32 bits: "Konnte Daten für '<name>' nicht holen"
    //   - anything that is not a whole number: "Ungültiger Datentyp für '<name>'"
    // A store that cannot be opened or read counts as empty.
    void readOptions(const std::function<void(StoredOption option, bool value)> &apply) const;

    // Writes all values, in the order of StoredOption, as 1 or 0. A refused write throws
    // SettingsError
    // "Konnte Daten für 'StayOnTop' nicht setzen" (the store writes the values in one
    // go, so the first value names the failure) and leaves the old store as it was.
    void writeOptions(const OptionValues &values);

    // The "Tempo tools" window's place and choices, kept in the section "TempoTools" of the
    // same store under the names tempoToolsKeys() gives; anything else there is not read.
    // A store that cannot be read gives an empty map.
    static QStringList tempoToolsKeys();
    QVariantMap readTempoTools() const;
    // Writes the known names of `values` (the others are dropped). Writes nothing into a file
    // that does not read as settings (writeOptions, which runs first, moves such a file aside);
    // a refused write throws SettingsError "Konnte Daten für 'TempoTools' nicht setzen".
    void writeTempoTools(const QVariantMap &values);

    // The metronome's settings beside the options: texts under the group "Metronome" (in the
    // INI file the section [Metronome]), by name. Names the program does not know are kept in
    // the file as they are. An unreadable store reads as empty.
    QMap<QString, QString> readMetronomeTexts() const;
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
    // Moves the file at `path` aside and writes a new one with `values` in its place.
    void replaceUnreadable(const QString &path, const OptionValues &values);

    QString m_iniFile; // empty: the user's store
    QList<QPair<QString, QString>> m_metronomeTexts;
    QString m_movedAsideTo;
};
