// SPDX-License-Identifier: MIT
#include "brxupdt.h"

#include "updatefeed.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace {

// Runs an update check through the event loop and tells the outcome as a message. The C entry
// point creates a check object, which arms a delay timer for the progress box and starts the feed
// fetch. The fetch's answer, or the user's cancel, ends the check; an answer is then matched
// against the installed version and goes to the message sink if one is set, otherwise to a box.
// The sink and the pointer to the running check are shared by the whole process, so a sink catches
// only messages told after it is set.
constexpr int kNetworkTimeoutMs = 10000;
// A check that answers sooner shows no progress box at all.
constexpr int kProgressDelayMs = 300;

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

bool canShowWidgets()
{
    // The cast gives null both when no application object exists and when it is a QCoreApplication
    // or QGuiApplication, neither of which can carry widgets.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// Shows the answer without waiting for it to be read. Every text that came from outside
// (the feed's version and address, the server's reason phrase) is shown as plain text,
// never as markup.
void tell(QWidget *form, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (messageSink().function) {
        // The UTF-8 buffers are temporaries that die when this call returns, so a sink that keeps
        // the texts must copy them.
        messageSink().function(
            title.toUtf8().constData(), text.toUtf8().constData(), messageSink().context);
        return;
    }
    if (!canShowWidgets())
        return; // no screen to show a box on
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, form);
    // open() returns at once and no pointer to the box is kept, so the box has to free itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
}

QString failureText(const QString &reason)
{
    return QStringLiteral("The update information could not be read: %1.").arg(reason);
}

// One check in progress: the fetch, the progress box shown after a moment, and the answer.
class VersionCheck : public QObject
{
public:
    // The form becomes the parent, so destroying it also destroys a running check. With a null
    // form, only the deleteLater() in end() frees the object.
    VersionCheck(const QString &product, const QString &version, QWidget *form)
        : QObject(form)
        , m_product(product)
        , m_version(version)
        , m_form(form)
        , m_fetch(this)
    {
    }

    bool isDone() const { return m_done; }
    QProgressDialog *progress() const { return m_progress; }

    void start()
    {
        // Armed before the fetch starts, so even a very early answer finds a timer that end() can
        // stop.
        m_progressDelay.setSingleShot(true);
        connect(&m_progressDelay, &QTimer::timeout, this, [this] { showProgress(); });
        m_progressDelay.start(kProgressDelayMs);
        m_fetch.start(brxupdt::feedAddress(), kNetworkTimeoutMs,
            [this](const std::optional<QByteArray> &feed, const QString &reason) {
                answer(feed, reason);
            });
    }

private:
    QString title() const { return QStringLiteral("%1 update").arg(m_product); }

    // Shown without taking the focus: the user goes on typing into the window, and can
    // click Cancel.
    void showProgress()
    {
        if (m_done || !canShowWidgets())
            return;
        // Minimum and maximum both 0 give a busy indicator, as no amount of progress is known.
        m_progress = new QProgressDialog(
            QStringLiteral("Looking for a newer version of %1...").arg(m_product),
            QStringLiteral("Cancel"), 0, 0, m_form);
        m_progress->setObjectName(QStringLiteral("brxUpdateProgress"));
        m_progress->setWindowTitle(title());
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setAttribute(Qt::WA_ShowWithoutActivating);
        m_progress->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        m_progress->setAttribute(Qt::WA_DeleteOnClose);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        // m_progressDelay has already done the waiting, so the dialog's own delay is set to none.
        m_progress->setMinimumDuration(0);
        connect(m_progress, &QProgressDialog::canceled, this, [this] { cancel(); });
        // Where the system activates every new window anyway, the one the user was typing
        // into gets the focus back.
        QWidget *active = QApplication::activeWindow();
        m_progress->show();
        if (active && active != m_progress)
            active->activateWindow();
    }

    void cancel()
    {
        m_fetch.abort();
        end();
    }

    void end()
    {
        m_done = true;
        m_progressDelay.stop();
        if (m_progress) {
            // Closing a QProgressDialog emits canceled, which would lead back into cancel() and
            // end(); the connection is cut first.
            m_progress->disconnect(this);
            m_progress->close();
        }
        // Deletion waits for the event loop because end() runs inside callbacks from this object's
        // own members, and answer() still reads the fields afterwards.
        deleteLater();
    }

