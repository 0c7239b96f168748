// SPDX-License-Identifier: MIT
#include "platform/thirestimer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Blocks the UI thread as a slow handler would.
void blockFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

// Handles events for `duration` without asserting anything about when they arrive.
void processEventsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int threadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

} // namespace

class tst_THiResTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAreDisabledAtHundredMilliseconds();
    void refusedPeriodThrowsAndStaysDisabled_data();
    void refusedPeriodThrowsAndStaysDisabled();
    void longestPeriodIsAccepted();
    void ticksArriveAtTheInterval();
    void noTickAfterDisableEvenWhenOnePosted();
    void handlerThatStopsTheTimerGetsNoFurtherTick();
    void tickOfAnEarlierRunIsDroppedAfterRestart();
    void blockedOwnerGetsOneTickNotABurst();
    void restartCountsDeadlinesAfresh();
    void equalEnabledValueDoesNothing();
    void intervalChangeWaitsForNextStart();
    void destroyingRunningTimerStopsItsThread();
    void delayedStartTicksFromZeroAtTheDelay();
};

void tst_THiResTimer::defaultsAreDisabledAtHundredMilliseconds()
{
    THiResTimer timer;
    QCOMPARE(timer.interval(), 100u);
    QCOMPARE(timer.resolution(), 100u);
    QVERIFY(!timer.enabled());
}

void tst_THiResTimer::refusedPeriodThrowsAndStaysDisabled_data()
{
    QTest::addColumn<quint32>("interval");
    QTest::newRow("zero") << 0u;
    QTest::newRow("just above the longest") << THiResTimer::kMaxInterval + 1;
    QTest::newRow("largest unsigned") << 0xFFFFFFFFu;
}

void tst_THiResTimer::refusedPeriodThrowsAndStaysDisabled()
{
    QFETCH(quint32, interval);
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(interval);
    const int threadsBefore = threadCount();

    QString message;
    try {
        timer.setEnabled(true);
    } catch (const EHiResTimer &e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, QStringLiteral("Unable to create a timer"));
    QVERIFY(!timer.enabled());
    QCOMPARE(threadCount(), threadsBefore);

    // Disabling a refused timer is the ordinary no-op, and a valid period then starts it.
    timer.setEnabled(false);
    timer.setInterval(10);
    timer.setEnabled(true);
    QVERIFY(timer.enabled());
    QTRY_VERIFY(spy.count() >= 1);
}

void tst_THiResTimer::longestPeriodIsAccepted()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(THiResTimer::kMaxInterval);
    timer.setEnabled(true);
    QVERIFY(timer.enabled());
    // Stopping must wake the worker from its long sleep at once.
    timer.setEnabled(false);
    QVERIFY(!timer.enabled());
    QCOMPARE(spy.count(), 0);
}

void tst_THiResTimer::ticksArriveAtTheInterval()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(20);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 10, 10000);
    QVERIFY(timer.tickNumber() >= 10);
    timer.setEnabled(false);
}

void tst_THiResTimer::noTickAfterDisableEvenWhenOnePosted()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(10);
    timer.setEnabled(true);
    // The UI thread is busy for several periods: the first deadline posts a tick and the
    // later ones merge with it, so a tick is certainly waiting when the timer is disabled.
    blockFor(std::chrono::milliseconds(80));
    QVERIFY(timer.mergedTicks() + timer.skippedTicks() >= 1);
    timer.setEnabled(false);
    processEventsFor(100);
    QCOMPARE(spy.count(), 0);
}

void tst_THiResTimer::handlerThatStopsTheTimerGetsNoFurtherTick()
{
    THiResTimer timer;
    int ticks = 0;
    connect(&timer, &THiResTimer::timeout, this, [&] {
        ++ticks;
        // A slow beat: the next tick is posted while this one is handled.
        blockFor(std::chrono::milliseconds(50));
        timer.setEnabled(false);
    });
    timer.setInterval(10);
    timer.setEnabled(true);
    QTRY_VERIFY(ticks >= 1);
    processEventsFor(100);
    QCOMPARE(ticks, 1);
    QVERIFY(!timer.enabled());
}

void tst_THiResTimer::tickOfAnEarlierRunIsDroppedAfterRestart()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(10);
    timer.setEnabled(true);
    blockFor(std::chrono::milliseconds(50));
    timer.setEnabled(false);
    // Running again, but with a period far beyond the wait: only the old run's tick could
    // show up, and it must not.
    timer.setInterval(60000);
    timer.setEnabled(true);
    processEventsFor(100);
    QCOMPARE(spy.count(), 0);
    timer.setEnabled(false);
}

