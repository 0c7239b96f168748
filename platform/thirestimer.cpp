// SPDX-License-Identifier: MIT
#include "platform/thirestimer.h"

#include <QCoreApplication>
#include <QEvent>

#include <system_error>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

QEvent::Type tickEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One tick carried from the worker to the owner's thread.
class TickEvent : public QEvent
{
public:
    TickEvent(quint64 generation, quint64 tick)
        : QEvent(tickEventType())
        , generation(generation)
        , tick(tick)
    {
    }
    const quint64 generation;
    const quint64 tick;
};

// A beat that waits behind the scheduler loses its point, so the worker asks for real-time
// scheduling; without the privilege it stays an ordinary thread.
void raisePriority([[maybe_unused]] std::thread &thread)
{
#if defined(Q_OS_UNIX)
    sched_param param {};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (param.sched_priority >= 0)
        pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
#endif
}

} // namespace

EHiResTimer::EHiResTimer()
    : std::runtime_error("Unable to create a timer")
{
}

THiResTimer::THiResTimer(QObject *parent)
    : QObject(parent)
{
    tickEventType();
}

THiResTimer::~THiResTimer()
{
    stop();
}

void THiResTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    if (enabled)
        start();
    else
        stop();
}

void THiResTimer::start()
{
    if (m_interval == 0 || m_interval > kMaxInterval)
        throw EHiResTimer();

    ++m_generation;
    m_tickNumber = 0;
    m_tickPending.store(false);
    m_merged.store(0);
    m_skipped.store(0);
    m_stopRequested = false; // no worker runs, nothing else touches it now
    m_regridRequested = false;

    const auto period = std::chrono::milliseconds(m_interval);
    const bool delayed = m_startDelay.count() > 0;
    const auto origin = std::chrono::steady_clock::now()
        + (delayed ? m_startDelay : std::chrono::microseconds(0));
    try {
        m_worker = std::thread(&THiResTimer::run, this, origin, period, m_deadlineSource,
            m_generation, delayed ? 0 : 1);
    } catch (const std::system_error &) {
        throw EHiResTimer(); // no thread to run it on: the timer cannot be created
    }
    raisePriority(m_worker);
    m_enabled = true;
}

void THiResTimer::stop()
{
    if (!m_worker.joinable()) {
        m_enabled = false;
        return;
    }
    // From here on, ticks already posted carry an old generation and are dropped.
    ++m_generation;
    m_enabled = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void THiResTimer::regrid()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_regridRequested = true;
    }
    m_wake.notify_all();
}

void THiResTimer::run(std::chrono::steady_clock::time_point origin,
    std::chrono::milliseconds period, DeadlineSource deadlines, quint64 generation,
    quint64 firstTick)
{
    quint64 k = firstTick;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const std::chrono::steady_clock::time_point deadline = deadlines && k > 0
            ? origin + deadlines(k)
            : std::chrono::time_point_cast<std::chrono::steady_clock::duration>(
                origin + k * period);
        if (m_wake.wait_until(
                lock, deadline, [this] { return m_stopRequested || m_regridRequested; })) {
            if (m_stopRequested)
                return;
            // The grid changed: the same tick, at the deadline the source gives it now.
            m_regridRequested = false;
            continue;
        }

        if (m_tickPending.exchange(true, std::memory_order_acq_rel)) {
            m_merged.fetch_add(1, std::memory_order_relaxed);
        } else {
            auto *tick = new TickEvent(generation, k);
            m_postedTick.store(k, std::memory_order_release);
            QCoreApplication::postEvent(this, tick, Qt::HighEventPriority);
        }

        // Keep to the grid: after a late wake-up the next deadline is the first one still
        // ahead, so a stall never turns into a burst of ticks.
        ++k;
        const auto now = std::chrono::steady_clock::now();
        if (deadlines) {
            std::chrono::steady_clock::time_point next = origin + deadlines(k);
            while (next <= now) {
                m_skipped.fetch_add(1, std::memory_order_relaxed);
                next = origin + deadlines(++k);
            }
        } else if (origin + k * period <= now) {
            const quint64 next = static_cast<quint64>((now - origin) / period) + 1;
            m_skipped.fetch_add(next - k, std::memory_order_relaxed);
            k = next;
        }
    }
}

bool THiResTimer::event(QEvent *event)
{
    // Pairs with the worker's release store, so a tick event is complete before any part of
    // it, its type included, is read here.
    m_postedTick.load(std::memory_order_acquire);
    if (event->type() != tickEventType())
        return QObject::event(event);

    const auto *tick = static_cast<const TickEvent *>(event);
    if (tick->generation != m_generation || !m_enabled)
        return true;
    m_tickNumber = tick->tick;
    // Cleared before the handler runs, so one further tick may wait while it works.
    m_tickPending.store(false, std::memory_order_release);
    emit timeout();
    return true;
}
