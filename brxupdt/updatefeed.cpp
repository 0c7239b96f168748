// SPDX-License-Identifier: MIT
#include "updatefeed.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brxupdt {

namespace {

// A feed is a few lines; anything larger is not one.
constexpr qint64 kMaxFeedSize = 64 * 1024;

// Shared by the local read and both download checks, so a feed over the limit gives one message
// from either source; 65536 / 1024 puts 64 in the text.
QString tooLarge()
{
    return QStringLiteral("the update information is larger than %1 KiB").arg(kMaxFeedSize / 1024);
}

// Returns nothing with `reason` set on failure and leaves `reason` alone on success. An empty file
// is a success with empty data; findEntry() is what rejects it later.
std::optional<QByteArray> readFile(const QString &path, QString *reason)
{
    QFile file(path);
#ifdef Q_OS_UNIX
    // Opened without blocking and judged by what was opened, so a pipe put in the file's
    // place between a check and the open cannot block either.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *reason = QStringLiteral("%1: not a plain file").arg(path);
        return std::nullopt;
    }
    // Once this succeeds, `file` owns the descriptor and closes it on every later return. Until
    // then it is ours, so the failing paths close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
#else
    // A missing path passes this test on purpose, so that the open below reports the system's
    // reason for it.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile()) {
        *reason = QStringLiteral("%1: not a plain file").arg(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
#endif
    // Asking for one byte over the limit tells a feed of exactly 65536 bytes, which is accepted,
    // from a larger one without reading all of it.
    const QByteArray data = file.read(kMaxFeedSize + 1);
    // read() also gives empty data on failure, so only the error state separates a failed read
    // from an empty file.
    if (file.error() != QFileDevice::NoError) {
        *reason = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (data.size() > kMaxFeedSize) {
        *reason = tooLarge();
        return std::nullopt;
    }
    return data;
}

} // namespace

QUrl feedAddress()
{
    QString text = qEnvironmentVariable("METRILO_UPDATE_FEED").trimmed();
    if (text.isEmpty())
        text = QStringLiteral(METRILO_UPDATE_FEED_URL);
    QUrl address(text, QUrl::StrictMode);
    // "feed.txt" has a scheme of length 0 and "C:/feed.txt" one of length 1, so both become local
    // files; "http" has length 4 and stays as parsed.
    if (address.scheme().size() <= 1) // no scheme, or a drive letter
        address = QUrl::fromLocalFile(text);
    return address;
}

FeedFetch::FeedFetch(QObject *parent)
    : QObject(parent)
{
}

FeedFetch::~FeedFetch()
{
    abort();
}

// Runs at most one fetch per object; starting again drops the earlier one without calling its
// `done`. Refusals and local files call `done` before start() returns, while a download calls it
// later from the event loop, so callers must cope with both.
void FeedFetch::start(const QUrl &address, int timeoutMs, Done done)
{
    // Has to come before `m_done` is set: abort() clears the callback and would otherwise discard
    // the new one.
    abort();
    m_done = std::move(done);
    if (!address.isValid()) {
        finish(std::nullopt, QStringLiteral("the address %1 is not valid").arg(address.toString()));
        return;
    }
    const QString scheme = address.scheme().toLower();
    if (address.isLocalFile()) {
        QString reason;
        const std::optional<QByteArray> feed = readFile(address.toLocalFile(), &reason);
        finish(feed, reason);
        return;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        finish(std::nullopt,
            QStringLiteral("the address %1 is not supported").arg(address.toString()));
        return;
    }
    if (!QCoreApplication::instance()) {
        finish(std::nullopt,
            QStringLiteral("the network cannot be used without a running application"));
        return;
    }
    m_host = address.host();
    m_timeoutMs = timeoutMs;
    // An earlier fetch may have left these set, and finishDownload() looks at them before anything
    // else.
    m_timedOut = false;
    m_oversized = false;
    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("brxupdt"));
    m_reply = m_network->get(request);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    // The flag is set before the abort because aborting emits finished(), which runs
    // finishDownload() at once; set afterwards, the timeout would be reported as a plain network
    // error.
    connect(m_timeout, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_reply->abort();
    });
    // Nothing is read from the reply until it finishes, so bytesAvailable() is the total received
    // so far and an endless answer is cut off soon after 64 KiB.
    connect(m_reply, &QIODevice::readyRead, this, [this] {
        if (m_reply->bytesAvailable() > kMaxFeedSize) {
            m_oversized = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &FeedFetch::finishDownload);
    // Started once and not restarted when data arrives, so the limit covers the whole download,
    // not the pause between two pieces.
    m_timeout->start(timeoutMs);
}

// Also the clean-up step of finish(). Each member is tested and then cleared, so a call before
// start() or a second call does nothing.
void FeedFetch::abort()
{
    m_done = nullptr;
    if (m_reply) {
        // The member is cleared and the signals are disconnected before reply->abort(), whose
        // finished() signal would otherwise re-enter finishDownload() with `m_reply` already null.
        QNetworkReply *reply = std::exchange(m_reply, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Later, not now: this may run inside a signal of the timer or the reply.
    if (m_timeout) {
        // Deletion is deferred, so the timer is stopped now; firing in between, it would use the
        // cleared `m_reply`.
        m_timeout->stop();
        std::exchange(m_timeout, nullptr)->deleteLater();
    }
    if (m_network)
        std::exchange(m_network, nullptr)->deleteLater();
}

void FeedFetch::finishDownload()
{
    m_timeout->stop();
    std::optional<QByteArray> result;
    QString reason;
    // Our own aborts leave an error on the reply too, so both flags are tested before it to give
    // the real cause.
    if (m_timedOut) {
        reason = QStringLiteral("%1 did not answer within %2 seconds")
                     .arg(m_host)
                     .arg(m_timeoutMs / 1000);
    } else if (m_oversized) {
        reason = tooLarge();
    } else if (m_reply->error() != QNetworkReply::NoError) {
        reason = m_reply->errorString();
    } else {
        const QByteArray data = m_reply->read(kMaxFeedSize + 1);
        if (data.size() > kMaxFeedSize)
            reason = tooLarge();
        else
            result = data;
    }
    finish(result, reason);
}

// The single way out for every outcome of start(). The callback is moved out first because abort()
// clears `m_done`, and it is called last, when the members are already reset, so it may start
// another fetch on this object.
void FeedFetch::finish(const std::optional<QByteArray> &feed, const QString &reason)
{
    Done done = std::move(m_done);
    abort();
    if (done)
        done(feed, reason);
}

// The first matching entry wins, and reading stops at the next "product" line, so lines after that
// are not even checked for form. A malformed line before that point rejects the whole feed. Within
// the entry, a repeated key keeps its last value.
std::optional<FeedEntry> findEntry(const QByteArray &feed, const QString &product, QString *reason)
{
    std::optional<FeedEntry> found;
    bool inProduct = false;
    const QStringList lines = QString::fromUtf8(feed).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also drops the carriage return of a feed with Windows line ends.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Refuses a line without '=' (-1) and one with an empty key (0). The number reported
        // counts blank and comment lines too, starting at 1.
        if (equals <= 0) {
            *reason = QStringLiteral("line %1 of the feed is not of the form key=value").arg(i + 1);
            return std::nullopt;
        }
        const QString key = line.left(equals).trimmed().toLower();
        // Only the first '=' separates, so "url=page?a=b" keeps "page?a=b" as its value.
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("product")) {
            if (found && inProduct)
                break; // the next entry begins
            inProduct = value.compare(product, Qt::CaseInsensitive) == 0;
            // Keeps the feed's spelling of the product, not the caller's. From here on `inProduct`
            // implies that `found` holds an entry, which the branches below rely on.
            if (inProduct)
                found = FeedEntry { value, {}, {} };
        } else if (inProduct && key == QLatin1String("version")) {
            found->version = value;
        } else if (inProduct && key == QLatin1String("url")) {
            found->url = value;
        }
    }
    if (!found) {
        *reason = QStringLiteral("the feed names no version of %1").arg(product);
        return std::nullopt;
    }
    if (found->version.isEmpty()) {
        *reason = QStringLiteral("the feed gives no version for %1").arg(product);
        return std::nullopt;
    }
    // A returned entry therefore has a version that parseVersion() accepts; its url may still be
    // empty.
    if (!parseVersion(found->version)) {
        *reason = QStringLiteral("the version \"%1\" in the feed is not a version number")
                      .arg(found->version);
        return std::nullopt;
    }
    return found;
}

std::optional<QList<quint32>> parseVersion(const QString &text)
{
    // Nine digits at most per part: 999999999 fits in a quint32, so toUInt() below cannot
    // overflow, while ten digits could.
    static const QRegularExpression dotted(QStringLiteral(R"(^\d{1,9}(\.\d{1,9})*$)"));
    const QString trimmed = text.trimmed();
    if (!dotted.match(trimmed).hasMatch())
        return std::nullopt;
    QList<quint32> parts;
    for (const QString &part : trimmed.split(QLatin1Char('.')))
        parts.append(part.toUInt());
    return parts;
}

// Parts are compared as numbers, the first difference deciding: 1.10 is newer than 1.9 because 10
// > 9, and 1.6 equals 1.6.0.0.
int compareVersions(const QList<quint32> &a, const QList<quint32> &b)
{
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 x = i < a.size() ? a[i] : 0;
        const quint32 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace brxupdt
