// SPDX-License-Identifier: MIT
#include "ui/updatecheck.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Tests the update check end to end: a call to runVersionCheck loads the real library, which reads
// the feed named in METRILO_UPDATE_FEED and reports one result. Before each test, init points that
// variable at a file in a fresh folder and installs two sinks, one for what the library says and
// one for failures to load it. A test then replaces the feed, the library places or the sink as it
// needs, starts the check and lets the event loop run until the answer arrives. Tests over HTTP
// get their answer from FeedServer, and tests of the real box clear the library's sink first.
struct Message
{
    // Stays empty for loader messages, whose sink passes a text but no title.
    QString title;
    QString text;
};

// Global because the library reaches it through a plain function pointer and a context pointer;
// init empties it before each test.
std::vector<Message> g_libraryMessages;

// Has to match the callback type in SetMessageSink. Both strings are converted from UTF-8 into
// QStrings of their own, so the caller's buffers need not outlive the call.
void collectLibraryMessage(const char *title, const char *text, void *context)
{
    static_cast<std::vector<Message> *>(context)->push_back(
        { QString::fromUtf8(title), QString::fromUtf8(text) });
}

using SetMessageSink = void (*)(void (*)(const char *, const char *, void *), void *);

// The library as built beside the program; the tests run from their own folder.
QString builtLibrary()
{
    // The name has no prefix or suffix, since QLibrary tries the platform's own forms of it.
    // cleanPath folds the "/../", so a program in build/tests gives build/app/brxupdt.
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../app/brxupdt"));
}

// Answers one request on a local port with a fixed HTTP response, or keeps the connection
// open without a word when the response is empty. Plain sockets on a thread of its own, so
// the check's own event loop is all that runs on the test's thread.
class FeedServer
{
public:
    // The socket is already listening when the constructor returns, so a check may be started at
    // once: a connection that comes before accept() waits in the queue.
    explicit FeedServer(QByteArray response)
        : m_response(std::move(response))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname then reads back
        // which one it was.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The calls run left to right and stop at the first failure, and each needs the one before
        // it. Without a port no web test can work, so the whole run is aborted.
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length)
            || ::listen(m_listener, 1)
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length))
            qFatal("cannot open a local port");
        m_port = ntohs(address.sin_port);
        // Started last, because the thread uses the listener and the response set up above.
        m_worker = std::thread([this] { serve(); });
    }
    ~FeedServer() { finish(); }

    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/metrilo/version.txt").arg(m_port);
    }
    // The request as received; waits for the server to be done.
    QByteArray request()
    {
        // Joining the thread first makes it fine to read m_request without a lock. Call this only
        // after the check has had its answer or was cancelled: it blocks the test's thread, and
        // with it the event loop the check runs on.
        finish();
        return m_request;
    }

private:
    void serve()
    {
        // Bounded to 30 seconds, so the thread ends by itself when no client ever connects.
        pollfd wait { m_listener, POLLIN, 0 };
        if (::poll(&wait, 1, 30000) <= 0)
            return;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        char buffer[4096];
        pollfd input { connection, POLLIN, 0 };
        // Reads the request, then (for the silent server) until the client gives up.
        while (::poll(&input, 1, 30000) > 0) {
            // A result of 0 means the client closed the connection, which is how the silent server
            // normally ends; a negative one is an error.
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            m_request.append(buffer, got);
            // A request may arrive in several pieces, so the answer waits for the blank line that
            // ends the headers. MSG_NOSIGNAL turns a client that has already gone into a failed
            // send instead of a SIGPIPE that would end the test program.
            if (!m_response.isEmpty() && m_request.contains("\r\n\r\n")) {
                ::send(connection, m_response.constData(), m_response.size(), MSG_NOSIGNAL);
                break;
            }
        }
        ::close(connection);
    }
    // May run twice, from request() and again from the destructor: the second time the thread is
    // no longer joinable and the listener is -1, so nothing is left to do.
    void finish()
    {
        // Shutting the listener down wakes a thread still waiting for a connection. A thread that
        // already has one is not affected, and join() then waits until the client hangs up or the
        // read times out.
        if (m_worker.joinable()) {
            ::shutdown(m_listener, SHUT_RDWR);
            m_worker.join();
        }
        if (m_listener >= 0)
            ::close(m_listener);
        // Marks the descriptor as closed, so that a second call cannot close a number the system
        // has given out again.
        m_listener = -1;
    }

    // Set before the thread starts and not changed afterwards; empty means the server stays
    // silent.
    QByteArray m_response;
    // Written by the server's thread and read by the test only after that thread is joined.
    QByteArray m_request;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_worker;
};

