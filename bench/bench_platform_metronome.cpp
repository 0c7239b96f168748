// SPDX-License-Identifier: MIT
// Metronome timing: how late each beat is handled on the UI thread, for THiResTimer and for a
// plain precise QTimer driven side by side in the same event loop, with the UI thread idle and
// with it busy (a 5 ms blocking handler every 20 ms). Prints a Markdown table.
//
// Usage: bench_platform_metronome [--beats N]   (default 2000 beats per configuration)

#include "platform/thirestimer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Beat
{
    Clock::time_point handled;
    quint64 slot; // the grid point start + slot * interval this beat answers
};

// The figures of one timer in one configuration. They stay zero when no beat was recorded.
struct Figures
{
    std::size_t beats = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double driftMs = 0; // lateness of the last beat
    long long missed = 0; // grid points up to the last beat that got no beat
};

double toMs(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Turns the beats of one timer into figures. The beats must be in the order they were handled,
// because the last element supplies both the drift and the end of the span in which missed grid
// points are counted.
Figures evaluate(
    const std::vector<Beat> &beats, Clock::time_point origin, std::chrono::milliseconds interval)
{
    Figures f;
    f.beats = beats.size();
    if (beats.empty())
        return f;
    std::vector<double> lateness;
    lateness.reserve(beats.size());
    for (const Beat &b : beats)
        lateness.push_back(toMs(b.handled - (origin + static_cast<long long>(b.slot) * interval)));
    // Must be read before the sort below, while the last element still belongs to the last beat.
    f.driftMs = lateness.back();
    // The division of two durations drops the fraction and gives the whole intervals elapsed. With
    // 100 ms, a last beat handled at 1003 ms and 8 beats recorded, 10 grid points have passed and
    // 2 are missed.
    f.missed = static_cast<long long>((beats.back().handled - origin) / interval)
        - static_cast<long long>(beats.size());
    std::sort(lateness.begin(), lateness.end());
    // Nearest-rank percentile on the sorted values: with 2000 beats the median is index 999 and
    // p99 is index 1979. The early return for an empty list keeps size() - 1 from wrapping around.
    auto at = [&](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * lateness.size())) - 1;
        return lateness[std::min(i, lateness.size() - 1)];
    };
    f.medianMs = at(0.5);
    f.p99Ms = at(0.99);
    f.maxMs = lateness.back();
    return f;
}

struct Result
{
    int bpm;
    bool busy;
    Figures hires;
    Figures qtimer;
    quint64 merged;
    quint64 skipped;
    long long busyCalls;
};

// Polls the clock instead of sleeping, so the thread stays occupied and its event loop handles
// nothing until the time is up.
void spin(std::chrono::milliseconds duration)
{
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) { }
}

// Runs both timers in one local event loop until each has delivered its beats, then evaluates them
// separately. The handlers capture locals by reference, which holds because the timers are
// destroyed before this function's vectors and counter.
Result runConfiguration(quint32 intervalMs, std::size_t beats, bool busy)
{
    const auto interval = std::chrono::milliseconds(intervalMs);
    std::vector<Beat> hiresBeats;
    std::vector<Beat> qtimerBeats;
    // Reserved in advance so that a growing vector does not add its copying to the times being
    // measured.
    hiresBeats.reserve(beats);
    qtimerBeats.reserve(beats);

    QEventLoop loop;
    THiResTimer hires;
    hires.setInterval(intervalMs);
    QTimer qtimer;
    qtimer.setTimerType(Qt::PreciseTimer);
    qtimer.setInterval(static_cast<int>(intervalMs));
    QTimer load;
    load.setTimerType(Qt::PreciseTimer);
    load.setInterval(20);
    long long busyCalls = 0;

    // Called by whichever timer has just reached its count; only the second one to get there ends
    // the loop.
    auto finishIfDone = [&] {
        if (hiresBeats.size() >= beats && qtimerBeats.size() >= beats)
            loop.quit();
    };
    QObject::connect(&hires, &THiResTimer::timeout, &loop, [&] {
        // The slot comes from the timer's own tick number, not from the number of beats received,
        // so a gap in the numbering does not make the later beats look late.
        hiresBeats.push_back({ Clock::now(), hires.tickNumber() });
        if (hiresBeats.size() >= beats) {
            hires.setEnabled(false);
            finishIfDone();
        }
    });
    QObject::connect(&qtimer, &QTimer::timeout, &loop, [&] {
        // A QTimer keeps no grid of its own: its n-th beat is meant for start + n * interval.
        qtimerBeats.push_back({ Clock::now(), qtimerBeats.size() + 1 });
        if (qtimerBeats.size() >= beats) {
            qtimer.stop();
            finishIfDone();
        }
    });
    QObject::connect(&load, &QTimer::timeout, &loop, [&] {
        ++busyCalls;
        spin(std::chrono::milliseconds(5));
    });

    if (busy)
        load.start();
    // Each timer has its own origin, taken just before its start, so the time spent starting the
    // first is not counted as lateness of the second.
    const auto hiresOrigin = Clock::now();
    hires.setEnabled(true);
    const auto qtimerOrigin = Clock::now();
    qtimer.start();
    loop.exec();
    load.stop();

    // The tempo is derived from the interval: 100 ms gives 600 BPM and 50 ms gives 1200. printRow
    // divides back to get the interval, which is exact only for intervals that divide 60000.
    return { static_cast<int>(60000 / intervalMs), busy,
        evaluate(hiresBeats, hiresOrigin, interval), evaluate(qtimerBeats, qtimerOrigin, interval),
        hires.mergedTicks(), hires.skippedTicks(), busyCalls };
}

