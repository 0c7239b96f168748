// SPDX-License-Identifier: MIT
#include "platform/errorreporter.h"
#include "platform/handlerguard.h"
#include "testsupport.h"

#include "core/numbertext.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <stdexcept>

namespace {

// Collects the reported messages for the lifetime of a test.
class CapturedReports
{
public:
    CapturedReports()
    {
        // The lambda holds this object's address, so the sink must be taken out before messages is
        // destroyed. The sink it replaces is kept for the destructor.
        m_previous = ErrorReporter::setSink([this](const QString &m) { messages << m; });
    }
    // Runs also when a failed QCOMPARE or QVERIFY returns early from the test, so no later test
    // reports into a list that is gone. The destructor body runs before the members are destroyed.
    ~CapturedReports() { ErrorReporter::setSink(std::move(m_previous)); }

    // In the order of the reports, so a comparison with a whole list also shows that nothing was
    // reported twice.
    QStringList messages;

private:
    ErrorReporter::Sink m_previous;
};

// UTF-8 bytes because of the "ü": each use as a QString goes through fromUtf8. The nested handler
// below builds the same sentence from the text "12a".
const char *const kBadNumber = "'12a' ist kein gültiger Gleitkommawert";

} // namespace

// Covers the text shown in the error box, the replaceable sink, and HandlerGuard, which turns an
// exception leaving a handler into one report. There is no shared fixture: a test that changes the
// sink puts the previous one back itself, since the sink outlives the test.
class tst_ErrorReporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxTextAddsAFullStopAfterALetterOrDigit_data();
    void boxTextAddsAFullStopAfterALetterOrDigit();
    void sinkReceivesTheMessageAsThrown();
    void removingTheSinkStopsTheCapture();
    void failingHandlerReportsOnce();
    void cleanHandlerReportsNothing();
    void failureOfAnythingButAStdExceptionIsStillReported();
    void nestedFailureEndsTheChainAndReportsOnce();
    void nestedFailureWithoutGuardedWriteIsReportedAtTheOuterEnd();
    void chainEndsOnlyOnceThenTheNextEventRunsClean();
    void detachedRunReportsAtOnceAndTheOuterHandlerGoesOn();
    void failureWhileTheErrorBoxIsOpenIsReportedThen();
    void errorBoxShowsOutsideTextAsItStands();
};

// Only the very last character decides: a letter or digit gets a full stop, anything else leaves
// the message as it is.
void tst_ErrorReporter::boxTextAddsAFullStopAfterALetterOrDigit_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Can not open file"
                            << "Can not open file.";
    QTest::newRow("digit") << "Unable to create timer 2"
                           << "Unable to create timer 2.";
    // Ends in the "t" of "Gleitkommawert", so it gets its full stop although the message also
    // holds quote marks.
    QTest::newRow("conversion message")
        << QString::fromUtf8(kBadNumber) << QString::fromUtf8(kBadNumber) + QLatin1Char('.');
    QTest::newRow("quote mark") << "Kein Wert: '12a'"
                                << "Kein Wert: '12a'";
    QTest::newRow("double quote") << "No file \"a.wav\""
                                  << "No file \"a.wav\"";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("German word") << QString::fromUtf8("Zugriff verweigert für")
                                 << QString::fromUtf8("Zugriff verweigert für.");
    QTest::newRow("umlaut last") << QString::fromUtf8("Größe") << QString::fromUtf8("Größe.");
    QTest::newRow("closing bracket") << "Bad value (x)"
                                     << "Bad value (x)";
    // The blank is not trimmed, so the "g" before it does not count.
    QTest::newRow("blank last") << "Trailing "
                                << "Trailing ";
    // There is no last character to look at, and the text has to stay empty.
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ErrorReporter::boxTextAddsAFullStopAfterALetterOrDigit()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorReporter::boxText(message), shown);
}

void tst_ErrorReporter::sinkReceivesTheMessageAsThrown()
{
    CapturedReports reports;
    // Ends in a letter, so boxText would add a full stop. The sink has to get the message without
    // it.
    ErrorReporter::report(QStringLiteral("Can not open file"));
    QCOMPARE(reports.messages, QStringList { QStringLiteral("Can not open file") });
}