// The status holds both code and reason phrase, as in "404 Not Found". The length is computed from
// the body, so "no such page" is announced as 12 bytes.
QByteArray httpResponse(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of its data. A slot ending in _data only supplies the rows for the test of the same name.
class tst_UpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void feedAnswerIsTold_data();
    void feedAnswerIsTold();
    void feedThatCannotBeReadIsTold_data();
    void feedThatCannotBeReadIsTold();
    void feedFromWebServerIsRead();
    void webServerFailureIsTold();
    void silentWebServerTimesOut();
    void boxIsOwnedByTheForm();
    void markupFromOutsideIsShownAsPlainText_data();
    void markupFromOutsideIsShownAsPlainText();
    void silentServerCanBeCancelledWhileTheWindowWorks();
    void pipeAsLocalFeedIsRefusedAtOnce();
    void oneCheckAtATime();

    void missingLibraryGivesLoaderMessage();
    void libraryWithoutFunctionGivesLoaderMessage();
    void libraryIsFoundAfterAMissingPlace();
    void defaultPlacesStartBesideTheProgram();

private:
    void setFeed(const QByteArray &content);
    QString m_feed;
    // Replaced by init, which also removes the folder of the test before, with its feed file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<Message> m_loaderMessages;
    SetMessageSink m_setSink = nullptr;
    // One form for all the tests and the parent of the boxes, so a box or a running check left
    // behind by one test would be seen by the next.
    QWidget m_form;
};

void tst_UpdateCheck::initTestCase()
{
    // The QLibrary object is local, but its destructor does not unload the library, so the
    // function pointer taken from it stays valid for the whole run.
    QLibrary library(builtLibrary());
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    m_setSink = reinterpret_cast<SetMessageSink>(library.resolve("brxSetMessageSink"));
    QVERIFY(m_setSink);
}

void tst_UpdateCheck::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_feed = m_dir->filePath(QStringLiteral("version.txt"));
    // The check takes an address, not a path, so the file is given as an encoded file: URL. The
    // file itself does not exist until a test calls setFeed.
    qputenv("METRILO_UPDATE_FEED", QUrl::fromLocalFile(m_feed).toEncoded());
    g_libraryMessages.clear();
    m_loaderMessages.clear();
    // Installed afresh for each test, because cleanup and some tests clear it; with a sink set,
    // messages land in the vector instead of a box.
    m_setSink(collectLibraryMessage, &g_libraryMessages);
    UpdateCheck::setLibraryCandidates({ builtLibrary() });
    UpdateCheck::setMessageSink([this](QWidget *, const QString &text) {
        m_loaderMessages.push_back({ QString(), text });
    });
}

// Undoes init. The loader's sink captures this object and the library's holds the address of the
// vector, so neither may stay installed past the tests.
void tst_UpdateCheck::cleanup()
{
    m_setSink(nullptr, nullptr);
    UpdateCheck::setMessageSink({});
    UpdateCheck::setLibraryCandidates({});
    qunsetenv("METRILO_UPDATE_FEED");
}

