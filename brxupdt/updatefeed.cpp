// SPDX-License-Identifier: MIT
#include "updatefeed.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace brxupdt {

namespace {

// A feed is a few lines; anything larger is not one.
constexpr qint64 kMaxFeedSize = 64 * 1024;

QString tooLarge()
{
    return QStringLiteral("the update information is larger than %1 KiB").arg(kMaxFeedSize / 1024);
}

std::optional<QByteArray> readFile(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxFeedSize + 1);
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

// Shows the wait cursor while the network is asked, if there is a screen to show it on.
class WaitCursor
{
public:
    WaitCursor()
        : m_shown(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_shown;
};

std::optional<QByteArray> download(const QUrl &address, int timeoutMs, QString *reason)
{
    if (!QCoreApplication::instance()) {
        *reason = QStringLiteral("the network cannot be used without a running application");
        return std::nullopt;
    }
    WaitCursor wait;
    QNetworkAccessManager network;
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("brxupdt"));
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool oversized = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
        if (reply->bytesAvailable() > kMaxFeedSize) {
            oversized = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // The window stays painted while waiting, but takes no input: the check cannot be
    // started a second time inside itself.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    std::optional<QByteArray> result;
    if (timedOut) {
        *reason = QStringLiteral("%1 did not answer within %2 seconds")
                      .arg(address.host())
                      .arg(timeoutMs / 1000);
    } else if (oversized) {
        *reason = tooLarge();
    } else if (reply->error() != QNetworkReply::NoError) {
        *reason = reply->errorString();
    } else {
        const QByteArray data = reply->read(kMaxFeedSize + 1);
        if (data.size() > kMaxFeedSize)
            *reason = tooLarge();
        else
            result = data;
    }
    reply->deleteLater();
    return result;
}

} // namespace

QUrl feedAddress()
{
    QString text = qEnvironmentVariable("METRILO_UPDATE_FEED").trimmed();
    if (text.isEmpty())
        text = QStringLiteral(METRILO_UPDATE_FEED_URL);
    QUrl address(text, QUrl::StrictMode);
    if (address.scheme().size() <= 1) // no scheme, or a drive letter
        address = QUrl::fromLocalFile(text);
    return address;
}

std::optional<QByteArray> fetchFeed(const QUrl &address, int timeoutMs, QString *reason)
{
    if (!address.isValid()) {
        *reason = QStringLiteral("the address %1 is not valid").arg(address.toString());
        return std::nullopt;
    }
    const QString scheme = address.scheme().toLower();
    if (address.isLocalFile())
        return readFile(address.toLocalFile(), reason);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return download(address, timeoutMs, reason);
    *reason = QStringLiteral("the address %1 is not supported").arg(address.toString());
    return std::nullopt;
}

std::optional<FeedEntry> findEntry(const QByteArray &feed, const QString &product, QString *reason)
{
    std::optional<FeedEntry> found;
    bool inProduct = false;
    const QStringList lines = QString::fromUtf8(feed).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            *reason = QStringLiteral("line %1 of the feed is not of the form key=value").arg(i + 1);
            return std::nullopt;
        }
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("product")) {
            if (found && inProduct)
                break; // the next entry begins
            inProduct = value.compare(product, Qt::CaseInsensitive) == 0;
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
    if (!parseVersion(found->version)) {
        *reason = QStringLiteral("the version \"%1\" in the feed is not a version number")
                      .arg(found->version);
        return std::nullopt;
    }
    return found;
}

std::optional<QList<quint32>> parseVersion(const QString &text)
{
    static const QRegularExpression dotted(QStringLiteral(R"(^\d{1,9}(\.\d{1,9})*$)"));
    const QString trimmed = text.trimmed();
    if (!dotted.match(trimmed).hasMatch())
        return std::nullopt;
    QList<quint32> parts;
    for (const QString &part : trimmed.split(QLatin1Char('.')))
        parts.append(part.toUInt());
    return parts;
}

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