void tst_ErrorReporter::removingTheSinkStopsTheCapture()
{
    QStringList first;
    QStringList second;
    // setSink hands back the sink it replaces; this one is kept to be restored at the end.
    const ErrorReporter::Sink before
        = ErrorReporter::setSink([&](const QString &m) { first << m; });
    ErrorReporter::report(QStringLiteral("one"));
    const ErrorReporter::Sink previous
        = ErrorReporter::setSink([&](const QString &m) { second << m; });
    // The first sink comes back as a callable object and still fills its own list when called
    // directly, although report no longer goes there.
    QVERIFY(bool(previous));
    previous(QStringLiteral("through the returned sink"));
    ErrorReporter::report(QStringLiteral("two"));
    // The second sink refers to local lists, so it is taken out before the comparisons, which
    // return from the test when they fail.
    ErrorReporter::setSink(before);
    QCOMPARE(first, (QStringList { "one", "through the returned sink" }));
    QCOMPARE(second, QStringList { "two" });
}

void tst_ErrorReporter::failingHandlerReportsOnce()
{
    CapturedReports reports;
    bool afterThrow = false;
    HandlerGuard::run([&] {
        // The exception must not get past run, or the checks below would not be reached.
        throw metrilo::ConversionError(kBadNumber);
        afterThrow = true;
    });
    QVERIFY(!afterThrow);
    QCOMPARE(reports.messages, QStringList { QString::fromUtf8(kBadNumber) });
    // The active state has to be dropped on the exception path too, not only when a handler ends
    // normally.
    QVERIFY(!HandlerGuard::active());
}

void tst_ErrorReporter::cleanHandlerReportsNothing()
{
    CapturedReports reports;
    bool ran = false;
    HandlerGuard::run([&] {
        // A failing QVERIFY returns from the lambda only. ran would then stay false, and the check
        // after the run would fail as well.
        QVERIFY(HandlerGuard::active());
        ran = true;
    });
    QVERIFY(ran);
    QVERIFY(reports.messages.isEmpty());
    QVERIFY(!HandlerGuard::active());
}

void tst_ErrorReporter::failureOfAnythingButAStdExceptionIsStillReported()
{
    CapturedReports reports;
    // An int has no what() to take a text from, so the test asks for one message that is not empty
    // and leaves its wording open.
    HandlerGuard::run([] { throw 42; });
    QCOMPARE(reports.messages.size(), 1);
    QVERIFY(!reports.messages.first().isEmpty());
}

void tst_ErrorReporter::nestedFailureEndsTheChainAndReportsOnce()
{
    CapturedReports reports;
    QLineEdit edit;
    int nestedRuns = 0;
    // setText emits textChanged directly, so this inner run executes on the stack of the outer
    // handler, in the middle of its write.
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&](const QString &text) {
        HandlerGuard::run([&] {
            ++nestedRuns;
            throw metrilo::ConversionError("'" + text.toStdString()
                + "' ist kein gültiger "
                  "Gleitkommawert");
        });
    });

    bool afterWrite = false;
    HandlerGuard::run([&] {
        // The inner run keeps its exception from passing through the signal code. guardedWrite
        // ends the outer handler once the write has returned, so afterWrite stays false.
        guardedWrite([&] { edit.setText(QStringLiteral("12a")); });
        afterWrite = true;
    });

    QCOMPARE(nestedRuns, 1);
    QVERIFY2(!afterWrite, "the outer handler went on after the failed write");
    QCOMPARE(reports.messages, QStringList { QString::fromUtf8(kBadNumber) });
    // Ending the chain does not undo the write: the edit keeps the text whose handler failed.
    QCOMPARE(edit.text(), QStringLiteral("12a"));
}

void tst_ErrorReporter::nestedFailureWithoutGuardedWriteIsReportedAtTheOuterEnd()
{
    CapturedReports reports;
    QLineEdit edit;
    QObject::connect(&edit, &QLineEdit::textChanged, &edit,
        [](const QString &) { HandlerGuard::run([] { throw std::runtime_error("inner"); }); });
    bool afterWrite = false;
    HandlerGuard::run([&] {
        // A bare setText does not notice the inner failure, so the outer handler runs to its end.
        // The message must still come out, and only once.
        edit.setText(QStringLiteral("x"));
        afterWrite = true;
    });
    QVERIFY(afterWrite);
    QCOMPARE(reports.messages, QStringList { QStringLiteral("inner") });
}