// Tries to switch to SCHED_FIFO on a throwaway thread, so the calling thread keeps its own
// scheduling whatever the answer. The join must come before the result is read.
bool realTimeAllowed()
{
#if defined(Q_OS_UNIX)
    bool allowed = false;
    std::thread probe([&] {
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return allowed;
#else
    return false;
#endif
}

void printRow(const Result &r, const char *timer, const Figures &f, const std::string &notes)
{
    std::printf("| %d BPM (%d ms) | %s | %s | %zu | %.3f | %.3f | %.3f | %.3f | %lld | %s |\n",
        r.bpm, 60000 / r.bpm, r.busy ? "busy" : "idle", timer, f.beats, f.medianMs, f.p99Ms,
        f.maxMs, f.driftMs, f.missed, notes.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::size_t beats = 2000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--beats") == 0 && i + 1 < argc) {
            // Text that is not a number parses as 0 and is raised to 1, as are negative values. A
            // --beats without a value after it falls through to the usage message.
            beats = static_cast<std::size_t>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        } else {
            std::fprintf(stderr, "usage: %s [--beats N]\n", argv[0]);
            return 2;
        }
    }

    std::vector<Result> results;
    for (quint32 interval : { 100u, 50u }) {
        for (bool busy : { false, true }) {
            // Progress goes to stderr, which leaves only the report on stdout. With 2000 beats at
            // 100 ms the estimate is 200 s.
            std::fprintf(stderr, "running %u ms, %s UI thread, %zu beats (about %.0f s)...\n",
                interval, busy ? "busy" : "idle", beats, beats * interval / 1000.0);
            results.push_back(runConfiguration(interval, beats, busy));
        }
    }

    std::printf("Beats: %zu per timer and configuration; both timers run side by side in one "
                "event loop. Worker real-time priority: %s. Lateness = handled on the UI thread "
                "minus start + k x interval, in ms.\n\n",
        beats, realTimeAllowed() ? "granted" : "not permitted");
    std::printf("| tempo | UI thread | timer | beats | median | p99 | max | drift at last beat "
                "| grid points missed | notes |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Result &r : results) {
        const std::string busyNote
            = r.busy ? std::to_string(r.busyCalls) + " busy handlers of 5 ms" : std::string();
        // Merged and skipped ticks are counted by THiResTimer alone, so the QTimer row carries
        // just the busy note, which is empty for an idle run.
        std::string hiresNote
            = std::to_string(r.merged) + " merged, " + std::to_string(r.skipped) + " skipped";
        if (!busyNote.empty())
            hiresNote += "; " + busyNote;
        printRow(r, "THiResTimer", r.hires, hiresNote);
        printRow(r, "QTimer (precise)", r.qtimer, busyNote);
    }
    return 0;
}
