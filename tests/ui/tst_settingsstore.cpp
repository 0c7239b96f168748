// SPDX-License-Identifier: MIT
#include "ui/settingsstore.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <memory>
#include <optional>
#include <vector>

namespace {

// The applied values as text, e.g. "StayOnTop=1 Reverse=0".
QString appliedText(const QString &iniFile, QString *error)
{
    // The list lives outside the try block, so values applied before a throw still count: for
    // StayOnTop=1 followed by Reverse=yes the result is "StayOnTop=1" and *error holds the
    // message. *error is written only on a throw, so a caller that uses the same string twice
    // clears it in between.
    QStringList applied;
    try {
        SettingsStore(iniFile).readOptions([&applied](StoredOption option, bool value) {
            applied << SettingsStore::valueName(option)
                    + (value ? QStringLiteral("=1") : QStringLiteral("=0"));
        });
    } catch (const SettingsError &e) {
        *error = QString::fromStdString(e.what());
    }
    return applied.join(QLatin1Char(' '));
}

// Gives empty bytes both for an empty file and for one that cannot be opened. Tests that must tell
// the two apart check for the file's existence or list the folder as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the old content but creates no folder, so callers make the parent folder first. A write
// that takes fewer bytes than given counts as a failure.
bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Limits the size of files this process may write, as a full disk would: root too is held
// to it. Restores the old limit when it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write call fails with an error instead, and the store gets to handle it. It
        // is ignored before the limit is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_old;
        // Only the soft limit goes down. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes up before the signal handler comes back. In the other order a write
        // between the two calls could still end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // To be checked before the write under test: when the limit could not be set, writes succeed
    // as usual and the test would show nothing.
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// Makes a folder refuse new files while its files stay writable: by its mode for a normal
// user, by the immutable flag for root (whom the mode does not stop). Undone when it goes.
class ClosedFolder
{
public:
    // The path must name an existing folder. A failure to close it is not reported here; the user
    // of the class asks refusesNewFiles() afterwards. The mode is changed first because an
    // immutable folder no longer accepts a chmod.
    explicit ClosedFolder(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0555);
        // Trying it out decides whether the mode was enough, so no guess from the user id is
        // needed.
        if (refusesNewFiles())
            return;
#ifdef __linux__
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // The folder's present flags are read first and one bit is added, so its other
                // attributes stay. m_immutable becomes true only when the flag was really set,
                // which tells the destructor whether there is something to undo.
                flags |= FS_IMMUTABLE_FL;
                m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ::close(fd);
        }
#endif
    }
    ~ClosedFolder()
    {
#ifdef __linux__
        // The immutable flag has to go before the chmod below, which the kernel refuses while it
        // is set. A folder left immutable could not be removed with the temporary folder either.
        if (m_immutable) {
            const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
#endif
        ::chmod(m_path.constData(), 0755);
    }
    // Finds out by creating a file, which covers the mode, the flag and root's rights alike.
    // O_EXCL makes sure that a probe which opens is a new file, and it is deleted at once so that
    // the folder looks as before.
    bool refusesNewFiles() const
    {
        const QByteArray probe = m_path + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }

private:
    QByteArray m_path;
    // True only when this object set the flag itself. A folder closed by its mode alone needs just
    // the chmod at the end.
    bool m_immutable = false;
};

} // namespace

// Runs the store against real files in a temporary folder. The tests share no state: init() gives
// each one, and each data row, its own empty folder, and what a test needs in it the test creates.
class tst_SettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void readAppliesValuesInOrder_data();
    void readAppliesValuesInOrder();
    void registryValuesAreJudgedByType_data();
    void registryValuesAreJudgedByType();

    void firstStartReadsNothingAndFirstWriteStoresAllFour();
    void valuesAreWrittenBackAsOneOrZero();
    void badValueIsRewrittenAsNumberAtNextWrite();
    void malformedFileIsMovedAsideAndReplacedByWrite();
    void unreadableEntryIsMovedAsideNeverItsTarget_data();
    void unreadableEntryIsMovedAsideNeverItsTarget();
    void movedAsideFileTakesTheNextFreeName();
    void linkToSettingsFileIsReadAndWrittenThrough();
    void writeIntoFolderThatIsAFileIsRefused();
    void refusedWriteKeepsOldFileWhole();
    void closedFolderIsNotWrittenInPlace();
    void fullFileSystemKeepsOldFile_data();
    void fullFileSystemKeepsOldFile();
    void killDuringWriteNeverLosesOldContent_data();
    void killDuringWriteNeverLosesOldContent();

    void writeKeepsWhatTheStoreDoesNotOwn_data();
    void writeKeepsWhatTheStoreDoesNotOwn();
    void valuesReadAsQSettingsReadsThem_data();
    void valuesReadAsQSettingsReadsThem();
    void textsComeBackAsWritten_data();
    void textsComeBackAsWritten();
    void oneReadingServesEveryReader();

    void userStoreIsBrellixMetrilo();

private:
    // Replacing the pointer deletes the previous test's folder with all its content, so nothing a
    // test leaves behind reaches the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The settings file's path inside m_dir, set by init(). The path alone says nothing about
    // whether the file exists.
    QString m_ini;
};

// Qt Test calls this before each test function and each data row. The subfolder in m_ini is only
// named, not created: the first-start test needs it missing, and another test puts a plain file in
// its place. The other tests create it themselves or leave that to the store's write.
void tst_SettingsStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("Brellix/Metrilo.ini"));
}

