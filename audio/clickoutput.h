// SPDX-License-Identifier: MIT
#pragma once

// The bridge between the program and the audio module (metrilo_audio), which the program loads
// only when the metronome first starts: the module brings the whole audio stack with it, which
// start-up never needs.
//
// The module exports one C function, metrilo_audio_create(), that opens a click output on the
// system's default audio output. Program and module are built together from this header; the
// interface version guards against a module left over from another build.

// A running audio stream into which clicks are mixed. Made by the module; deleting it closes the
// stream. Used from the thread that made it.
class ClickOutput
{
public:
    virtual ~ClickOutput() = default;

    // False once the stream has stopped for good (device gone, server ended); a short underrun
    // does not count.
    virtual bool isRunning() const = 0;
    // Starts a click at the stream's next read; never blocks.
    virtual void trigger() = 0;
};

// Raised whenever ClickOutput or the factory's arguments change.
constexpr int kClickOutputInterfaceVersion = 1;

// The factory's exported name and type: a new output on the default audio output, or null when
// there is none, it refuses to start, or `interfaceVersion` is not the module's. Never throws.
constexpr const char *kClickOutputFactoryName = "metrilo_audio_create";
using ClickOutputFactory = ClickOutput *(*)(int interfaceVersion);
