// SPDX-License-Identifier: GPL-2.0-or-later
// The program's session (the Link module as the program loads it, through LinkSync) against a
// test peer made from the same headers, on the loopback device of a network namespace of the
// test's own: no network is needed and none is touched.
#include "core/sessiongrid.h"
#include "platform/linksync.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using metrilo::MicrosPerBeat;
using metrilo::SessionTempo;

std::string g_namespaceProblem; // empty: the test runs in its own loopback-only namespace

bool writeFile(const char *path, const std::string &text)
{
    std::FILE *file = std::fopen(path, "w");
    if (!file)
        return false;
    const bool written = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

// Makes a network namespace holding only "lo", up, with the multicast route the session's
// discovery needs. Before any thread starts, so every thread of the test lives in it. Without
// the right to make one (not root), a user namespace of our own gives it where the system
// allows those, as `unshare -rn` does.
void enterLoopbackNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const int netError = errno;
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            g_namespaceProblem = "no network namespace allowed here (unshare(CLONE_NEWNET): "
                + std::string(std::strerror(netError))
                + "; with a user namespace: " + std::strerror(errno) + ")";
            return;
        }
        // Root inside, so that `ip` may set the device up.
        if (!writeFile("/proc/self/setgroups", "deny")
            || !writeFile("/proc/self/uid_map", "0 " + uid + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + gid + " 1")) {
            g_namespaceProblem = "the user namespace's identity could not be mapped";
            return;
        }
    }
    if (std::system("ip link set lo up && ip route add 224.0.0.0/4 dev lo") != 0)
        g_namespaceProblem = "the loopback device of the new namespace could not be set up (ip)";
}

// Runs the event loop (LinkSync reads the session on timers) until `done` or `seconds`.
bool waitFor(const std::function<bool()> &done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Two sessions that meet take the one that has run longer, when it has by more than half a
// second; peers that start closer than that pick by chance, and peers that start at the same
// instant can miss each other's first announcement.
constexpr unsigned long kHeadStartMilliseconds = 900;

class SharedSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_namespaceProblem.empty())
            GTEST_SKIP() << g_namespaceProblem;
        LinkSync::setModuleCandidates({ QStringLiteral(METRILO_SYNC_MODULE) });
    }

    void TearDown() override
    {
        peer.enable(false);
        sync.setEnabled(false, 0);
    }

    void joinUs(double bpm)
    {
        ASSERT_TRUE(sync.setEnabled(true, bpm)) << sync.errorString().toStdString();
    }

    void waitUntilTheyMeet()
    {
        ASSERT_TRUE(waitFor([&] { return sync.peers() == 1 && peer.numPeers() == 1; }, 10))
            << "the peers did not find each other";
    }

    void peerProposes(double bpm)
    {
        auto state = peer.captureAppSessionState();
        state.setTempo(bpm, peer.clock().micros());
        peer.commitAppSessionState(state);
    }

    double peerTempo() { return peer.captureAppSessionState().tempo(); }

    // A time of ours on the peer's clock (the raw monotonic clock).
    std::chrono::microseconds onPeerClock(std::int64_t micros)
    {
        const std::int64_t before = LinkSync::nowMicros();
        const std::int64_t peerNow = peer.clock().micros().count();
        const std::int64_t after = LinkSync::nowMicros();
        return std::chrono::microseconds(micros - (before + (after - before) / 2) + peerNow);
    }

    // How far the peer hears `micros` from its nearest bar line.
    double peerOffsetMilliseconds(std::int64_t micros, double quantum)
    {
        const auto state = peer.captureAppSessionState();
        const double beat = state.beatAtTime(onPeerClock(micros), quantum);
        const double offBeats = beat - quantum * std::round(beat / quantum);
        return offBeats * 60000 / state.tempo();
    }

    // Our next bar lines, for several bar lengths, are the peer's to within 1 ms.
    void expectTheSameBars(const char *when)
    {
        for (double quantum : { 4.0, 3.0, 3.5 }) {
            const auto timeline = sync.timeline(quantum);
            ASSERT_TRUE(timeline.has_value());
            const std::int64_t now = LinkSync::nowMicros();
            const metrilo::GridPoint bar = metrilo::NextBar(*timeline, now, quantum);
            ASSERT_GE(bar.micros, now);
            const double off = peerOffsetMilliseconds(bar.micros, quantum);
            EXPECT_LT(std::fabs(off), 1.0)
                << when << ", bar of " << quantum << " beats: " << off << " ms off";
            std::printf("%s, bar of %.1f beats: %.3f ms off the peer's\n", when, quantum, off);
        }
    }

    LinkSync sync;
    ableton::Link peer { 140 };
};

