// SPDX-License-Identifier: MIT
#pragma once

#include "core/clickpattern.h"
#include "core/clickschedule.h"
#include "core/clickvoices.h"
#include "core/sessiongrid.h"

#include <cstdint>

// The bridge between the program and the audio module (metrilo_audio), which the program loads
// only once the click is wanted (after the window's first frame at the earliest): the module
// brings the whole audio stack with it, which start-up never needs.
//
// The module exports one C function, metrilo_audio_create(), that opens a click output on the
// system's default audio output. Program and module are built together from this header; the
// interface version guards against a module left over from another build.

// What a run plays: the pattern at the window's beat period, in a voice at a volume.
struct ClickRun
{
    metrilo::ClickPattern pattern;
    std::uint32_t periodMilliseconds = 500; // per quarter note, >= 1; the trainer's replace it
    metrilo::ClickVoice voice = metrilo::ClickVoice::WoodBlock;
    double volume = 1.0; // linear gain, [0, 1]
    bool audible = true;
    // With a shared tempo session: the exact tempo in quarter notes per minute, which replaces
    // periodMilliseconds when above 0, and the time of the first click, in microseconds on
    // std::chrono::steady_clock, when above 0 (else as soon as the stream is ready). A time
    // the stream can no longer reach moves the run on by whole measures.
    double bpm = 0;
    std::int64_t firstClickMicros = 0;
    // With a shared tempo session (`session` true): its timeline, whose pulses the clicks fall
    // on, placed again by the stream's own clock at every write, and the bar in session beats.
    // The run's first click is the first bar line at or after firstClickMicros.
    bool session = false;
    metrilo::SessionTimeline timeline;
    double quantum = 4;
    // For a change of a run in progress without a session: the pulse of the run (as the lamp
    // counts it) from which the new tempo and pattern play.
    metrilo::SchedulePosition changeFrom;
};

// A stream that places the metronome's clicks itself, by frame count, from the audio system's
// own thread: nothing the program's threads do can move a click. Made by the module, which
// connects to the sound server on that thread, so making one never waits for the server.
// Deleting it ends the sound at once and leaves no thread or stream behind. Its methods are
// called from one program thread (not necessarily the one that made it) and never block on
// the sound server.
class ClickOutput
{
public:
    virtual ~ClickOutput() = default;

    // False once the output is dead for good: the server refused or lost the connection or the
    // stream, or the stream played nothing for 3 s while its sink was running (a suspended
    // sink that is waking up, or a corked stream, is not dead). True while connecting.
    virtual bool isRunning() const = 0;
    // True once a run given now starts within the server's own latency: connected, the stream
    // ready. False while connecting, and once dead.
    virtual bool isReady() const { return isRunning(); }

    // Starts the clicks of `run` as soon as the stream is ready: on a stream that has played
    // nothing yet the first click comes at its head, after the short lead-in that the server's
    // fade-in needs; on one that plays already, just ahead of what is heard now. Replaces a run
    // in progress.
    virtual void start(const ClickRun &run) = 0;

    // Whether the clicks from the next one on are heard; the beat runs on silently when not.
    virtual void setAudible(bool audible) = 0;

    // Changes the run in progress without a break in the stream; the frames already queued
    // after the change are written again. Without a session, the new tempo and pattern play
    // from the pulse at run.changeFrom, or from the first pulse the stream can still change
    // when that one is queued for good (the first bar line, for a new pattern). With a session,
    // a new timeline takes over from its first pulse the stream can still change that does not
    // click a beat twice. Voice and volume are heard from the first click not yet taken.
    // Before any run, or on an output that cannot change one, it starts the run afresh.
    virtual void change(const ClickRun &run) { start(run); }
};

// Raised whenever ClickOutput, ClickRun or the factory's arguments change.
constexpr int kClickOutputInterfaceVersion = 6;

// The factory's exported name and type: a new output on the default audio output, silent until
// start(), or null when `interfaceVersion` is not the module's or nothing can be set up. It
// does not wait for the server: a missing server shows later as isRunning() false. Never
// throws.
constexpr const char *kClickOutputFactoryName = "metrilo_audio_create";
using ClickOutputFactory = ClickOutput *(*)(int interfaceVersion);