// Replaces the feed file as a whole. The QFile closes at the end of the function, so the content
// is on disk before the caller starts a check.
void tst_UpdateCheck::setFeed(const QByteArray &content)
{
    QFile file(m_feed);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

void tst_UpdateCheck::feedAnswerIsTold_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");

    // Shared by the row with a newer version and the row whose own version cannot be parsed.
    const QByteArray feed160 = "product=Metrilo\nversion=1.6.0.0\n"
                               "url=http://www.brellix.example/metrilo/\n";
    QTest::newRow("newer")
        << feed160 << "1.5.0.7"
        << "A newer version of Metrilo is available: 1.6.0.0 (this is "
           "1.5.0.7).\n\nYou can get it at:\nhttp://www.brellix.example/metrilo/";
    QTest::newRow("same") << QByteArray("product=Metrilo\nversion=1.5.0.7\nurl=http://x/\n")
                          << "1.5.0.7"
                          << "This is the latest version of Metrilo (1.5.0.7).";
    QTest::newRow("older feed") << QByteArray("product=Metrilo\nversion=1.4.9\nurl=http://x/\n")
                                << "1.5.0.7"
                                << "This is the latest version of Metrilo (1.5.0.7).";
    // Compared as text, "10" would sort before "9" and the feed would look older; as numbers, 10
    // is greater than 9.
    QTest::newRow("parts compared as numbers, not text")
        << QByteArray("product=Metrilo\nversion=1.5.0.10\nurl=http://x/\n") << "1.5.0.9"
        << "A newer version of Metrilo is available: 1.5.0.10 (this is 1.5.0.9).\n\n"
           "You can get it at:\nhttp://x/";
    QTest::newRow("missing parts are 0")
        << QByteArray("product=Metrilo\nversion=1.5\n") << "1.5.0.0"
        << "This is the latest version of Metrilo (1.5.0.0).";
    // The versions 9.0 and 7 belong to the neighbouring entries and must not be taken. The address
    // comes before the version here, so the order inside an entry does not matter, and spaces
    // around a key or value are dropped.
    QTest::newRow("own entry among others, comments, CRLF, any case")
        << QByteArray("# feed of the maker\r\n; all products\r\n\r\nproduct=Other\r\n"
                      "version=9.0\r\nurl=http://other/\r\n PRODUCT = metrilo \r\n"
                      "Url=http://m/\r\nVersion=2.0\r\nproduct=Third\r\nversion=7\r\n")
        << "1.5.0.7"
        << "A newer version of Metrilo is available: 2.0 (this is 1.5.0.7).\n\n"
           "You can get it at:\nhttp://m/";
    // Without a version of its own to compare, the check still tells the feed's version and
    // address but does not call it newer.
    QTest::newRow("own version unknown")
        << feed160 << "< No Data Available >"
        << "The latest version of Metrilo is 1.6.0.0. The version of this copy (< No Data "
           "Available >) is not known, so the two cannot be compared.\n\nYou can get it "
           "at:\nhttp://www.brellix.example/metrilo/";

    QTest::newRow("malformed line")
        << QByteArray("product=Metrilo\nnewest version 1.6\n") << "1.5.0.7"
        << "The update information could not be read: line 2 of the feed is not of the form "
           "key=value.";
    QTest::newRow("no entry for the product")
        << QByteArray("product=Other\nversion=1.6\n") << "1.5.0.7"
        << "The update information could not be read: the feed names no version of "
           "Metrilo.";
    // Differs from the row above in that the product is named, so the message speaks of a missing
    // version and not of a missing entry.
    QTest::newRow("entry without version")
        << QByteArray("product=Metrilo\nurl=http://x/\n") << "1.5.0.7"
        << "The update information could not be read: the "
           "feed gives no version for Metrilo.";
    QTest::newRow("version not a number")
        << QByteArray("product=Metrilo\nversion=1.6beta\n") << "1.5.0.7"
        << "The update information could not be read: the version \"1.6beta\" in the feed "
           "is not a version number.";
    QTest::newRow("empty feed") << QByteArray() << "1.5.0.7"
                                << "The update information could not be read: the feed names "
                                   "no version of Metrilo.";
}

void tst_UpdateCheck::feedAnswerIsTold()
{
    QFETCH(QByteArray, feed);
    QFETCH(QString, version);
    QFETCH(QString, text);
    setFeed(feed);
    runVersionCheck(&m_form, version);
    // Checked without waiting: a library that fails to load is reported before runVersionCheck
    // returns, while the feed's answer comes later through the event loop.
    QVERIFY(m_loaderMessages.empty());
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
    QCOMPARE(g_libraryMessages[0].title, QStringLiteral("Metrilo update"));
    QCOMPARE(g_libraryMessages[0].text, text);
}

void tst_UpdateCheck::feedThatCannotBeReadIsTold_data()
{
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing file") << "missing"
                                  << "The update information could not be read: %1: No such file "
                                     "or directory.";
    // Only the start of the message is given; the reason after the path is left open, and the test
    // checks just that the text ends with a full stop.
    QTest::newRow("folder") << "folder"
                            << "The update information could not be read: %1: ";
    QTest::newRow("too large") << "large"
                               << "The update information could not be read: the update "
                                  "information is larger than 64 KiB.";
    QTest::newRow("unsupported address")
        << "ftp"
        << "The update information could not be read: the address "
           "ftp://www.brellix.example/version.txt is not supported.";
}