    void answer(const std::optional<QByteArray> &feed, const QString &fetchReason)
    {
        // Ending first takes the progress box away before the message appears, and lets a new
        // request start while this object awaits deletion.
        end();
        try {
            tellAnswer(feed, fetchReason);
        } catch (const std::exception &e) {
            tell(m_form, QMessageBox::Warning, title(),
                failureText(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            tell(m_form, QMessageBox::Warning, title(),
                failureText(QStringLiteral("an unknown failure")));
        }
    }

    void tellAnswer(const std::optional<QByteArray> &feed, const QString &fetchReason)
    {
        QString reason = fetchReason;
        // Without a feed the fetch's reason stands; with one, findEntry receives the reason to
        // fill in.
        const std::optional<brxupdt::FeedEntry> entry
            = feed ? brxupdt::findEntry(*feed, m_product, &reason) : std::nullopt;
        if (!entry) {
            tell(m_form, QMessageBox::Warning, title(), failureText(reason));
            return;
        }
        const QList<quint32> latest = *brxupdt::parseVersion(entry->version);
        const QString where = entry->url.isEmpty()
            ? QString()
            : QStringLiteral("\n\nYou can get it at:\n%1").arg(entry->url);
        const std::optional<QList<quint32>> installed = brxupdt::parseVersion(m_version);
        if (!installed) {
            // The arg() overload with several texts replaces all placeholders in one pass, so a
            // "%1" inside a feed text is not expanded.
            tell(m_form, QMessageBox::Information, title(),
                QStringLiteral("The latest version of %1 is %2. The version of this copy (%3) is "
                               "not known, so the two cannot be compared.%4")
                    .arg(m_product, entry->version, m_version, where));
            return;
        }
        // Only a negative result announces an update; an installed version equal to or newer than
        // the feed's gets the last message.
        if (brxupdt::compareVersions(*installed, latest) < 0) {
            tell(m_form, QMessageBox::Information, title(),
                QStringLiteral("A newer version of %1 is available: %2 (this is %3).%4")
                    .arg(m_product, entry->version, m_version, where));
            return;
        }
        tell(m_form, QMessageBox::Information, title(),
            QStringLiteral("This is the latest version of %1 (%2).").arg(m_product, m_version));
    }

    QString m_product;
    QString m_version;
    QPointer<QWidget> m_form;
    brxupdt::FeedFetch m_fetch;
    QTimer m_progressDelay;
    // Null until the delay has passed, and again once the closed dialog is deleted.
    QPointer<QProgressDialog> m_progress;
    bool m_done = false;
};

QPointer<VersionCheck> &runningCheck()
{
    // Turns null by itself when the check is deleted; between end() and that deletion, isDone()
    // tells that it no longer counts.
    static QPointer<VersionCheck> check;
    return check;
}

} // namespace

extern "C" void brxVersionCheck(const char *product, const char *version, void *form)
{
    // Nothing may leave a C function: every failure is told in the box.
    const QString productText = QString::fromUtf8(product ? product : "");
    // A cast from void * adjusts nothing, so the caller must have converted its pointer to QWidget
    // * before passing it.
    QWidget *owner = static_cast<QWidget *>(form);
    try {
        // One check at a time: a second request while one runs shows its progress box.
        if (VersionCheck *running = runningCheck(); running && !running->isDone()) {
            // In the first 300 ms there is no box yet, and the repeated request has no visible
            // effect.
            if (QProgressDialog *progress = running->progress())
                progress->raise();
            return;
        }
        auto *check
            = new VersionCheck(productText, QString::fromUtf8(version ? version : ""), owner);
        // Registered before start(), so a request arriving while the check starts already finds
        // it.
        runningCheck() = check;
        check->start();
    } catch (const std::exception &e) {
        tell(owner, QMessageBox::Warning, QStringLiteral("%1 update").arg(productText),
            failureText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        tell(owner, QMessageBox::Warning, QStringLiteral("%1 update").arg(productText),
            failureText(QStringLiteral("an unknown failure")));
    }
}

extern "C" void brxSetMessageSink(
    void (*sink)(const char *title, const char *text, void *context), void *context)
{
    messageSink() = MessageSink { sink, sink ? context : nullptr };
}
