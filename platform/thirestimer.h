// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

class QEvent;

// Raised by THiResTimer::setEnabled(true) when the timer cannot serve the period.
class EHiResTimer : public std::runtime_error
{
public:
    EHiResTimer();
};

// A periodic timer that keeps its grid: a worker thread sleeps to the absolute deadlines
// start + k * interval (k = 1, 2, ...), so the time the owner spends handling a tick never
// shifts the following ones and no drift accumulates. Each deadline posts one tick to the
// thread that owns the timer (the UI thread), where timeout() is emitted. At most one tick
// waits there at a time; deadlines that find a tick still waiting merge with it. Once
// setEnabled(false) returns, timeout() is never emitted again for that run, not even for a
// tick that was already posted.
//
// Only the owner's thread calls the setters.
class THiResTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 interval READ interval WRITE setInterval)
    Q_PROPERTY(quint32 resolution READ resolution WRITE setResolution)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled)

public:
    // The longest period served, in milliseconds (1,000,000 ms, about 16.7 minutes).
    static constexpr quint32 kMaxInterval = 1'000'000;

    explicit THiResTimer(QObject *parent = nullptr);
    ~THiResTimer() override;

    // Milliseconds between ticks (default 100). Read when the timer starts: a change while it
    // runs takes effect at the next start.
    quint32 interval() const { return m_interval; }
    void setInterval(quint32 milliseconds) { m_interval = milliseconds; }

    // Requested accuracy in milliseconds (default 100). Kept as a setting only: the worker
    // always aims at the exact deadline.
    quint32 resolution() const { return m_resolution; }
    void setResolution(quint32 milliseconds) { m_resolution = milliseconds; }

    // Time from the start to the grid's origin (default 0). With a delay d above zero the ticks
    // come at start + d + k * interval for k = 0, 1, ...: the first one at the origin itself
    // (tick number 0), so a beat that must wait for something (the sound behind it) keeps the
    // grid. Read when the timer starts.
    std::chrono::microseconds startDelay() const { return m_startDelay; }
    void setStartDelay(std::chrono::microseconds delay) { m_startDelay = delay; }

    // Where tick k falls after the grid's origin, for a grid that is not even (a metronome
    // pattern with a tempo trainer or eighth pulses): asked on the worker's thread for k = 1,
    // 2, ... in rising order (numbers passed over after a stall are skipped), and never
    // earlier than for k - 1. Empty (the default): k x interval. Read when the timer starts;
    // the interval must still be valid.
    using DeadlineSource = std::function<std::chrono::microseconds(quint64 tick)>;
    void setDeadlineSource(DeadlineSource source) { m_deadlineSource = std::move(source); }

    // Asks the deadline source again for the tick the worker waits for: after the source's
    // grid changed (a new tempo while it runs). Nothing while disabled.
    void regrid();

    bool enabled() const { return m_enabled; }
    // true starts the timer (throws EHiResTimer for an interval of 0 or above kMaxInterval,
    // leaving it disabled); false stops it and waits for the worker to end. An equal value
    // does nothing.
    void setEnabled(bool enabled);

    // Number k of the deadline (start + k * interval, counted from 1 at each start) of the
    // tick being delivered, or of the last one delivered.
    quint64 tickNumber() const { return m_tickNumber; }
    // Deadlines of the current or last run that found a tick still waiting (merged).
    quint64 mergedTicks() const { return m_merged.load(std::memory_order_relaxed); }
    // Deadlines of the current or last run passed over because the worker woke up more than
    // a whole period late.
    quint64 skippedTicks() const { return m_skipped.load(std::memory_order_relaxed); }

Q_SIGNALS:
    // One tick, emitted on the owner's thread.
    void timeout();

protected:
    bool event(QEvent *event) override;

private:
    void start();
    void stop();
    void run(std::chrono::steady_clock::time_point origin, std::chrono::milliseconds period,
        DeadlineSource deadlines, quint64 generation, quint64 firstTick);

    // Threads: the owner's (UI) thread calls every public function and receives the ticks;
    // the worker only runs run(). What each member belongs to:

    // Owned by the UI thread. The worker gets what it needs (origin, period, generation, first
    // tick number) as arguments, copied at the start and immutable for the run.
    quint32 m_interval = 100;
    quint32 m_resolution = 100;
    bool m_enabled = false;
    std::chrono::microseconds m_startDelay { 0 };
    DeadlineSource m_deadlineSource;
    // Bumped at every start and stop; a tick posted by an earlier run carries an older number
    // and is dropped.
    quint64 m_generation = 0;
    quint64 m_tickNumber = 0;
    // Started and joined by the UI thread only.
    std::thread m_worker;

    // Shared, guarded by m_mutex: the stop request that wakes the worker early.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    bool m_regridRequested = false;

    // Atomic, shared: set by the worker, read (and the pending flag cleared) by the UI thread.
    std::atomic<bool> m_tickPending { false };
    // Stored after each tick event is built and loaded before it is read, so the event's
    // contents are published to the owner's thread through our own atomic.
    std::atomic<quint64> m_postedTick { 0 };
    std::atomic<quint64> m_merged { 0 };
    std::atomic<quint64> m_skipped { 0 };
};