void tst_SettingsStore::readAppliesValuesInOrder_data()
{
    // "content" is the raw file, "applied" the list appliedText() builds and "error" the
    // exception's text, empty when nothing is thrown. A value has three outcomes: a whole number
    // in range becomes a bool, a number out of range gives one message, and anything else gives
    // another.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty file") << QByteArray() << ""
                                << "";
    QTest::newRow("StayOnTop 1") << QByteArray("[General]\nStayOnTop=1\n") << "StayOnTop=1"
                                 << "";
    // Any whole number in range other than 0 is true. appliedText() prints the bool and not the
    // stored number, so 2 comes out as 1.
    QTest::newRow("BeatCountAssign 2 is true")
        << QByteArray("[General]\nBeatCountAssign=2\n") << "BeatCountAssign=1"
        << "";
    QTest::newRow("zero is false") << QByteArray("[General]\nReverse=0\n") << "Reverse=0"
                                   << "";
    QTest::newRow("read in fixed order, whatever the file's") << QByteArray(
        "[General]\nClickOnFlash=1\nBeatCountAssign=0\nReverse=1\n"
        "StayOnTop=0\n") << "StayOnTop=0 Reverse=1 BeatCountAssign=0 ClickOnFlash=1"
                                                              << "";
    // The accepted range joins signed and unsigned 32-bit numbers, from -2147483648 to 4294967295.
    // The rows "too small" and "too large" further down stand one step outside it, at -2147483649
    // and 4294967296.
    QTest::newRow("largest unsigned 32-bit")
        << QByteArray("[General]\nStayOnTop=4294967295\n") << "StayOnTop=1"
        << "";
    QTest::newRow("smallest signed 32-bit")
        << QByteArray("[General]\nStayOnTop=-2147483648\n") << "StayOnTop=1"
        << "";
    // Twenty digits, twice as many as the largest accepted number has, but the value is 1: the
    // value counts, not the length of the text.
    QTest::newRow("leading zeros")
        << QByteArray("[General]\nStayOnTop=00000000000000000001\n") << "StayOnTop=1"
        << "";
    QTest::newRow("quoted whole number is a number")
        << QByteArray("[General]\nReverse=\"1\"\n") << "Reverse=1"
        << "";

    // A name without "=" is passed over and the reading goes on to Reverse. "BeatCountAssign=" in
    // a later row is different: it has a value, the empty text, and that is refused as a wrong
    // type.
    QTest::newRow("line without a value counts as missing")
        << QByteArray("[General]\nStayOnTop\nReverse=1\n") << "Reverse=1"
        << "";
    // The first bad value in the fixed order ends the reading. StayOnTop was applied before it and
    // stays applied, while BeatCountAssign and ClickOnFlash are not applied although their values
    // are good.
    QTest::newRow("text stops at Reverse") << QByteArray(
        "[General]\nStayOnTop=1\nReverse=yes\nBeatCountAssign=1\n"
        "ClickOnFlash=1\n") << "StayOnTop=1"
                                           << "Ungültiger Datentyp für 'Reverse'";
    QTest::newRow("number with letters") << QByteArray("[General]\nReverse=1a\n") << ""
                                         << "Ungültiger Datentyp für 'Reverse'";
    QTest::newRow("decimal") << QByteArray("[General]\nClickOnFlash=1.0\n") << ""
                             << "Ungültiger Datentyp für 'ClickOnFlash'";
    QTest::newRow("empty text") << QByteArray("[General]\nBeatCountAssign=\n") << ""
                                << "Ungültiger Datentyp für 'BeatCountAssign'";
    // A bare comma makes the value a list in the INI format, so it is a wrong type even though
    // each part is a number.
    QTest::newRow("list") << QByteArray("[General]\nStayOnTop=1,2\n") << ""
                          << "Ungültiger Datentyp für 'StayOnTop'";
    QTest::newRow("bytes") << QByteArray("[General]\nStayOnTop=@ByteArray(\\x1)\n") << ""
                           << "Ungültiger Datentyp für 'StayOnTop'";

    QTest::newRow("too large stops at Reverse")
        << QByteArray("[General]\nStayOnTop=1\nReverse=4294967296\nClickOnFlash=1\n")
        << "StayOnTop=1"
        << "Konnte Daten für 'Reverse' nicht holen";
    QTest::newRow("too small") << QByteArray("[General]\nClickOnFlash=-2147483649\n") << ""
                               << "Konnte Daten für 'ClickOnFlash' nicht holen";
    // Thirty digits fit no 64-bit integer either. The value must still be recognised as a number
    // that is too large and not fall back to being a text.
    QTest::newRow("far too large")
        << QByteArray("[General]\nBeatCountAssign=123456789012345678901234567890\n") << ""
        << "Konnte Daten für 'BeatCountAssign' nicht holen";
}

void tst_SettingsStore::readAppliesValuesInOrder()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, applied);
    QFETCH(QString, error);
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    QVERIFY(writeAll(m_ini, content));

    QString thrown;
    // `thrown` stays null when nothing is thrown. QString treats null and empty as equal, so it
    // matches the rows whose error is "".
    QCOMPARE(appliedText(m_ini, &thrown), applied);
    QCOMPARE(thrown, error);
    QCOMPARE(readAll(m_ini), content); // reading changes nothing
}

void tst_SettingsStore::registryValuesAreJudgedByType_data()
{
    QTest::addColumn<QVariant>("stored");
    // The enum travels as int, which Qt Test can print when a comparison fails.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("value");
    using K = SettingsStore::ValueKind;
    QTest::newRow("dword 1") << QVariant(1) << int(K::Number) << true;
    QTest::newRow("dword 0") << QVariant(0) << int(K::Number) << false;
    QTest::newRow("dword 0xFFFFFFFF read as -1") << QVariant(-1) << int(K::Number) << true;
    // 1 << 32 is 4294967296, the first value above unsigned 32 bits. The shift is done in qint64
    // because a 32-bit int cannot hold the result.
    QTest::newRow("qword beyond 32 bits") << QVariant(qint64(1) << 32) << int(K::TooLarge) << false;
    // A text stays a text here, even when it reads as a number. In a file, Reverse="1" is
    // accepted, since quotes there do not mark a type.
    QTest::newRow("text \"1\"") << QVariant(QStringLiteral("1")) << int(K::WrongType) << false;
    QTest::newRow("binary") << QVariant(QByteArray("\x01", 1)) << int(K::WrongType) << false;
}

void tst_SettingsStore::registryValuesAreJudgedByType()
{
    QFETCH(QVariant, stored);
    QFETCH(int, kind);
    QFETCH(bool, value);
    // With false as the second argument the type of the stored variant decides. The value is
    // checked for the refused kinds too: it is false for both TooLarge and WrongType.
    const SettingsStore::ReadValue read = SettingsStore::interpret(stored, false);
    QCOMPARE(int(read.kind), kind);
    QCOMPARE(read.value, value);
}

void tst_SettingsStore::firstStartReadsNothingAndFirstWriteStoresAllFour()
{
    // Neither the file nor its folder exists yet. Reading applies nothing and reports nothing, and
    // the write below has to create both.
    QString error;
    QCOMPARE(appliedText(m_ini, &error), QString());
    QCOMPARE(error, QString());

    // The values stand in the fixed reading order: StayOnTop, Reverse, BeatCountAssign,
    // ClickOnFlash, AccentFirstBeat. The tests that write a mixed pattern would notice two of them
    // being swapped.
    SettingsStore(m_ini).writeOptions({ true, false, true, false, false });
    QVERIFY(QFile::exists(m_ini));
    QSettings raw(m_ini, QSettings::IniFormat);
    // The accent option, not given, is written as off.
    QCOMPARE(raw.allKeys().size(), 5);
    // The stored text itself is compared, so "true" would fail although it means the same.
    QCOMPARE(raw.value(QStringLiteral("StayOnTop")).toString(), QStringLiteral("1"));
    QCOMPARE(raw.value(QStringLiteral("Reverse")).toString(), QStringLiteral("0"));
    QCOMPARE(raw.value(QStringLiteral("BeatCountAssign")).toString(), QStringLiteral("1"));
    QCOMPARE(raw.value(QStringLiteral("ClickOnFlash")).toString(), QStringLiteral("0"));
    QCOMPARE(raw.value(QStringLiteral("AccentFirstBeat")).toString(), QStringLiteral("0"));
    QCOMPARE(appliedText(m_ini, &error),
        QStringLiteral("StayOnTop=1 Reverse=0 BeatCountAssign=1 ClickOnFlash=0 AccentFirstBeat=0"));
}