void tst_THiResTimer::blockedOwnerGetsOneTickNotABurst()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(50);
    timer.setEnabled(true);
    blockFor(std::chrono::milliseconds(300));
    QCoreApplication::sendPostedEvents(&timer);
    QCOMPARE(spy.count(), 1);
    QVERIFY(timer.mergedTicks() + timer.skippedTicks() >= 1);
    // The schedule went on while the owner was blocked: the next tick belongs to a later
    // deadline than the one that was waiting.
    const quint64 waited = timer.tickNumber();
    QTRY_VERIFY(spy.count() >= 2);
    QVERIFY(timer.tickNumber() > waited + 1);
    timer.setEnabled(false);
}

void tst_THiResTimer::restartCountsDeadlinesAfresh()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(20);
    timer.setEnabled(true);
    QTRY_VERIFY(spy.count() >= 3);
    timer.setEnabled(false);
    QVERIFY(!timer.enabled());

    spy.clear();
    timer.setEnabled(true);
    QVERIFY(timer.enabled());
    QTRY_VERIFY(spy.count() >= 1);
    QVERIFY(timer.tickNumber() < 3);
    QTRY_VERIFY(spy.count() >= 3);
    timer.setEnabled(false);
}

void tst_THiResTimer::equalEnabledValueDoesNothing()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setEnabled(false);
    QVERIFY(!timer.enabled());

    timer.setInterval(20);
    timer.setEnabled(true);
    QTRY_VERIFY(timer.tickNumber() >= 3);
    const int threadsRunning = threadCount();
    // A restart would count the deadlines from 1 again.
    timer.setEnabled(true);
    QCOMPARE(threadCount(), threadsRunning);
    const int seen = spy.count();
    QTRY_VERIFY(spy.count() > seen);
    QVERIFY(timer.tickNumber() > 3);
    timer.setEnabled(false);
}

void tst_THiResTimer::intervalChangeWaitsForNextStart()
{
    THiResTimer timer;
    QSignalSpy spy(&timer, &THiResTimer::timeout);
    timer.setInterval(20);
    timer.setEnabled(true);
    timer.setInterval(0);
    QCOMPARE(timer.interval(), 0u);
    QTRY_VERIFY(spy.count() >= 3);
    timer.setEnabled(false);
    QVERIFY_THROWS_EXCEPTION(EHiResTimer, timer.setEnabled(true));
    QVERIFY(!timer.enabled());
}

void tst_THiResTimer::destroyingRunningTimerStopsItsThread()
{
    if (!QDir(QStringLiteral("/proc/self/task")).exists())
        QSKIP("needs /proc to count threads");
    const int threadsBefore = threadCount();
    int ticks = 0;
    auto timer = std::make_unique<THiResTimer>();
    connect(timer.get(), &THiResTimer::timeout, this, [&] { ++ticks; });
    timer->setInterval(10);
    timer->setEnabled(true);
    QCOMPARE(threadCount(), threadsBefore + 1);
    blockFor(std::chrono::milliseconds(50)); // leaves a tick posted to the timer
    timer.reset();
    QCOMPARE(threadCount(), threadsBefore);
    processEventsFor(50);
    QCOMPARE(ticks, 0);
}

void tst_THiResTimer::delayedStartTicksFromZeroAtTheDelay()
{
    THiResTimer timer;
    QList<quint64> ticks;
    QList<qint64> times;
    QElapsedTimer clock;
    connect(&timer, &THiResTimer::timeout, this, [&] {
        ticks << timer.tickNumber();
        times << clock.elapsed();
    });
    timer.setInterval(100);
    timer.setStartDelay(std::chrono::milliseconds(150));
    QCOMPARE(timer.startDelay(), std::chrono::microseconds(150'000));
    clock.start();
    timer.setEnabled(true);
    QTRY_VERIFY(ticks.size() >= 3);
    timer.setEnabled(false);
    // The first tick is number 0, at the delay and not before; the grid runs on from it.
    QCOMPARE(ticks.mid(0, 3), (QList<quint64> { 0, 1, 2 }));
    QVERIFY2(times[0] >= 150, qPrintable(QString::number(times[0])));
    QVERIFY(times[1] >= 250);
    // Without a delay the ticks count from 1 again.
    ticks.clear();
    timer.setStartDelay(std::chrono::microseconds(0));
    timer.setEnabled(true);
    QTRY_VERIFY(!ticks.isEmpty());
    timer.setEnabled(false);
    QCOMPARE(ticks.first(), quint64(1));
}

QTEST_GUILESS_MAIN(tst_THiResTimer)
#include "tst_thirestimer.moc"