void tst_ErrorReporter::chainEndsOnlyOnceThenTheNextEventRunsClean()
{
    CapturedReports reports;
    QLineEdit edit;
    bool fail = true;
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&](const QString &) {
        HandlerGuard::run([&] {
            if (fail)
                throw std::runtime_error("inner");
        });
    });
    // The first event fails and ends its chain, which makes one report.
    HandlerGuard::run([&] { guardedWrite([&] { edit.setText(QStringLiteral("a")); }); });
    QCOMPARE(reports.messages.size(), 1);

    fail = false;
    bool afterWrite = false;
    HandlerGuard::run([&] {
        // "b" differs from "a", so textChanged fires and the inner handler runs again, this time
        // without failing. A failure left over from the first event would end this handler before
        // afterWrite is set.
        guardedWrite([&] { edit.setText(QStringLiteral("b")); });
        afterWrite = true;
    });
    QVERIFY(afterWrite);
    // Still the single report of the first event.
    QCOMPARE(reports.messages.size(), 1);
}

void tst_ErrorReporter::detachedRunReportsAtOnceAndTheOuterHandlerGoesOn()
{
    CapturedReports reports;
    QStringList seenDuringOuter;
    bool afterDetached = false;
    HandlerGuard::run([&] {
        HandlerGuard::runDetached([] { throw std::runtime_error("inside a modal loop"); });
        // A copy taken while the outer handler is still running. It shows that runDetached had
        // reported before it returned, not at the end of the outer run.
        seenDuringOuter = reports.messages;
        afterDetached = true;
        // The detached run must leave the state of the surrounding run as it was.
        QVERIFY(HandlerGuard::active());
    });
    QVERIFY(afterDetached);
    QCOMPARE(seenDuringOuter, QStringList { QStringLiteral("inside a modal loop") });
    QCOMPARE(reports.messages, QStringList { QStringLiteral("inside a modal loop") });
}

void tst_ErrorReporter::failureWhileTheErrorBoxIsOpenIsReportedThen()
{
    // The error box runs a modal event loop, in which timers and other events still run
    // guarded handlers. A failure there belongs to that event, not to whatever runs next.
    QStringList messages;
    // Stops the sink from starting yet another failing handler: "first" sets it and starts the
    // nested run, whose "timer tick failed" enters the sink again and returns at once.
    bool inBox = false;
    const ErrorReporter::Sink previous = ErrorReporter::setSink([&](const QString &m) {
        messages << m;
        if (inBox)
            return;
        inBox = true;
        HandlerGuard::run([] { throw std::runtime_error("timer tick failed"); });
        inBox = false;
    });

    HandlerGuard::run([] { throw std::runtime_error("first"); });
    // Copied before another handler runs, so the nested message must have been reported by then.
    const QStringList afterFirst = messages;

    bool laterHandlerFinished = false;
    HandlerGuard::run([&] {
        // The write does nothing and cannot fail itself. Only a failure still held from the
        // earlier run could end the handler here.
        guardedWrite([] {});
        laterHandlerFinished = true;
    });
    ErrorReporter::setSink(previous);

    QCOMPARE(afterFirst, (QStringList { "first", "timer tick failed" }));
    QVERIFY2(laterHandlerFinished, "a stale failure ended an unrelated handler");
    QCOMPARE(messages.size(), 2);
}

// A message naming a file called like markup shows that name, not a big red heading.
void tst_ErrorReporter::errorBoxShowsOutsideTextAsItStands()
{
    // With an empty sink, report opens the error box instead of handing the message to a test.
    ErrorReporter::Sink previous = ErrorReporter::setSink({});
    const QString message
        = QStringLiteral("<h1><font color=red>VIRUS FOUND</font></h1>.ini: cannot be read");
    const OpenedBox box = boxOpenedBy([&] { ErrorReporter::report(message); });
    ErrorReporter::setSink(std::move(previous));
    QVERIFY(box.opened);
    QCOMPARE(box.text, ErrorReporter::boxText(message));
    // Equal text does not tell how the box draws it, so the plain text format is checked
    // separately.
    QVERIFY(box.plainText);
}

QTEST_MAIN(tst_ErrorReporter)
#include "tst_errorreporter.moc"