void tst_SettingsStore::valuesAreWrittenBackAsOneOrZero()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    // Reading turns 2 and -7 into true, and writing turns true into 1, so the original numbers are
    // gone after one round. Reverse and ClickOnFlash, missing in this file, are added as 0.
    QVERIFY(writeAll(m_ini, "[General]\nBeatCountAssign=2\nStayOnTop=-7\n"));
    bool stayOnTop = false;
    bool beatCountAssign = false;
    SettingsStore(m_ini).readOptions([&](StoredOption option, bool value) {
        if (option == StoredOption::StayOnTop)
            stayOnTop = value;
        if (option == StoredOption::BeatCountAssign)
            beatCountAssign = value;
    });
    SettingsStore(m_ini).writeOptions({ stayOnTop, false, beatCountAssign, false, false });
    const QByteArray written = readAll(m_ini);
    // The line end belongs to the pattern: without it "=1" would also match a value such as 12.
    QVERIFY2(written.contains("BeatCountAssign=1\n"), written.constData());
    QVERIFY2(written.contains("StayOnTop=1\n"), written.constData());
    QVERIFY2(written.contains("Reverse=0\n"), written.constData());
    QVERIFY2(written.contains("ClickOnFlash=0\n"), written.constData());
}

void tst_SettingsStore::badValueIsRewrittenAsNumberAtNextWrite()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    // Two values are bad, but only Reverse is reported because the reading stops there. The write
    // then replaces both, and the second reading gets through to the end.
    QVERIFY(writeAll(m_ini, "[General]\nStayOnTop=1\nReverse=yes\nClickOnFlash=4294967296\n"));
    QString error;
    QCOMPARE(appliedText(m_ini, &error), QStringLiteral("StayOnTop=1"));
    QCOMPARE(error, QStringLiteral("Ungültiger Datentyp für 'Reverse'"));

    SettingsStore(m_ini).writeOptions({ true, false, false, false, false });
    // appliedText() leaves the string alone when nothing is thrown, so the first message would
    // still be in it at the last check.
    error.clear();
    QCOMPARE(appliedText(m_ini, &error),
        QStringLiteral("StayOnTop=1 Reverse=0 BeatCountAssign=0 ClickOnFlash=0 AccentFirstBeat=0"));
    QCOMPARE(error, QString());
}

void tst_SettingsStore::malformedFileIsMovedAsideAndReplacedByWrite()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    // The section header is never closed and bytes follow that are not text, so the file as a
    // whole cannot be taken as settings. A single bad value does not lead to this; it is just
    // overwritten.
    const QByteArray malformed("[General\n\xff\xfe\x01 junk\nStayOnTop\n");
    QVERIFY(writeAll(m_ini, malformed));
    // The same object is kept for the checks below: where the old file went is known to the store
    // that did the write, and a new store on the same path reports nothing.
    SettingsStore store(m_ini);
    store.writeOptions({ false, true, false, true, false });
    QString error;
    QCOMPARE(appliedText(m_ini, &error),
        QStringLiteral("StayOnTop=0 Reverse=1 BeatCountAssign=0 ClickOnFlash=1 AccentFirstBeat=0"));
    QCOMPARE(error, QString());
    // The old file is kept whole under another name, and the user is told where.
    const QString aside = m_ini + QStringLiteral(".unreadable");
    QCOMPARE(store.movedAsideTo(), aside);
    QCOMPARE(readAll(aside), malformed);
    QCOMPARE(store.movedAsideMessage(),
        QStringLiteral("The settings file %1 could not be read as settings. It was moved to %2 "
                       "and a new one was written")
            .arg(QDir::toNativeSeparators(m_ini), QDir::toNativeSeparators(aside)));

    // The next write finds a readable file and moves nothing.
    SettingsStore next(m_ini);
    next.writeOptions({ true, true, false, true, false });
    QCOMPARE(next.movedAsideTo(), QString());
    QCOMPARE(readAll(aside), malformed);
}

void tst_SettingsStore::unreadableEntryIsMovedAsideNeverItsTarget_data()
{
    // The row holds only a tag. The entry itself is made in the test, because the rows are built
    // before init() creates the folder they would have to lie in.
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a text file") << "text";
    QTest::newRow("link to another program's settings") << "foreign";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("pipe") << "fifo";
    QTest::newRow("link to a pipe") << "link-fifo";
    QTest::newRow("link to a device") << "device";
    QTest::newRow("folder") << "folder";
}

// Whatever lies at the file's place and cannot be read as settings is renamed itself,
// a link's target is never written, and a plain new file takes the place. Reading it first
// neither blocks (a pipe without a writer) nor says anything.
void tst_SettingsStore::unreadableEntryIsMovedAsideNeverItsTarget()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    const QString target = m_dir->filePath(QStringLiteral("notes.txt"));
    QByteArray notes("Shopping list\nstrings, picks\nroot:x:0:0:root:/root:/bin/bash\n");
    const QByteArray ini = QFile::encodeName(m_ini);
    QString linkTarget;
    if (kind == QLatin1String("text") || kind == QLatin1String("foreign")) {
        // Well-formed INI text this time, but with a section and names that are not the store's.
        // Being readable as INI is not enough for a file to be rewritten; it is moved aside like
        // the plain text.
        if (kind == QLatin1String("foreign"))
            notes = "[Desktop Entry]\nName=Editor\nExec=editor %f\n";
        QVERIFY(writeAll(target, notes));
        linkTarget = target;
    } else if (kind == QLatin1String("dangling")) {
        // The folder "gone" is never created, so the link leads nowhere.
        linkTarget = m_dir->filePath(QStringLiteral("gone/Metrilo.ini"));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(ini.constData(), 0600), 0);
    } else if (kind == QLatin1String("link-fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        linkTarget = target;
    } else if (kind == QLatin1String("device")) {
        linkTarget = QStringLiteral("/dev/null");
    } else {
        QVERIFY(QDir().mkpath(m_ini));
    }
    // Only the link rows set linkTarget. For "fifo" and "folder" the entry already stands at m_ini
    // itself, and a link could not be created over it.
    if (!linkTarget.isEmpty())
        QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(), ini.constData()), 0);

    QString error;
    QCOMPARE(appliedText(m_ini, &error), QString());
    QCOMPARE(error, QString());

    SettingsStore store(m_ini);
    store.writeOptions({ true, false, false, true, false });
    const QString aside = m_ini + QStringLiteral(".unreadable");
    QCOMPARE(store.movedAsideTo(), aside);
    if (!linkTarget.isEmpty()) {
        // The renamed entry is still a link to the same target, which shows that the link was
        // moved and not a copy of what it points to.
        QCOMPARE(QFileInfo(aside).symLinkTarget(), QFileInfo(linkTarget).absoluteFilePath());
    }
    if (kind == QLatin1String("text") || kind == QLatin1String("foreign"))
        QCOMPARE(readAll(target), notes);
    // Writing through the dangling link would have been another way to store the values. The
    // target must not have come into being.
    if (kind == QLatin1String("dangling"))
        QVERIFY(!QFileInfo::exists(linkTarget));
    const QFileInfo fresh(m_ini);
    // isFile() follows links and is true for a link to a file as well, so the second condition is
    // needed to prove that a plain file stands here.
    QVERIFY(fresh.isFile() && !fresh.isSymLink());
    QCOMPARE(appliedText(m_ini, &error),
        QStringLiteral("StayOnTop=1 Reverse=0 BeatCountAssign=0 ClickOnFlash=1 AccentFirstBeat=0"));
}

