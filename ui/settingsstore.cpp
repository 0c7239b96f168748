// SPDX-License-Identifier: MIT
#include "ui/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::array kOptions { StoredOption::StayOnTop, StoredOption::Reverse,
    StoredOption::BeatCountAssign, StoredOption::ClickOnFlash, StoredOption::AccentFirstBeat };

// The groups of the metronome's settings and of the "Tempo tools" window's place and choices.
constexpr char kMetronomeGroup[] = "Metronome";
constexpr char kTempoToolsGroup[] = "TempoTools";

constexpr qint64 kMinValue = -2147483648LL; // the smallest signed 32-bit number
constexpr qint64 kMaxValue = 4294967295LL; // the largest unsigned 32-bit number

#ifdef Q_OS_WIN
constexpr QSettings::Format kFormat = QSettings::NativeFormat;
#else
constexpr QSettings::Format kFormat = QSettings::IniFormat;
#endif

// Tried in turn for the place of a file that cannot be read as settings.
constexpr int kMaxAsideNames = 1000;

#ifndef Q_OS_WIN
// The user's INI file, found without opening it: QSettings reads its files as soon as it is
// made, so it is made for a name that no file has, and the file name is built beside that.
// So QSettings::setPath() still chooses the folder.
QString userIniFile()
{
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral(".metrilo-path-probe"), QStringLiteral("probe"));
    const QString userFolder = QFileInfo(QFileInfo(probe.fileName()).path()).path();
    return userFolder + QStringLiteral("/Brellix/Metrilo.ini");
}
#endif

// The INI file behind the store; empty for the registry.
QString iniPath(const QString &iniFile)
{
#ifdef Q_OS_WIN
    return iniFile;
#else
    return iniFile.isEmpty() ? userIniFile() : iniFile;
#endif
}

std::unique_ptr<QSettings> openSettings(const QString &path)
{
    // Opened by its file name only: besides the user's file QSettings would also read the
    // organisation's file and the system-wide ones, none of which the program writes.
    std::unique_ptr<QSettings> settings = path.isEmpty()
        ? std::make_unique<QSettings>(
            kFormat, QSettings::UserScope, QStringLiteral("Brellix"), QStringLiteral("Metrilo"))
        : std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Never fall back to rewriting the file in place: a crash during such a write would
    // leave a cut file behind.
    settings->setAtomicSyncRequired(true);
    return settings;
}

// What lies at the INI file's place.
enum class Entry {
    Missing, // nothing (or a folder on the way is missing or not a folder)
    PlainFile, // a plain file, or a link (chain) that ends at one
    Other // a pipe, device, socket or folder, a dangling link, a link to any of those
};

Entry examine(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0)
        return Entry::Missing;
    if (S_ISLNK(status.st_mode) && ::stat(name.constData(), &status) != 0)
        return Entry::Other;
    return S_ISREG(status.st_mode) ? Entry::PlainFile : Entry::Other;
#else
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Entry::Missing;
    return info.isFile() ? Entry::PlainFile : Entry::Other;
#endif
}

// The most a settings file may hold: far above one short line per value.
constexpr qint64 kMaxSettingsBytes = 64 * 1024;

// The metronome's and the Tempo tools' groups.
const QString &metronomeGroup()
{
    static const QString group = QString::fromLatin1(kMetronomeGroup);
    return group;
}

const QString &tempoToolsGroup()
{
    static const QString group = QString::fromLatin1(kTempoToolsGroup);
    return group;
}

bool isOptionName(const QString &name)
{
    return std::any_of(kOptions.cbegin(), kOptions.cend(),
        [&name](StoredOption option) { return name == SettingsStore::valueName(option); });
}

// Whether the content reads as our settings: nothing but blank lines, comments, sections and
// "name=value" lines (QSettings itself passes over other lines, so notes would read as an
// empty store and then be rewritten by the first write), and either nothing at all or at least
// one name of ours: an option, any name of the metronome's section, a Tempo tools name. A file
// of foreign names alone is another program's (a link may lead there); our own file, of this
// version or a later one, always holds the options.
bool readsAsSettings(const SettingsContent &content)
{
    if (!content.isWellFormed())
        return false;
    const QList<QPair<QString, QString>> entries = content.entries();
    const QStringList tempoToolsKeys = SettingsStore::tempoToolsKeys();
    return entries.isEmpty()
        || std::any_of(entries.cbegin(), entries.cend(), [&](const QPair<QString, QString> &entry) {
               const auto &[group, name] = entry;
               return (group.isEmpty() && isOptionName(name)) || group == metronomeGroup()
                   || (group == tempoToolsGroup() && tempoToolsKeys.contains(name));
           });
}

