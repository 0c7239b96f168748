// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The bridge between the program and the audio module (metrilo_audio), which the program loads
// only when the metronome first starts: the module brings the whole audio stack with it, which
// start-up never needs.
//
// The module exports one C function, metrilo_audio_create(), that opens a click output on the
// system's default audio output. Program and module are built together from this header; the
// interface version guards against a module left over from another build.

// A running audio stream that places the metronome's clicks itself, by frame count, from the
// audio system's own thread: nothing the program's threads do can move a click. Made by the
// module; deleting it ends the sound at once and leaves no thread or stream behind. Its
// methods are called from the thread that made it and never block on the sound server.
class ClickOutput
{
public:
    virtual ~ClickOutput() = default;

    // False once the stream has stopped for good (device gone, server ended), and when it has
    // consumed no frame within 250 ms of opening (a dead stream). A short underrun does not
    // count.
    virtual bool isRunning() const = 0;

    // Starts the clicks of a run: click k at k x `periodMilliseconds` (>= 1) after the first,
    // placed to the frame on the stream's own clock; when `beatsPerMeasure` is above 0, clicks
    // 0, n, 2n, ... are accented. Replaces a run in progress. Returns the time in microseconds
    // from now until the first click is heard, or -1 when the output cannot tell.
    virtual std::int64_t start(std::uint32_t periodMilliseconds, int beatsPerMeasure) = 0;

    // Whether the clicks from the next one on are heard; the beat runs on silently when not.
    virtual void setAudible(bool audible) = 0;
};

// Raised whenever ClickOutput or the factory's arguments change.
constexpr int kClickOutputInterfaceVersion = 2;

// The factory's exported name and type: a new output on the default audio output, silent until
// start(), or null when there is none, it refuses to start, or `interfaceVersion` is not the
// module's. Never throws.
constexpr const char *kClickOutputFactoryName = "metrilo_audio_create";
using ClickOutputFactory = ClickOutput *(*)(int interfaceVersion);