void tst_SettingsStore::movedAsideFileTakesTheNextFreeName()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    // Both names the store would try first are taken. Files kept on earlier occasions are not
    // overwritten, so the count goes on: ".unreadable", ".unreadable.1", then ".unreadable.2".
    QVERIFY(writeAll(m_ini + QStringLiteral(".unreadable"), "first"));
    QVERIFY(writeAll(m_ini + QStringLiteral(".unreadable.1"), "second"));
    QVERIFY(writeAll(m_ini, "not [ settings\n"));
    SettingsStore store(m_ini);
    store.writeOptions({ false, false, false, false, false });
    QCOMPARE(store.movedAsideTo(), m_ini + QStringLiteral(".unreadable.2"));
    QCOMPARE(readAll(m_ini + QStringLiteral(".unreadable")), QByteArray("first"));
    QCOMPARE(readAll(m_ini + QStringLiteral(".unreadable.1")), QByteArray("second"));
    QCOMPARE(readAll(m_ini + QStringLiteral(".unreadable.2")), QByteArray("not [ settings\n"));
}

// People keep their configuration in a folder of linked files: such a link keeps working.
void tst_SettingsStore::linkToSettingsFileIsReadAndWrittenThrough()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    // The target lies in another folder than the link, so a new file written next to the link and
    // one written next to the target are different cases.
    const QString target = m_dir->filePath(QStringLiteral("dotfiles/metrilo.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(writeAll(target, "[General]\nStayOnTop=1\nClickOnFlash=1\n"));
    QCOMPARE(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_ini).constData()), 0);

    QString error;
    QCOMPARE(appliedText(m_ini, &error), QStringLiteral("StayOnTop=1 ClickOnFlash=1"));
    SettingsStore store(m_ini);
    store.writeOptions({ false, true, true, false, false });
    QCOMPARE(store.movedAsideTo(), QString());
    // Renaming a new file onto m_ini would replace the link by a plain file and leave the target
    // with the old values. The link must survive, and the new values must be found by reading the
    // target directly.
    QVERIFY(QFileInfo(m_ini).isSymLink());
    QCOMPARE(QFileInfo(m_ini).symLinkTarget(), target);
    QCOMPARE(appliedText(target, &error),
        QStringLiteral("StayOnTop=0 Reverse=1 BeatCountAssign=1 ClickOnFlash=0 AccentFirstBeat=0"));
    QVERIFY(!QFileInfo::exists(m_ini + QStringLiteral(".unreadable")));
}

void tst_SettingsStore::writeIntoFolderThatIsAFileIsRefused()
{
    const QString blocker = m_dir->filePath(QStringLiteral("Brellix"));
    // A plain file takes the place of the settings folder, so the folder cannot be created and the
    // write has nowhere to go.
    QVERIFY(writeAll(blocker, "not a folder"));
    // The optional keeps "nothing was thrown" apart from "thrown with an empty text".
    std::optional<QString> thrown;
    try {
        SettingsStore(m_ini).writeOptions({ true, true, true, true, false });
    } catch (const SettingsError &e) {
        thrown = QString::fromStdString(e.what());
    }
    // The message names StayOnTop, the first option, although the whole write failed. The values
    // go out in one go, and the other refused writes in this file are reported with the same text.
    QCOMPARE(thrown,
        std::optional<QString>(QStringLiteral("Konnte Daten für 'StayOnTop' nicht setzen")));
    QCOMPARE(readAll(blocker), QByteArray("not a folder"));

    // Reading such a store finds nothing and says nothing.
    QString error;
    QCOMPARE(appliedText(m_ini, &error), QString());
    QCOMPARE(error, QString());
}

void tst_SettingsStore::refusedWriteKeepsOldFileWhole()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    const QByteArray old("[General]\nBeatCountAssign=1\nClickOnFlash=1\nReverse=1\nStayOnTop=1\n");
    QVERIFY(writeAll(m_ini, old));

    // The inner block below ends the size limit before the results are checked, and the write at
    // the end of the test needs it gone as well.
    std::optional<QString> thrown;
    {
        // Every file write of more than 8 bytes fails, as on a full disk.
        FileSizeLimit limit(8);
        QVERIFY(limit.ok());
        try {
            SettingsStore(m_ini).writeOptions({ false, false, false, false, false });
        } catch (const SettingsError &e) {
            thrown = QString::fromStdString(e.what());
        }
    }
    QCOMPARE(thrown,
        std::optional<QString>(QStringLiteral("Konnte Daten für 'StayOnTop' nicht setzen")));
    QCOMPARE(readAll(m_ini), old);
    // Hidden files are listed too, so a temporary file left behind by the refused write would show
    // up here.
    QCOMPARE(QDir(QFileInfo(m_ini).path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Metrilo.ini") });

    // With room again the same write goes through.
    SettingsStore(m_ini).writeOptions({ false, false, false, false, false });
    QString error;
    QCOMPARE(appliedText(m_ini, &error),
        QStringLiteral("StayOnTop=0 Reverse=0 BeatCountAssign=0 ClickOnFlash=0 AccentFirstBeat=0"));
}

void tst_SettingsStore::closedFolderIsNotWrittenInPlace()
{
    const QString folder = QFileInfo(m_ini).path();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray old("[General]\nBeatCountAssign=1\nClickOnFlash=1\nReverse=1\nStayOnTop=1\n");
    QVERIFY(writeAll(m_ini, old));

    std::optional<QString> thrown;
    {
        ClosedFolder closed(folder);
        // Happens for a user whom the mode does not stop, on a file system without the immutable
        // flag. QSKIP returns from the function, and the destructor of `closed` still puts the
        // folder's mode back.
        if (!closed.refusesNewFiles())
            QSKIP("this system offers no way to close a folder to this user");
        try {
            SettingsStore(m_ini).writeOptions({ false, false, false, false, false });
        } catch (const SettingsError &e) {
            thrown = QString::fromStdString(e.what());
        }
    }
    // Writing the file itself would have been allowed, but only a whole new file may
    // replace it. (Qt falls back to writing in place only when the folder refuses with
    // "permission denied", the normal user's case; the immutable folder of root refuses
    // differently, so there this checks the outcome only.)
    QCOMPARE(thrown,
        std::optional<QString>(QStringLiteral("Konnte Daten für 'StayOnTop' nicht setzen")));
    QCOMPARE(readAll(m_ini), old);
}

namespace {

// No section and none of the store's option names, so the store takes it for somebody else's file
// and moves it aside before it writes. The kill test compares with this constant to pick its
// stricter checks.
const QByteArray kForeignFile("# another program's notes\nvolume = 11\n");
// Only two of the five options are present, so a write always adds lines. The kill test depends on
// the new content being different from the old.
const QByteArray kOwnFile("[General]\nStayOnTop=0\nReverse=1\n");
// Ours, as a later version and the user's own hand leave it: a comment, a name and a section
// this version does not know, and the Tempo tools' section.
const QByteArray kLaterFile("; kept by hand\n[General]\nStayOnTop=0\nReverse=1\nWindowScale=2\n\n"
                            "[TempoTools]\nLeft=10\nTyped=\"133,5\"\n\n[Grid]\nSnap=1/16\n");

} // namespace

void tst_SettingsStore::fullFileSystemKeepsOldFile_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::newRow("another program's file, to be moved aside") << kForeignFile;
    QTest::newRow("our own settings, to be rewritten") << kOwnFile;
    QTest::newRow("our settings with sections of a later version") << kLaterFile;
    // Empty bytes stand for a missing file: the script copies "old" only when it has a size above
    // zero.
    QTest::newRow("no file yet") << QByteArray();
}

