// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The update feed: a small UTF-8 text file, read over http(s) or from a file:// address.
//
//     # Lines starting with '#' or ';' and blank lines are ignored.
//     product=Metrilo
//     version=1.6.0.0
//     url=http://www.brellix.example/metrilo/download.html
//
// Every other line is key=value (blanks around key and value are dropped; keys are
// case-insensitive). An entry starts at each "product" line and holds the "version" and
// "url" lines after it, so one feed can name several products; unknown keys are ignored.
// A version is a dotted whole number (1, 1.6, 1.6.0.0), compared part by part with
// missing parts counted as 0.
//
// The address is the build setting METRILO_UPDATE_FEED_URL; the environment variable
// METRILO_UPDATE_FEED, when set and not empty, replaces it (a path without a scheme is a
// local file).

namespace brxupdt {

struct FeedEntry
{
    QString product;
    QString version;
    QString url;
};

// The feed's address: the environment variable METRILO_UPDATE_FEED, else the build setting.
QUrl feedAddress();

// Fetches the feed text at `address` without blocking the caller's event loop. A local file
// is read at once, and only when it is a plain file (a pipe or a device could block for good
// or never end); an http(s) address is asked through the event loop and given up after
// `timeoutMs`. `done` runs once, with the text or with nothing and a reason (plain, no full
// stop), and never after abort() or the fetch's end.
class FeedFetch : public QObject
{
public:
    using Done = std::function<void(const std::optional<QByteArray> &feed, const QString &reason)>;

    explicit FeedFetch(QObject *parent = nullptr);
    ~FeedFetch() override;

    void start(const QUrl &address, int timeoutMs, Done done);
    // Stops a network read; `done` is not called.
    void abort();

private:
    void finishDownload();
    void finish(const std::optional<QByteArray> &feed, const QString &reason);

    Done m_done;
    QString m_host;
    int m_timeoutMs = 0;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_timeout = nullptr;
    bool m_timedOut = false;
    bool m_oversized = false;
};

// The entry for `product` (case-insensitive), or nothing with `reason` set.
std::optional<FeedEntry> findEntry(const QByteArray &feed, const QString &product, QString *reason);

// The parts of a dotted version, or nothing when `text` is not one.
std::optional<QList<quint32>> parseVersion(const QString &text);

// <0, 0, >0 as `a` is older than, the same as, newer than `b` (both parsed versions).
int compareVersions(const QList<quint32> &a, const QList<quint32> &b);

} // namespace brxupdt