void tst_UpdateCheck::feedThatCannotBeReadIsTold()
{
    QFETCH(QString, feed);
    QFETCH(QString, text);
    // The folder "gone" is never created, so this default serves the row of the missing file.
    QString path = m_dir->filePath(QStringLiteral("gone/version.txt"));
    if (feed == QLatin1String("folder")) {
        path = m_dir->path();
    } else if (feed == QLatin1String("large")) {
        path = m_feed;
        // The filler is 71680 bytes, over the limit of 65536. It forms one comment line after a
        // valid entry, so size is the only reason to refuse this feed.
        setFeed("product=Metrilo\nversion=1.6\n" + QByteArray(70 * 1024, '#'));
    }
    qputenv("METRILO_UPDATE_FEED",
        feed == QLatin1String("ftp") ? QByteArray("ftp://www.brellix.example/version.txt")
                                     : QUrl::fromLocalFile(path).toEncoded());

    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
    // Only texts with a place for the path go through arg(), which prints a warning when there is
    // no %1 to fill.
    const QString expected = text.contains(QLatin1String("%1")) ? text.arg(path) : text;
    QVERIFY2(g_libraryMessages[0].text.startsWith(expected), qPrintable(g_libraryMessages[0].text));
    QVERIFY(g_libraryMessages[0].text.endsWith(QLatin1Char('.')));
}

void tst_UpdateCheck::feedFromWebServerIsRead()
{
    FeedServer server(httpResponse("200 OK", "product=Metrilo\nversion=1.6.0.0\nurl=http://d/\n"));
    qputenv("METRILO_UPDATE_FEED", server.address().toUtf8());
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
    QCOMPARE(g_libraryMessages[0].text,
        QStringLiteral("A newer version of Metrilo is available: 1.6.0.0 (this is "
                       "1.5.0.7).\n\nYou can get it at:\nhttp://d/"));
    // Asked only after the message has arrived, since request() stops the server. It shows that
    // the path of the address is what the check asks for.
    QVERIFY(server.request().startsWith("GET /metrilo/version.txt "));
}

void tst_UpdateCheck::webServerFailureIsTold()
{
    // The body is no feed either, so the test also looks for the reason phrase: the message has to
    // come from the status, not from an attempt to parse the page.
    FeedServer server(httpResponse("404 Not Found", "no such page"));
    qputenv("METRILO_UPDATE_FEED", server.address().toUtf8());
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
    const QString text = g_libraryMessages[0].text;
    QVERIFY2(text.startsWith(QLatin1String("The update information could not be read: ")),
        qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Not Found")), qPrintable(text));
}

void tst_UpdateCheck::silentWebServerTimesOut()
{
    // Braces, because with round ones this line would declare a function instead of a server.
    FeedServer server { QByteArray() };
    qputenv("METRILO_UPDATE_FEED", server.address().toUtf8());
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QVERIFY(g_libraryMessages.empty()); // returned at once
    // The usual wait of these macros is 5 seconds, shorter than the 10 the check itself allows, so
    // this one gets 20.
    QTRY_COMPARE_WITH_TIMEOUT(g_libraryMessages.size(), size_t(1), 20000);
    QCOMPARE(g_libraryMessages[0].text,
        QStringLiteral("The update information could not be read: 127.0.0.1 did not "
                       "answer within 10 seconds."));
}

// The box of the check, once it is shown (it does not wait to be read).
QMessageBox *shownBox(QWidget *form)
{
    // Gives null for no box, for a hidden one and for more than one, so waiting for a result also
    // proves that the box is the only one. A progress dialog is not a QMessageBox and does not
    // count.
    const QList<QMessageBox *> boxes = form->findChildren<QMessageBox *>();
    return boxes.size() == 1 && boxes[0]->isVisible() ? boxes[0] : nullptr;
}

void tst_UpdateCheck::boxIsOwnedByTheForm()
{
    // With no sink set, the library shows its message in a real box.
    m_setSink(nullptr, nullptr);
    setFeed("product=Metrilo\nversion=1.5.0.7\n");
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_VERIFY(shownBox(&m_form));
    QMessageBox *box = shownBox(&m_form);
    QCOMPARE(box->parentWidget(), &m_form);
    QCOMPARE(box->text(), QStringLiteral("This is the latest version of Metrilo (1.5.0.7)."));
    // Turns null when the box is destroyed, which a plain pointer could not show.
    QPointer<QMessageBox> closing(box);
    box->accept();
    QTRY_VERIFY(!closing); // deleted once read
}

void tst_UpdateCheck::markupFromOutsideIsShownAsPlainText_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QByteArray>("httpStatus"); // empty: the feed is a local file
    QTest::addColumn<QString>("shown");
    QTest::newRow("version text") << QByteArray(
        "product=Metrilo\nversion=<h1>9.9</h1><a href=\"http://x/\">get</a>\n")
                                  << QByteArray() << "<h1>9.9</h1><a href=\"http://x/\">get</a>";
    QTest::newRow("download address")
        << QByteArray("product=Metrilo\nversion=1.6\nurl=<b>http://evil.example/</b>\n")
        << QByteArray() << "<b>http://evil.example/</b>";
    // Here the feed column is the body of the error page, and the markup sits in the status line.
    QTest::newRow("reason phrase of the server")
        << QByteArray("no such page") << QByteArray("404 <h1>Gone</h1><a href=\"http://x/\">x</a>")
        << "<h1>Gone</h1>";
}