// The configuration folder on a file system that is full: a tiny tmpfs of its own, mounted in a
// private mount namespace so that nothing else sees it. Every step of the write is refused
// somewhere; the old file must come out as it went in, and no success is claimed.
void tst_SettingsStore::fullFileSystemKeepsOldFile()
{
    QFETCH(QByteArray, old);
    const QString mountPoint = m_dir->filePath(QStringLiteral("full"));
    const QString results = m_dir->filePath(QStringLiteral("results"));
    QVERIFY(QDir().mkpath(mountPoint));
    QVERIFY(QDir().mkpath(results));
    // The tmpfs is visible only inside the shell's own mount namespace. Everything that goes in or
    // comes out passes through the results folder, which lies outside it.
    QVERIFY(writeAll(results + QStringLiteral("/old"), old));
    // $1 is the mount point, $2 the program that does the write and $3 the results folder. The
    // settings file is copied in before the fillers, as there would be no room for it afterwards.
    // Exit code 97 means that the mount was refused, which lets the test be skipped instead of
    // failing.
    const QString script = QStringLiteral(R"(
        mount -t tmpfs -o size=64k metrilo-full "$1" || exit 97
        mkdir "$1/Brellix"
        if [ -s "$3/old" ]; then cp "$3/old" "$1/Brellix/Metrilo.ini"; fi
        dd if=/dev/zero of="$1/filler" bs=1024 2>/dev/null
        # What a small file could still take: the last blocks go too.
        i=0; while [ $i -lt 64 ] && echo x > "$1/filler.$i" 2>/dev/null; do i=$((i+1)); done
        "$2" "$1/Brellix/Metrilo.ini" > "$3/out" 2> "$3/err"; echo $? > "$3/status"
        ls -A "$1/Brellix" > "$3/listing"
        if [ -e "$1/Brellix/Metrilo.ini" ]; then cp "$1/Brellix/Metrilo.ini" "$3/after"; fi
        exit 0
    )");
    QProcess shell;
    // Private propagation keeps the mount from spreading to the rest of the system. The "sh" after
    // the script becomes $0, so mountPoint arrives as $1.
    shell.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), mountPoint,
            QStringLiteral(METRILO_SETTINGS_WRITER), results });
    if (!shell.waitForStarted())
        QSKIP("the unshare program is missing, so no private full file system can be made");
    QVERIFY(shell.waitForFinished(60000));
    // The script itself ends with 97 or 0, so a 1 comes from unshare, which may not create a
    // namespace for this user.
    if (shell.exitCode() == 97 || shell.exitCode() == 1)
        QSKIP(qPrintable(QStringLiteral("a private tmpfs cannot be mounted here: ")
            + QString::fromLocal8Bit(shell.readAllStandardError()).trimmed()));
    QCOMPARE(shell.exitCode(), 0);

    // The writer's own exit code, taken from the file because the script ends with 0 whatever the
    // writer returned.
    QCOMPARE(readAll(results + QStringLiteral("/status")).trimmed(), QByteArray("1"));
    QCOMPARE(readAll(results + QStringLiteral("/err")).trimmed(),
        QStringLiteral("Konnte Daten für 'StayOnTop' nicht setzen").toUtf8());
    // Neither "moved to ... and a new one was written" nor anything else.
    QCOMPARE(readAll(results + QStringLiteral("/out")), QByteArray("ready\n"));
    // For "no file yet" the script makes no "after" file, and readAll() then gives empty bytes,
    // equal to `old`. The listing below makes the difference between a missing file and an empty
    // one.
    QCOMPARE(readAll(results + QStringLiteral("/after")), old);
    // ls -A also shows names that start with a dot, so a leftover temporary file would break this
    // check.
    const QByteArray expectedListing = old.isEmpty() ? QByteArray() : QByteArray("Metrilo.ini\n");
    QCOMPARE(readAll(results + QStringLiteral("/listing")), expectedListing);
}

void tst_SettingsStore::killDuringWriteNeverLosesOldContent_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::newRow("another program's file, moved aside") << kForeignFile;
    QTest::newRow("our own settings, rewritten") << kOwnFile;
    QTest::newRow("our settings with sections of a later version, rewritten") << kLaterFile;
}