// The plain file at `path` in one read; nullopt when it cannot be read or is larger than a
// settings file may be.
std::optional<QByteArray> readSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.read(kMaxSettingsBytes + 1);
    if (file.error() != QFileDevice::NoError || content.size() > kMaxSettingsBytes)
        return std::nullopt;
    return content;
}

#ifdef Q_OS_UNIX
// Retries a call that a signal interrupted.
template <typename Call>
auto retried(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Makes the folder's entries (a new name, a rename) last through a power cut.
bool syncFolder(const QByteArray &folder)
{
    const int fd
        = retried([&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// Writes `content` to the new file `temporary` (which must not exist) and makes it last:
// every byte written, flushed to the disk, closed, each step checked. A full disk, a size
// limit or an I/O error on any of them fails the whole write.
bool writeDurably(const QByteArray &temporary, const QByteArray &content, mode_t mode)
{
    const int fd = retried([&] {
        return ::open(
            temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd < 0)
        return false;
    bool ok = true;
    for (qsizetype at = 0; ok && at < content.size();) {
        const ssize_t written = retried([&] {
            return ::write(fd, content.constData() + at, static_cast<size_t>(content.size() - at));
        });
        ok = written > 0;
        at += ok ? written : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // A close can report a delayed write error (network file systems): it counts too.
    ok = ::close(fd) == 0 && ok;
    return ok;
}
#endif

// The first free name of "<path>.unreadable", "<path>.unreadable.1"...; empty when none is.
QString freeAsideName(const QString &path)
{
    for (int n = 0; n < kMaxAsideNames; ++n) {
        QString aside = path + QStringLiteral(".unreadable");
        if (n > 0)
            aside += QLatin1Char('.') + QString::number(n);
#ifdef Q_OS_UNIX
        struct stat status = {};
        if (::lstat(QFile::encodeName(aside).constData(), &status) == 0)
            continue;
        if (errno != ENOENT)
            return {};
#else
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
#endif
        return aside;
    }
    return {};
}

// Replaces the file at `path` by one holding `content`, so that at every moment (a crash, a
// kill, a power cut) `path` holds either the whole old content or the whole new one:
//   1. the new content goes to "<path>.tmp" beside it, flushed to the disk;
//   2. when `aside` is given, the old entry (a link itself, never its target) gets that
//      second name by a hard link, so it is kept under both names for a moment;
//   3. the new file is renamed over `path`.
// Any failure removes what this made and leaves `path` as it was; false then.
bool replaceDurably(const QString &path, const QByteArray &content, const QString &aside)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".tmp";
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    // A leftover of an interrupted write is ours and stale.
    if (::unlink(temporary.constData()) != 0 && errno != ENOENT)
        return false;
    // The new file keeps the old one's permissions (a user who made it private keeps it so).
    mode_t mode = 0666; // less the umask
    struct stat old = {};
    const bool oldIsPlain = ::lstat(name.constData(), &old) == 0 && S_ISREG(old.st_mode);
    if (oldIsPlain)
        mode = old.st_mode & 07777;
    if (!writeDurably(temporary, content, mode)) {
        ::unlink(temporary.constData());
        return false;
    }
    if (oldIsPlain && ::fchmodat(AT_FDCWD, temporary.constData(), mode, 0) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    const QByteArray asideName = QFile::encodeName(aside);
    bool asideByLink = false;
    if (!aside.isEmpty()) {
        struct stat entry = {};
        const bool folderEntry = ::lstat(name.constData(), &entry) == 0 && S_ISDIR(entry.st_mode);
        // A folder cannot be linked; nor can anything on a file system without hard links.
        // Renamed instead, its content is still kept, under the other name alone.
        asideByLink = !folderEntry && ::link(name.constData(), asideName.constData()) == 0;
        if (!asideByLink && ::rename(name.constData(), asideName.constData()) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
        if (!syncFolder(folder)) {
            if (asideByLink)
                ::unlink(asideName.constData());
            else
                ::rename(asideName.constData(), name.constData());
            ::unlink(temporary.constData());
            return false;
        }
    }
    if (::rename(temporary.constData(), name.constData()) != 0) {
        if (asideByLink)
            ::unlink(asideName.constData());
        else if (!aside.isEmpty())
            ::rename(asideName.constData(), name.constData());
        ::unlink(temporary.constData());
        return false;
    }
    // The rename has happened; a folder that cannot be synced may lose it in a power cut, and
    // the old content would come back, which is still whole.
    return syncFolder(folder);
#else
    if (!aside.isEmpty() && !QFile::rename(path, aside))
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.commit();
#endif
}

SettingsError failure(const char *pattern, StoredOption option)
{
    return SettingsError(
        QString::fromUtf8(pattern).arg(SettingsStore::valueName(option)).toStdString());
}

SettingsStore::ReadValue numberValue(qint64 number)
{
    if (number < kMinValue || number > kMaxValue)
        return { SettingsStore::ValueKind::TooLarge, false };
    return { SettingsStore::ValueKind::Number, number != 0 };
}

} // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(const QString &iniFile)
    : m_iniFile(iniFile)
{
}

QString SettingsStore::valueName(StoredOption option)
{
    switch (option) {
    case StoredOption::StayOnTop:
        return QStringLiteral("StayOnTop");
    case StoredOption::Reverse:
        return QStringLiteral("Reverse");
    case StoredOption::BeatCountAssign:
        return QStringLiteral("BeatCountAssign");
    case StoredOption::ClickOnFlash:
        return QStringLiteral("ClickOnFlash");
    case StoredOption::AccentFirstBeat:
        return QStringLiteral("AccentFirstBeat");
    }
    return {};
}

SettingsStore::ReadValue SettingsStore::interpret(const QVariant &stored, bool textIsNumber)
{
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return numberValue(stored.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong number = stored.toULongLong();
        if (number > static_cast<qulonglong>(kMaxValue))
            return { ValueKind::TooLarge, false };
        return numberValue(static_cast<qint64>(number));
    }
    case QMetaType::QString: {
        if (!textIsNumber)
            return { ValueKind::WrongType, false };
        static const QRegularExpression wholeNumber(QStringLiteral(R"(^\s*([+-]?)(\d+)\s*$)"));
        const QRegularExpressionMatch match = wholeNumber.match(stored.toString());
        if (!match.hasMatch())
            return { ValueKind::WrongType, false };
        // Leading zeros say nothing about the size; more than ten digits never fit.
        QString digits = match.captured(2);
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        if (digits.size() > 10)
            return { ValueKind::TooLarge, false };
        qint64 number = digits.toLongLong();
        if (match.captured(1) == QLatin1String("-"))
            number = -number;
        return numberValue(number);
    }
    default:
        return { ValueKind::WrongType, false };
    }
}

SettingsContent SettingsStore::read(QString *problem) const
{
    if (problem)
        problem->clear();
    const QString path = iniPath(m_iniFile);
    if (path.isEmpty()) {
        // The registry: every value of the key, by group.
        const std::unique_ptr<QSettings> settings = openSettings(path);
        QMap<QPair<QString, QString>, QVariant> values;
        for (const QString &key : settings->allKeys()) {
            const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
            values.insert({ slash < 0 ? QString() : key.left(slash), key.mid(slash + 1) },
                settings->value(key));
        }
        return SettingsContent::fromValues(values);
    }
    const Entry entry = examine(path);
    const auto say = [&](const char *why) {
        if (problem)
            *problem = QStringLiteral("The settings file %1 %2")
                           .arg(QDir::toNativeSeparators(path), QString::fromLatin1(why));
    };
    // Read like a store that cannot be opened: nothing; the start says why.
    if (entry == Entry::Other) {
        say("is not a plain file (a pipe, a device, a folder or a dangling link)");
        return {};
    }
    if (entry != Entry::PlainFile)
        return {};
    const std::optional<QByteArray> bytes = readSettingsFile(path);
    if (!bytes) {
        say(QFileInfo(path).size() > kMaxSettingsBytes ? "is larger than 64 KB" : "cannot be read");
        return {};
    }
    SettingsContent content(*bytes);
    if (!readsAsSettings(content))
        say(content.isWellFormed() ? "holds none of Metrilo's settings"
                                   : "holds lines that are not settings");
    return content;
}

void SettingsStore::readOptions(const SettingsContent &content,
    const std::function<void(StoredOption option, bool value)> &apply)
{
    for (const StoredOption option : kOptions) {
        const QString name = valueName(option);
        if (!content.contains({}, name))
            continue;
        const ReadValue read = interpret(content.value({}, name), content.isIni());
        switch (read.kind) {
        case ValueKind::Number:
            apply(option, read.value);
            break;
        case ValueKind::TooLarge:
            throw failure("Konnte Daten für '%1' nicht holen", option);
        case ValueKind::WrongType:
            throw failure("Ungültiger Datentyp für '%1'", option);
        }
    }
}

void SettingsStore::putOwnedValues(SettingsContent &content, const OptionValues &values) const
{
    for (size_t i = 0; i < kOptions.size(); ++i)
        content.setValue({}, valueName(kOptions[i]), values[i] ? "1" : "0");
    for (const auto &[name, text] : m_metronomeTexts)
        content.setValue(metronomeGroup(), name, SettingsContent::iniText(text));
    for (const QString &key : tempoToolsKeys()) {
        if (m_tempoTools.contains(key))
            content.setValue(tempoToolsGroup(), key, SettingsContent::iniValue(m_tempoTools[key]));
    }
}

void SettingsStore::writeOptions(const OptionValues &values)
{
    m_movedAsideTo.clear();
    const QString path = iniPath(m_iniFile);
    if (path.isEmpty()) {
        // The registry writes each value on its own and has no file to lose.
        std::unique_ptr<QSettings> settings = openSettings(path);
        for (size_t i = 0; i < kOptions.size(); ++i)
            settings->setValue(valueName(kOptions[i]), values[i] ? 1 : 0);
        settings->beginGroup(metronomeGroup());
        for (const auto &[name, text] : m_metronomeTexts)
            settings->setValue(name, text);
        settings->endGroup();
        settings->beginGroup(tempoToolsGroup());
        for (const QString &key : tempoToolsKeys()) {
            if (m_tempoTools.contains(key))
                settings->setValue(key, m_tempoTools[key]);
        }
        settings->endGroup();
        settings->sync();
        if (settings->status() != QSettings::NoError)
            throw failure("Konnte Daten für '%1' nicht setzen", kOptions.front());
        return;
    }
    // Read afresh, as another copy of the program may have written since the start.
    const Entry entry = examine(path);
    SettingsContent content;
    if (entry == Entry::PlainFile) {
        const std::optional<QByteArray> bytes = readSettingsFile(path);
        if (bytes)
            content = SettingsContent(*bytes);
        // Notes or another program's file behind a link would be rewritten.
        if (!bytes || !readsAsSettings(content)) {
            replaceUnreadable(path, values);
            return;
        }
    } else if (entry == Entry::Other) {
        // A pipe or a dangling link cannot be written through.
        replaceUnreadable(path, values);
        return;
    }
    putOwnedValues(content, values);
    // A link to our settings file is written through: the new file replaces its target.
    const QString target = entry == Entry::PlainFile ? QFileInfo(path).canonicalFilePath() : path;
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).path())
        || !replaceDurably(target, content.toIni(), QString()))
        throw failure("Konnte Daten für '%1' nicht setzen", kOptions.front());
}

void SettingsStore::replaceUnreadable(const QString &path, const OptionValues &values)
{
    const QString aside = freeAsideName(path);
    SettingsContent fresh;
    putOwnedValues(fresh, values);
    // Only once the new file is in place has the old one moved: until then nothing is claimed.
    if (aside.isEmpty() || !replaceDurably(path, fresh.toIni(), aside))
        throw failure("Konnte Daten für '%1' nicht setzen", kOptions.front());
    m_movedAsideTo = aside;
}

QStringList SettingsStore::tempoToolsKeys()
{
    return { QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Follow"),
        QStringLiteral("Typed"), QStringLiteral("Rate"), QStringLiteral("Show"),
        QStringLiteral("AllKinds"), QStringLiteral("Shift"), QStringLiteral("SyncWithLink") };
}

QVariantMap SettingsStore::readTempoTools(const SettingsContent &content)
{
    QVariantMap values;
    for (const QString &key : tempoToolsKeys()) {
        if (content.contains(tempoToolsGroup(), key))
            values.insert(key, content.value(tempoToolsGroup(), key));
    }
    return values;
}

QMap<QString, QString> SettingsStore::readMetronomeTexts(const SettingsContent &content)
{
    QMap<QString, QString> texts;
    if (content.isIni() && !readsAsSettings(content))
        return texts;
    for (const QString &name : content.names(metronomeGroup())) {
        const QVariant value = content.value(metronomeGroup(), name);
        if (value.typeId() == QMetaType::QString)
            texts.insert(name, value.toString());
    }
    return texts;
}

QString SettingsStore::movedAsideMessage() const
{
    return QStringLiteral("The settings file %1 could not be read as settings. It was moved to "
                          "%2 and a new one was written")
        .arg(
            QDir::toNativeSeparators(iniPath(m_iniFile)), QDir::toNativeSeparators(m_movedAsideTo));
}

QString SettingsStore::location() const
{
    const QString path = iniPath(m_iniFile);
    return path.isEmpty() ? openSettings(path)->fileName() : path;
}