// A feed or a server on the way (the default address is plain http) must not put headings
// or links into the box.
void tst_UpdateCheck::markupFromOutsideIsShownAsPlainText()
{
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, httpStatus);
    QFETCH(QString, shown);
    m_setSink(nullptr, nullptr);
    std::unique_ptr<FeedServer> server;
    // An empty status keeps the file address set by init; otherwise the feed is served over HTTP
    // with that status.
    if (httpStatus.isEmpty()) {
        setFeed(feed);
    } else {
        server = std::make_unique<FeedServer>(httpResponse(httpStatus, feed));
        qputenv("METRILO_UPDATE_FEED", server->address().toUtf8());
    }
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_VERIFY(shownBox(&m_form));
    QMessageBox *box = shownBox(&m_form);
    // The format has to be checked as well, since text() returns the same string whether the box
    // draws the tags literally or as headings and links.
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY2(box->text().contains(shown), qPrintable(box->text()));
    box->accept();
    QTRY_VERIFY(!shownBox(&m_form));
}

// A server that takes the request and never answers: the call returns at once, keys typed
// meanwhile reach the window's fields, a progress box offers Cancel after a moment, and
// Cancel ends the check without a word.
void tst_UpdateCheck::silentServerCanBeCancelledWhileTheWindowWorks()
{
    FeedServer server { QByteArray() };
    qputenv("METRILO_UPDATE_FEED", server.address().toUtf8());
    // Created before the form is shown, because a child added to a visible parent stays hidden
    // until it is shown itself.
    QLineEdit field(&m_form);
    m_form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_form));

    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QVERIFY(g_libraryMessages.empty());
    // Quick answers show no progress box, so it waits a moment.
    QVERIFY(!m_form.findChild<QProgressDialog *>());
    QTest::keyClicks(&field, QStringLiteral("120"));
    QCOMPARE(field.text(), QStringLiteral("120"));

    QTRY_VERIFY(m_form.findChild<QProgressDialog *>()
        && m_form.findChild<QProgressDialog *>()->isVisible());
    // The check may delete the dialog when it is cancelled, so it is held by a pointer that turns
    // null.
    QPointer<QProgressDialog> progress = m_form.findChild<QProgressDialog *>();
    // A modal dialog would keep the user from typing into the form, which the next lines do while
    // it is open.
    QCOMPARE(progress->windowModality(), Qt::NonModal);
    QTest::keyClicks(&field, QStringLiteral(",5"));
    QCOMPARE(field.text(), QStringLiteral("120,5"));

    QPushButton *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(!progress || !progress->isVisible());
    // The connection is dropped (the server's read ends) and nothing is told, then or later.
    QVERIFY(server.request().startsWith("GET /metrilo/version.txt "));
    // Runs the event loop a little longer, so that a message sent late would still be caught by
    // the checks below.
    QTest::qWait(400);
    QVERIFY(g_libraryMessages.empty());
    QVERIFY(m_loaderMessages.empty());
    // The form is shared, so it is hidden again for the tests that follow.
    m_form.hide();
}

// A pipe at the feed's path would block a plain open() until a writer came.
void tst_UpdateCheck::pipeAsLocalFeedIsRefusedAtOnce()
{
    // Nobody opens the pipe for writing, so a check that simply opened it would hang and the
    // message would not come.
    QCOMPARE(::mkfifo(QFile::encodeName(m_feed).constData(), 0600), 0);
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
    QCOMPARE(g_libraryMessages[0].text,
        QStringLiteral("The update information could not be read: %1: not a plain file.")
            .arg(m_feed));
}