// The close killed with SIGKILL at 200 random moments around the write: afterwards the old
// content is still there, whole, under the settings file's name or under the name it was moved
// aside to, and no file but the leftover ".tmp" holds anything else than the old or the new
// content.
void tst_SettingsStore::killDuringWriteNeverLosesOldContent()
{
    QFETCH(QByteArray, old);
    constexpr int kRuns = 200;
    const QString folder = QFileInfo(m_ini).path();
    QVERIFY(QDir().mkpath(folder));

    // Returns once the writer has printed its first output, "ready". Process start and loading are
    // then over, so the delay counted from here falls around the write itself.
    const auto runWriter = [&](QProcess &writer) {
        writer.start(QStringLiteral(METRILO_SETTINGS_WRITER), { m_ini });
        return writer.waitForStarted() && writer.waitForReadyRead(10000);
    };
    // The whole folder goes, with any ".tmp" and ".unreadable" file of the run before. An old copy
    // left there could pass for the content this run was meant to keep.
    const auto reset = [&] {
        QDir(folder).removeRecursively();
        return QDir().mkpath(folder) && writeAll(m_ini, old);
    };

    // Whole writes: the new content, and how long a write takes after "ready" (the median
    // of five, as the disk's flush time varies).
    QByteArray fresh;
    std::vector<qint64> durations;
    for (int i = 0; i < 5; ++i) {
        QVERIFY(reset());
        QProcess whole;
        QElapsedTimer clock;
        QVERIFY(runWriter(whole));
        clock.start();
        QVERIFY(whole.waitForFinished(10000));
        // Nanoseconds to microseconds, the unit usleep() takes: 2500000 becomes 2500.
        durations.push_back(clock.nsecsElapsed() / 1000);
        QCOMPARE(whole.exitCode(), 0);
        fresh = readAll(m_ini);
    }
    std::sort(durations.begin(), durations.end());
    // Index 2 of five sorted values is the median. The floor of 1000 keeps a usable spread of
    // delays on a very fast disk: a median of 400 still gives delays up to 1499 microseconds.
    const qint64 wholeMicroseconds = std::max<qint64>(durations[2], 1000);
    QVERIFY(!fresh.isEmpty());
    // If both were equal, the checks below could not tell a kept file from a rewritten one.
    QVERIFY(fresh != old);

    // The seed is drawn separately and printed, so that the same row of delays can be set up again
    // after a failure.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u, a whole write takes %lld us", seed, wholeMicroseconds);
    QRandomGenerator random(seed);
    int killedBeforeEnd = 0;
    for (int run = 0; run < kRuns; ++run) {
        QVERIFY(reset());
        QProcess writer;
        QVERIFY(runWriter(writer));
        // bounded(n) gives 0 to n-1. For a write of 2000 microseconds the delay is 0 to 2999, so
        // about a third of the kills come after the time a whole write usually takes and the rest
        // fall before or into it.
        QThread::usleep(random.bounded(static_cast<quint32>(wholeMicroseconds * 3 / 2)));
        // Never 0 while it runs (kill(0) would hit the whole process group).
        if (const qint64 pid = writer.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // The folder may be looked at only when the process is really gone; until then it could
        // still change files.
        QVERIFY(writer.waitForFinished(10000));
        // QProcess reports CrashExit for a process ended by a signal. A writer that was done
        // before the signal came exits normally and is not counted.
        if (writer.exitStatus() == QProcess::CrashExit)
            ++killedBeforeEnd;

        bool oldKept = false;
        QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            // The temporary file may be cut off at any byte when the kill hits, so its content
            // says nothing. Each other file must be whole.
            if (entry.endsWith(QLatin1String(".tmp")))
                continue;
            const QByteArray content = readAll(entry);
            // Percent encoding makes control bytes visible in the message. The path and the
            // content go into one arg() call, which fills both in a single pass, so a "%" from the
            // encoded text is not taken for a place marker.
            QVERIFY2(content == old || content == fresh,
                qPrintable(QStringLiteral("run %1: %2 holds %3")
                               .arg(run)
                               .arg(entry, QString::fromUtf8(content.toPercentEncoding()))));
            oldKept = oldKept || content == old;
        }
        // The settings file's name must exist after each kill, also when the old file is being
        // moved aside. The store may therefore leave no moment in which the old file is gone and
        // the new one not yet in place.
        QVERIFY2(QFileInfo::exists(m_ini), qPrintable(QStringLiteral("run %1").arg(run)));
        if (old != kForeignFile)
            continue; // our own values may be replaced by the new ones: that is the write
        // Another program's file is never overwritten: it is at its place or moved aside.
        QVERIFY2(oldKept, qPrintable(QStringLiteral("run %1 lost the old content").arg(run)));
        QVERIFY2(readAll(m_ini) == old || readAll(m_ini + QStringLiteral(".unreadable")) == old,
            qPrintable(QStringLiteral("run %1").arg(run)));
    }
    // Printed only, not checked: how many kills hit a running writer depends on the machine's
    // timing.
    qInfo("%d of %d runs were killed before they ended", killedBeforeEnd, kRuns);
}

namespace {

// The options that writeKeepsWhatTheStoreDoesNotOwn writes, as their lines.
const QByteArray kWrittenOptions(
    "StayOnTop=0\nReverse=1\nBeatCountAssign=0\nClickOnFlash=0\nAccentFirstBeat=0\n");

} // namespace

