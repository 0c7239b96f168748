// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// What the program asks of a shared tempo session (the Link module, sync/linkmodule.cpp).
// The times are microseconds on the session's clock, which is the system's monotonic clock
// (std::chrono::steady_clock), so the click's schedule can be placed against it. A quantum is
// the length of a bar in beats: beats whose number is a multiple of it start a bar.
// Every function may be called from any thread.
class LinkSession
{
public:
    virtual ~LinkSession() = default;

    // Joins (true) or leaves (false) the session on the local network.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Other programs in the session.
    virtual std::size_t peers() const = 0;

    // The session's tempo in BPM.
    virtual double tempo() const = 0;
    // Proposes a tempo to the session from now on (every peer takes it).
    virtual void proposeTempo(double bpm) = 0;

    // The session clock's reading now.
    virtual std::int64_t nowMicros() const = 0;
    // The beat at a time, for a bar of `quantum` beats (beat 0 is on a bar line).
    virtual double beatAtTime(std::int64_t micros, double quantum) const = 0;
    // The time of a beat, for a bar of `quantum` beats.
    virtual std::int64_t timeAtBeat(double beat, double quantum) const = 0;
};

constexpr int kLinkSessionInterfaceVersion = 1;

// The module's one exported function: a session at `bpm` (not yet joined), or null when the
// module does not speak `interfaceVersion`. The caller owns the session.
constexpr const char *kLinkSessionFactoryName = "metrilo_sync_create";
using LinkSessionFactory = LinkSession *(*)(int interfaceVersion, double bpm);