// A second request while one runs starts no second check.
void tst_UpdateCheck::oneCheckAtATime()
{
    FeedServer server { QByteArray() };
    qputenv("METRILO_UPDATE_FEED", server.address().toUtf8());
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    // The progress box is the sign that the first check is still running when the second is asked
    // for.
    QTRY_VERIFY(m_form.findChild<QProgressDialog *>());
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QCOMPARE(m_form.findChildren<QProgressDialog *>().size(), 1);
    QTest::mouseClick(
        m_form.findChild<QProgressDialog *>()->findChild<QPushButton *>(), Qt::LeftButton);
    // A hidden dialog would still be found, so this waits until it is deleted.
    QTRY_VERIFY(!m_form.findChild<QProgressDialog *>());

    // Once it has ended, the next request is a check of its own.
    setFeed("product=Metrilo\nversion=1.5.0.7\n");
    // The variable still names the silent server, so it is set back to the local file.
    qputenv("METRILO_UPDATE_FEED", QUrl::fromLocalFile(m_feed).toEncoded());
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
}

void tst_UpdateCheck::missingLibraryGivesLoaderMessage()
{
    const QString missing = m_dir->filePath(QStringLiteral("nowhere/brxupdt"));
    UpdateCheck::setLibraryCandidates({ missing });
    setFeed("product=Metrilo\nversion=1.6\n");
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    // No wait is needed here: without the library nothing runs later, and the loader's message is
    // there when the call returns.
    QVERIFY(g_libraryMessages.empty());
    QCOMPARE(m_loaderMessages.size(), size_t(1));
    // The expected text comes from a load of the same path, because its wording depends on the
    // platform's loader.
    QLibrary probe(missing);
    QVERIFY(!probe.load());
    QCOMPARE(m_loaderMessages[0].text, probe.errorString());
    QVERIFY2(m_loaderMessages[0].text.contains(missing), qPrintable(m_loaderMessages[0].text));
}

void tst_UpdateCheck::libraryWithoutFunctionGivesLoaderMessage()
{
    // Qt's own test library loads without trouble but has no brxVersionCheck, so the failure comes
    // from looking up the function and not from loading.
    const QString other
        = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Test.so.6");
    if (!QFile::exists(other))
        QSKIP("no library without the function at hand");
    UpdateCheck::setLibraryCandidates({ other });
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QVERIFY(g_libraryMessages.empty());
    QCOMPARE(m_loaderMessages.size(), size_t(1));
    QVERIFY2(m_loaderMessages[0].text.contains(QLatin1String("brxVersionCheck")),
        qPrintable(m_loaderMessages[0].text));
}

void tst_UpdateCheck::libraryIsFoundAfterAMissingPlace()
{
    // A place that fails is passed over in silence as long as a later one works, so no loader
    // message may appear.
    UpdateCheck::setLibraryCandidates(
        { m_dir->filePath(QStringLiteral("nowhere/brxupdt")), builtLibrary() });
    setFeed("product=Metrilo\nversion=1.5.0.7\n");
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(1));
    // A second call after the first has ended must find the library again and give a message of
    // its own.
    runVersionCheck(&m_form, QStringLiteral("1.5.0.7"));
    QTRY_COMPARE(g_libraryMessages.size(), size_t(2));
    QVERIFY(m_loaderMessages.empty());
}

void tst_UpdateCheck::defaultPlacesStartBesideTheProgram()
{
    // The install rules put the library beside the program on Windows and into the private
    // ../lib/metrilo/ from the program elsewhere.
    UpdateCheck::setLibraryCandidates({});
    // An empty list stands for the built-in places, and their order matters because the first that
    // loads is used. The last is a bare name, which leaves the search to the system's loader.
    const QString program = QCoreApplication::applicationDirPath();
    const QStringList places = UpdateCheck::libraryCandidates();
    QCOMPARE(places.size(), 3);
    QCOMPARE(places.at(0), program + QStringLiteral("/brxupdt"));
    QCOMPARE(places.at(1), QDir::cleanPath(program + QStringLiteral("/../lib/metrilo/brxupdt")));
    QCOMPARE(places.at(2), QStringLiteral("brxupdt"));
}

// Creates the application object before the test object, as the QWidget member m_form requires.
QTEST_MAIN(tst_UpdateCheck)
#include "tst_updatecheck.moc"