void tst_SettingsStore::writeKeepsWhatTheStoreDoesNotOwn_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QVariantMap>("tempoTools"); // the window's state, when it was opened
    QTest::addColumn<QByteArray>("expected");
    // An empty map means that setTempoTools() is not called at all, and the section must then stay
    // as it is.
    const QVariantMap notOpened;

    // "expected" is the whole file, compared byte for byte. With no file to start from, the
    // options come first and the metronome's section follows after a blank line.
    QTest::newRow("first write") << QByteArray() << notOpened
                                 << "[General]\n" + kWrittenOptions
            + "\n[Metronome]\nVolume=70\nSound=wood block\n";
    // Missing options are added directly after the last line of their own section. The blank line
    // and the comment below it stay with [Grid], and the new [Metronome] section goes to the end
    // of the file.
    QTest::newRow("unknown section, comments and blank lines")
        << QByteArray("# Metrilo\n[General]\nStayOnTop=1\n\n; a later version's\n[Grid]\n"
                      "Snap=1/16\nShow = true\n")
        << notOpened
        << "# Metrilo\n[General]\n" + kWrittenOptions
            + "\n; a later version's\n[Grid]\nSnap=1/16\nShow = true\n"
              "\n[Metronome]\nVolume=70\nSound=wood block\n";
    // Known values change where they stand and missing ones are added at the end of their section.
    // WindowScale therefore stays between StayOnTop and Reverse, and ComingLater between Volume
    // and Sound.
    QTest::newRow("unknown names in the owned sections")
        << QByteArray("[General]\nStayOnTop=1\nWindowScale=2\n\n[Metronome]\nVolume=40\n"
                      "ComingLater=keep me\n")
        << notOpened
        << QByteArray("[General]\nStayOnTop=0\nWindowScale=2\nReverse=1\nBeatCountAssign=0\n"
                      "ClickOnFlash=0\nAccentFirstBeat=0\n\n[Metronome]\nVolume=70\n"
                      "ComingLater=keep me\nSound=wood block\n");
    const QByteArray tempoTools("[TempoTools]\nLeft=10\nTop=20\nTyped=\"133,5\"\nZoom=3\n");
    QTest::newRow("Tempo tools kept when the window was not opened")
        << "[General]\nStayOnTop=1\n\n" + tempoTools << notOpened
        << "[General]\n" + kWrittenOptions + "\n" + tempoTools
            + "\n[Metronome]\nVolume=70\nSound=wood block\n";
    // Left and Typed are replaced in place, while Top and Zoom, not in the map, keep their values.
    // "Unknown" is not one of the store's names and is left out. Typed gets quotes because a bare
    // comma in 120,5 would make it a list.
    QTest::newRow("Tempo tools written in the same go")
        << "[General]\nStayOnTop=1\n\n" + tempoTools
        << QVariantMap { { QStringLiteral("Left"), 30 },
               { QStringLiteral("Typed"), QStringLiteral("120,5") },
               { QStringLiteral("Unknown"), 1 } }
        << "[General]\n" + kWrittenOptions
            + "\n[TempoTools]\nLeft=30\nTop=20\nTyped=\"120,5\"\nZoom=3\n"
              "\n[Metronome]\nVolume=70\nSound=wood block\n";
    // Only the value's own characters are exchanged: the blanks around "=", the comment and the
    // \r\n of the old lines stay. Added lines end in \n alone.
    QTest::newRow("spacing and a comment on a value's line")
        << QByteArray("[General]\nStayOnTop = 1 ; on top\r\nReverse=0\r\n") << notOpened
        << QByteArray("[General]\nStayOnTop = 0 ; on top\r\nReverse=1\r\nBeatCountAssign=0\n"
                      "ClickOnFlash=0\nAccentFirstBeat=0\n\n[Metronome]\nVolume=70\n"
                      "Sound=wood block\n");
    // The earlier Reverse line is removed and the later one changed, so the option now follows
    // StayOnTop. Otherwise the file would hold two different values under one name.
    QTest::newRow("a name given twice: the last counts and stays")
        << QByteArray("[General]\nReverse=0\nStayOnTop=1\nReverse=0\n") << notOpened
        << QByteArray("[General]\nStayOnTop=0\nReverse=1\nBeatCountAssign=0\nClickOnFlash=0\n"
                      "AccentFirstBeat=0\n\n[Metronome]\nVolume=70\nSound=wood block\n");
    // Values above the first header belong to the general group. The options are changed and added
    // there without a [General] line, and the missing line end after Snap=1/8 is supplied before
    // the new section starts.
    QTest::newRow("values before the first section, no line end at the close")
        << QByteArray("StayOnTop=1\n[Grid]\nSnap=1/8") << notOpened
        << QByteArray("StayOnTop=0\nReverse=1\nBeatCountAssign=0\nClickOnFlash=0\n"
                      "AccentFirstBeat=0\n[Grid]\nSnap=1/8\n\n[Metronome]\nVolume=70\n"
                      "Sound=wood block\n");
    // The header is found whatever its case and keeps its spelling; no second [General] is added.
    QTest::newRow("section names in another case")
        << QByteArray("[general]\nStayOnTop=1\n") << notOpened
        << "[general]\n" + kWrittenOptions + "\n[Metronome]\nVolume=70\nSound=wood block\n";
}

// Read, change what the store owns, write in one go: every other byte of the file stays, the
// values read back as written, and a second write of the same values changes nothing.
void tst_SettingsStore::writeKeepsWhatTheStoreDoesNotOwn()
{
    QFETCH(QByteArray, old);
    QFETCH(QVariantMap, tempoTools);
    QFETCH(QByteArray, expected);
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    if (!old.isEmpty())
        QVERIFY(writeAll(m_ini, old));

    // A new store is made for each call, so the second write starts from the file on disk and not
    // from anything remembered.
    const auto write = [&] {
        SettingsStore store(m_ini);
        store.setMetronomeTexts({ { QStringLiteral("Volume"), QStringLiteral("70") },
            { QStringLiteral("Sound"), QStringLiteral("wood block") } });
        if (!tempoTools.isEmpty())
            store.setTempoTools(tempoTools);
        store.writeOptions({ false, true, false, false, false });
        return store.movedAsideTo();
    };
    // An empty name means that nothing was moved: each of these files is recognised as the store's
    // own.
    QCOMPARE(write(), QString());
    QCOMPARE(readAll(m_ini), expected);
    QString error;
    QCOMPARE(appliedText(m_ini, &error),
        QStringLiteral("StayOnTop=0 Reverse=1 BeatCountAssign=0 ClickOnFlash=0 AccentFirstBeat=0"));
    QCOMPARE(error, QString());
    const QMap<QString, QString> metronome = SettingsStore(m_ini).readMetronomeTexts();
    QCOMPARE(metronome.value(QStringLiteral("Sound")), QStringLiteral("wood block"));
    QCOMPARE(metronome.value(QStringLiteral("Volume")), QStringLiteral("70"));
    // QSettings, which wrote the earlier files, reads the same from the new one.
    QSettings raw(m_ini, QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("Metronome/Sound")).toString(), QStringLiteral("wood block"));
    for (auto it = tempoTools.cbegin(); it != tempoTools.cend(); ++it) {
        // Names the store does not know were not written, so there is nothing to compare for them.
        if (SettingsStore::tempoToolsKeys().contains(it.key()))
            QCOMPARE(raw.value(QStringLiteral("TempoTools/") + it.key()).toString(),
                it.value().toString());
    }

    // Repeating the write must add no second blank line, section or name; otherwise the file would
    // grow each time the program closes.
    QCOMPARE(write(), QString());
    QCOMPARE(readAll(m_ini), expected);
}

void tst_SettingsStore::valuesReadAsQSettingsReadsThem_data()
{
    // There is no column for the expected result, as QSettings itself supplies it in the test. A
    // new row needs only the file's content.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("plain and quoted")
        << QByteArray("[General]\na=1\nb=\"1\"\nc= x y \nd=\" x \"\n");
    QTest::newRow("lists") << QByteArray("[General]\na=1,2\nb=\"1,2\"\nc=x , \"y\" ,z\nd=,\n");
    // Includes the odd ends of the syntax: an unknown escape, \x without digits, and \x4 followed
    // by a letter that is no hex digit.
    QTest::newRow("escapes") << QByteArray("[General]\na=\\x41\\102\\n\\t\\\\\nb=\"q\\\"q\"\n"
                                           "c=\\q\\,d\nd=\\x\ne=\\x4g\n");
    QTest::newRow("comments") << QByteArray(
        "; head\n[General]\na=1 ; note\nb=\"x;y\"\n;c=3\n# d=4 is a name in QSettings\n");
    QTest::newRow("line continued and quoted line end")
        << QByteArray("[General]\na=one\\\ntwo\nb=\"three\nfour\"\nc=5\n");
    // A leading @ marks a typed value, and @@ stands for a text that begins with @. Unknown type
    // names and a rectangle with too few numbers are included to compare what becomes of
    // incomplete input.
    QTest::newRow("types") << QByteArray("[General]\na=@ByteArray(hi)\nb=@@at\nc=@Invalid()\n"
                                         "d=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\ne=@String(s)\n"
                                         "f=@Rect(1 2 3 4)\ng=@Size(5 6)\nh=@Point(7 8)\n"
                                         "i=@Unknown(9)\nj=@Rect(1 2)\n");
    // [Metronome] appears twice with different volumes, so the merging of sections is compared
    // too. [%General] is the way QSettings writes a group that is really called General, apart
    // from the general group without a name.
    QTest::newRow("groups") << QByteArray("x=top\n[general]\ny=1\n[Metronome]\nVolume=4\n"
                                          "[TempoTools]\nLeft=-3\n[%General]\nz=2\n[Metronome]\n"
                                          "Volume=5\n");
    QTest::newRow("names with escapes") << QByteArray("[General]\na%20b=1\n %U00e4 = 2\n");
    QTest::newRow("utf-8 text") << QByteArray(
        "[General]\na=\xc3\xa4\xe2\x82\xac\nb=\"\xc3\xbc \"\n");
    QTest::newRow("empty values") << QByteArray("[General]\na=\nb=\"\"\nc= \n");
}

