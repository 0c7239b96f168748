// SPDX-License-Identifier: MIT
#include "brxupdt.h"

#include "updatefeed.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <exception>

namespace {

constexpr int kNetworkTimeoutMs = 10000;

struct MessageSink
{
    void (*function)(const char *title, const char *text, void *context) = nullptr;
    void *context = nullptr;
};

MessageSink &messageSink()
{
    static MessageSink sink;
    return sink;
}

void tell(QWidget *form, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (messageSink().function) {
        messageSink().function(
            title.toUtf8().constData(), text.toUtf8().constData(), messageSink().context);
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // no screen to show a box on
    QMessageBox box(icon, title, text, QMessageBox::Ok, form);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void check(const QString &product, const QString &version, QWidget *form)
{
    const QString title = QStringLiteral("%1 update").arg(product);
    QString reason;
    const std::optional<QByteArray> feed
        = brxupdt::fetchFeed(brxupdt::feedAddress(), kNetworkTimeoutMs, &reason);
    const std::optional<brxupdt::FeedEntry> entry
        = feed ? brxupdt::findEntry(*feed, product, &reason) : std::nullopt;
    if (!entry) {
        tell(form, QMessageBox::Warning, title,
            QStringLiteral("The update information could not be read: %1.").arg(reason));
        return;
    }
    const QList<quint32> latest = *brxupdt::parseVersion(entry->version);
    const QString where = entry->url.isEmpty()
        ? QString()
        : QStringLiteral("\n\nYou can get it at:\n%1").arg(entry->url);
    const std::optional<QList<quint32>> installed = brxupdt::parseVersion(version);
    if (!installed) {
        tell(form, QMessageBox::Information, title,
            QStringLiteral("The latest version of %1 is %2. The version of this copy (%3) is "
                           "not known, so the two cannot be compared.%4")
                .arg(product, entry->version, version, where));
        return;
    }
    if (brxupdt::compareVersions(*installed, latest) < 0) {
        tell(form, QMessageBox::Information, title,
            QStringLiteral("A newer version of %1 is available: %2 (this is %3).%4")
                .arg(product, entry->version, version, where));
        return;
    }
    tell(form, QMessageBox::Information, title,
        QStringLiteral("This is the latest version of %1 (%2).").arg(product, version));
}

} // namespace

extern "C" void brxVersionCheck(const char *product, const char *version, void *form)
{
    // Nothing may leave a C function: every failure is told in the box.
    const QString productText = QString::fromUtf8(product ? product : "");
    QWidget *owner = static_cast<QWidget *>(form);
    try {
        check(productText, QString::fromUtf8(version ? version : ""), owner);
    } catch (const std::exception &e) {
        tell(owner, QMessageBox::Warning, QStringLiteral("%1 update").arg(productText),
            QStringLiteral("The update information could not be read: %1.")
                .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        tell(owner, QMessageBox::Warning, QStringLiteral("%1 update").arg(productText),
            QStringLiteral("The update information could not be read: an unknown failure."));
    }
}

extern "C" void brxSetMessageSink(
    void (*sink)(const char *title, const char *text, void *context), void *context)
{
    messageSink() = MessageSink { sink, sink ? context : nullptr };
}