TEST_F(SharedSession, followsThePeersTempoAndBars)
{
    peer.enable(true);
    QThread::msleep(kHeadStartMilliseconds);
    joinUs(100);
    waitUntilTheyMeet();
    // Joining an older session takes its tempo.
    ASSERT_TRUE(waitFor([&] { return sync.tempo() == SessionTempo(MicrosPerBeat(140)); }, 5))
        << "still at " << sync.tempo();
    expectTheSameBars("joined at 140 BPM");

    QElapsedTimer clock;
    clock.start();
    peerProposes(96);
    ASSERT_TRUE(waitFor([&] { return sync.tempo() == SessionTempo(MicrosPerBeat(96)); }, 5))
        << "still at " << sync.tempo();
    // How long it took, for the report (no assertion on time: the machine is shared).
    std::printf("followed 96 BPM after %.1f ms\n", clock.nsecsElapsed() / 1e6);
    expectTheSameBars("after the peer's change to 96 BPM");
}

TEST_F(SharedSession, leadsThePeersTempoAndBars)
{
    joinUs(120);
    // Alone in the session: our bar starts where we ask.
    const std::int64_t ourBar = LinkSync::nowMicros() + 200'000;
    sync.requestBarAt(ourBar, 4);
    const auto timeline = sync.timeline(4);
    ASSERT_TRUE(timeline.has_value());
    EXPECT_LT(std::fabs(metrilo::OffsetFromBarMilliseconds(*timeline, ourBar, 4)), 0.01);

    QThread::msleep(kHeadStartMilliseconds);
    peer.enable(true);
    waitUntilTheyMeet();
    ASSERT_TRUE(waitFor([&] { return peerTempo() == 120; }, 5)) << "the peer is at " << peerTempo();
    // The bar we asked for, and those after it, are the peer's bars.
    for (int bar = 0; bar < 3; ++bar) {
        const double off = peerOffsetMilliseconds(ourBar + bar * 2'000'000, 4);
        EXPECT_LT(std::fabs(off), 1.0) << "bar " << bar << " is " << off << " ms off";
    }
    expectTheSameBars("the peer joined us at 120 BPM");

    QElapsedTimer clock;
    clock.start();
    sync.proposeTempo(97.5);
    ASSERT_TRUE(waitFor([&] { return peerTempo() == SessionTempo(MicrosPerBeat(97.5)); }, 5))
        << "the peer is at " << peerTempo();
    std::printf("the peer took 97.5 BPM after %.1f ms\n", clock.nsecsElapsed() / 1e6);
    expectTheSameBars("after our change to 97.5 BPM");
}

TEST_F(SharedSession, leavingShowsNoPeers)
{
    peer.enable(true);
    QThread::msleep(kHeadStartMilliseconds);
    joinUs(120);
    waitUntilTheyMeet();
    ASSERT_TRUE(sync.setEnabled(false, 0));
    EXPECT_EQ(sync.peers(), 0);
    EXPECT_EQ(sync.tempo(), 0);
    EXPECT_FALSE(sync.timeline(4).has_value());
    EXPECT_TRUE(waitFor([&] { return peer.numPeers() == 0; }, 10))
        << "the peer still sees us after we left";
}

} // namespace

int main(int argc, char **argv)
{
    enterLoopbackNamespace();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
