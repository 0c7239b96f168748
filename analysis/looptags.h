// SPDX-License-Identifier: MIT
#pragma once

#include "core/looptags.h"

#include <cstddef>
#include <string_view>

// The tempo that an audio file states about itself, in this order: a WAV file's acid chunk or
// an AIFF file's basc chunk (through libsndfile's loop information), an MP3's ID3v2 TBPM (with
// the exact value of a TXXX "BPM" frame that agrees with it), a BPM comment of an Ogg Vorbis,
// Opus or FLAC file, an MP4 file's tmpo (through TagLib), and last the file's own name. A
// value that is not a plausible tempo is never trusted: it gives a note, and the next source is
// asked. The kind of file is told by the name's extension. Never throws.

// A file by its descriptor (left open), `path` for its name.
metrilo::StatedTempo ReadStatedTempo(int fd, std::string_view path);

// A file held in memory (the fuzzer's way in); `name` tells its kind and holds the name's tempo.
metrilo::StatedTempo ReadStatedTempoMemory(
    const void *data, std::size_t size, std::string_view name);
