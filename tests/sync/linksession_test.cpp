// SPDX-License-Identifier: GPL-2.0-or-later
// The program's session (the Link module as the program loads it, through LinkSync) against a
// test peer made from the same headers, on the loopback device of a network namespace of the
// test's own: no network is needed and none is touched.
#include "platform/linksync.h"

#include <ableton/Link.hpp>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

std::string g_namespaceProblem; // empty: the test runs in its own loopback-only namespace

// Makes a network namespace holding only "lo", up, with the multicast route the session's
// discovery needs. Before any thread starts, so every thread of the test lives in it.
void enterLoopbackNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        g_namespaceProblem = "no network namespace allowed here (unshare(CLONE_NEWNET): "
            + std::string(std::strerror(errno)) + ")";
        return;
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

class SharedSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_namespaceProblem.empty())
            GTEST_SKIP() << g_namespaceProblem;
        LinkSync::setModuleCandidates({ QStringLiteral(METRILO_SYNC_MODULE) });
        ASSERT_TRUE(sync.setEnabled(true, 120)) << sync.errorString().toStdString();
        // The peer joins a moment later: peers that start at the same instant can miss each
        // other's first announcement.
        QThread::msleep(300);
        peer.enable(true);
        ASSERT_TRUE(waitFor([&] { return sync.peers() == 1 && peer.numPeers() == 1; }, 10))
            << "the peers did not find each other";
    }

    void TearDown() override
    {
        peer.enable(false);
        sync.setEnabled(false, 0);
    }

    void peerProposes(double bpm)
    {
        auto state = peer.captureAppSessionState();
        state.setTempo(bpm, peer.clock().micros());
        peer.commitAppSessionState(state);
    }

    LinkSync sync;
    ableton::Link peer { 120 };
};

TEST_F(SharedSession, followsTheTempoThePeerProposes)
{
    QElapsedTimer clock;
    clock.start();
    peerProposes(140);
    ASSERT_TRUE(waitFor([&] { return std::fabs(sync.tempo() - 140) < 1e-6; }, 5))
        << "still at " << sync.tempo();
    // How long it took, for the report (no assertion on time: the machine is shared).
    RecordProperty("followMilliseconds", std::to_string(clock.nsecsElapsed() / 1e6));
    std::printf("followed 140 BPM after %.1f ms\n", clock.nsecsElapsed() / 1e6);
}

TEST_F(SharedSession, proposedTempoReachesThePeer)
{
    sync.proposeTempo(97.5);
    ASSERT_TRUE(
        waitFor([&] { return std::fabs(peer.captureAppSessionState().tempo() - 97.5) < 1e-6; }, 5))
        << "the peer is at " << peer.captureAppSessionState().tempo();
}

// Both sides place the bars at the same instants: our next bar line, read on the steady clock,
// is a bar line of the peer's timeline, at 120 BPM and after a change of tempo.
TEST_F(SharedSession, barLinesAgreeWithThePeer)
{
    for (double bpm : { 120.0, 140.0 }) {
        peerProposes(bpm);
        ASSERT_TRUE(waitFor([&] { return std::fabs(sync.tempo() - bpm) < 1e-6; }, 5));
        for (double quantum : { 4.0, 3.0 }) {
            const std::int64_t now = sync.nowMicros();
            const std::int64_t bar = sync.nextBarMicros(now, quantum);
            ASSERT_GE(bar, now);
            const double peerBeat
                = peer.captureAppSessionState().beatAtTime(std::chrono::microseconds(bar), quantum);
            const double offBeats = peerBeat - quantum * std::round(peerBeat / quantum);
            const double offMilliseconds = offBeats * 60000 / bpm;
            EXPECT_LT(std::fabs(offMilliseconds), 1.0)
                << bpm << " BPM, bar of " << quantum << ": " << offMilliseconds << " ms off";
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    enterLoopbackNamespace();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