// The store reads its file once and itself; whatever QSettings (which wrote the files of earlier
// versions) makes of a line, the store makes the same.
void tst_SettingsStore::valuesReadAsQSettingsReadsThem()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    QVERIFY(writeAll(m_ini, content));
    const QSettings settings(m_ini, QSettings::IniFormat);
    const SettingsContent read(content);

    QStringList ours;
    // Brings each pair into the form of QSettings' keys: "Metronome/Volume" for a value in a
    // section, and the bare name for the general group, which is empty here.
    for (const auto &[group, name] : read.entries())
        ours << (group.isEmpty() ? name : group + QLatin1Char('/') + name);
    QStringList theirs = settings.allKeys();
    ours.sort();
    theirs.sort();
    QCOMPARE(ours, theirs);
    for (const QString &key : theirs) {
        // Splits the key back into group and name: "Metronome/Volume" has its slash at 9, which
        // gives "Metronome" and "Volume". For "x" the index is -1, so the group is empty and
        // mid(0) returns the whole name.
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        const QVariant value
            = read.value(slash < 0 ? QString() : key.left(slash), key.mid(slash + 1));
        QVERIFY2(value == settings.value(key),
            qPrintable(key + QStringLiteral(": ") + value.toString() + QStringLiteral(" | ")
                + settings.value(key).toString()));
        // QVariant compares numbers of different types by their value, so equal values do not
        // prove equal types.
        QCOMPARE(value.typeId(), settings.value(key).typeId());
    }
}

void tst_SettingsStore::textsComeBackAsWritten_data()
{
    // Each text contains something the INI syntax treats specially, so written without quotes or
    // escapes it could come back changed, cut short or as another type.
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("2+3+2");
    QTest::newRow("decimal comma") << QStringLiteral("133,5");
    QTest::newRow("blanks at the ends") << QStringLiteral("  wood block ");
    QTest::newRow("quotes and backslashes") << QStringLiteral("say \"hi\" C:\\clicks\\");
    QTest::newRow("line ends and tabs") << QStringLiteral("one\ntwo\r\tthree");
    QTest::newRow("semicolon and hash") << QStringLiteral("a;b #c");
    // Written as it stands, this text would be read back as a byte array.
    QTest::newRow("starts with @") << QStringLiteral("@ByteArray(x)");
    QTest::newRow("umlauts") << QStringLiteral("Kuhglocke ä €");
    QTest::newRow("empty") << QString();
    // The literal is in two parts because \x takes in all hex digits that follow: joined, the "b"
    // would become part of the escape and the text would be one character.
    QTest::newRow("control character") << QStringLiteral("a\x01"
                                                         "b");
}

// A text of the metronome's section written by the store reads back unchanged, by the store and
// by QSettings alike.
void tst_SettingsStore::textsComeBackAsWritten()
{
    QFETCH(QString, text);
    SettingsStore store(m_ini);
    // The same text goes through both kinds of section, the metronome's texts and the Tempo tools'
    // variants, since each has its own setter and reader.
    store.setMetronomeTexts({ { QStringLiteral("Sound"), text } });
    store.setTempoTools({ { QStringLiteral("Typed"), text } });
    store.writeOptions({ false, false, false, false, false });
    QCOMPARE(SettingsStore(m_ini).readMetronomeTexts().value(QStringLiteral("Sound")), text);
    QCOMPARE(SettingsStore(m_ini).readTempoTools().value(QStringLiteral("Typed")).toString(), text);
    const QSettings settings(m_ini, QSettings::IniFormat);
    // Comparing variants also checks the type: a list or a byte array would not equal the text.
    QCOMPARE(settings.value(QStringLiteral("Metronome/Sound")), QVariant(text));
    QCOMPARE(settings.value(QStringLiteral("TempoTools/Typed")), QVariant(text));
}

// What the start reads once serves the options, the metronome and the Tempo tools: a file that
// changes after that reading changes none of them.
void tst_SettingsStore::oneReadingServesEveryReader()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_ini).path()));
    QVERIFY(
        writeAll(m_ini, "[General]\nStayOnTop=1\n[Metronome]\nVolume=40\n[TempoTools]\nLeft=12\n"));
    // The content is a copy in memory. The static readers below take it instead of a path, so they
    // cannot see the file that is written next.
    const SettingsContent content = SettingsStore(m_ini).read();
    // StayOnTop and Volume change and [TempoTools] is missing altogether, so a reader that went
    // back to the file would fail its check in each of the three cases.
    QVERIFY(writeAll(m_ini, "[General]\nStayOnTop=0\n[Metronome]\nVolume=90\n"));

    QStringList applied;
    SettingsStore::readOptions(content, [&applied](StoredOption option, bool value) {
        applied << SettingsStore::valueName(option) + QLatin1Char('=') + QString::number(value);
    });
    QCOMPARE(applied, QStringList { QStringLiteral("StayOnTop=1") });
    QCOMPARE(SettingsStore::readMetronomeTexts(content).value(QStringLiteral("Volume")),
        QStringLiteral("40"));
    QCOMPARE(SettingsStore::readTempoTools(content).value(QStringLiteral("Left")).toInt(), 12);
}

void tst_SettingsStore::userStoreIsBrellixMetrilo()
{
    // A store made without a path is the user's real one. The test asks only for its location and
    // calls no read or write on it. Separators are turned into "/" so that both branches can
    // compare with forward slashes, and only the end is checked because the beginning depends on
    // the user's system.
    const QString location = QDir::fromNativeSeparators(SettingsStore().location());
#ifdef Q_OS_WIN
    QVERIFY2(location.endsWith(QLatin1String("Software/Brellix/Metrilo")), qPrintable(location));
#else
    QVERIFY2(location.endsWith(QLatin1String("/Brellix/Metrilo.ini")), qPrintable(location));
#endif
}

// The test class is declared in this source file and not in a header, so its generated meta-object
// code has to be included after it, as the next line does.
QTEST_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
