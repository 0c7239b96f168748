// SPDX-License-Identifier: MIT
#pragma once

#include "core/sessiongrid.h"

#include <cstddef>
#include <cstdint>

// What the program asks of a shared tempo session (the Link module, sync/linkmodule.cpp).
// Times are microseconds on the program's monotonic clock (std::chrono::steady_clock), the
// clock of the metronome's timer; the module translates to and from the session's own clock. A
// quantum is the length of a bar in beats: the beats that are multiples of it start a bar.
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
    // Proposes a tempo to the session from now on (every member takes it).
    virtual void proposeTempo(double bpm) = 0;

    // The session's beat timeline as it stands now, for bars of `quantum` beats (> 0).
    virtual metrilo::SessionTimeline timeline(double quantum) const = 0;
    // Asks for `beat` to fall at `micros`. Alone in the session, the grid moves there; with
    // others, the beat falls at the first time at or after `micros` that keeps the session's
    // bars, so nobody else is pushed.
    virtual void requestBeatAt(double beat, std::int64_t micros, double quantum) = 0;
};

// Raised whenever LinkSession or the factory's arguments change.
constexpr int kLinkSessionInterfaceVersion = 2;

// The module's one exported function: a session at `bpm` (not yet joined), or null when the
// module does not speak `interfaceVersion`. The caller owns the session.
constexpr const char *kLinkSessionFactoryName = "metrilo_sync_create";
using LinkSessionFactory = LinkSession *(*)(int interfaceVersion, double bpm);
