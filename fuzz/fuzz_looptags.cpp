// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the readers of the tempo that a file states: the first byte chooses
// the kind of file (the extension that the readers go by), the rest is the file, and its first
// bytes also make the file's name. Whatever the bytes, a trusted tempo is a plausible one with
// its source, and every value not trusted is one short note.
#include "analysis/looptags.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_looptags: %s\n", what);
        std::abort();
    }
}

constexpr std::array<const char *, 8> kExtensions { "wav", "aiff", "mp3", "flac", "ogg", "opus",
    "m4a", "rf64" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char *extension = kExtensions[data[0] % kExtensions.size()];
    ++data;
    --size;
    // A name from the file's first bytes, up to its first NUL: what a hostile name can hold.
    std::string name;
    for (std::size_t i = 0; i < size && i < 64 && data[i] != 0; ++i)
        name += static_cast<char>(data[i]);
    name += std::string(".") + extension;
    const metrilo::StatedTempo stated = ReadStatedTempoMemory(data, size, name);
    if (stated.source == metrilo::TagSource::None) {
        check(stated.bpm == 0, "a tempo without a source");
    } else {
        check(std::isfinite(stated.bpm) && stated.bpm >= metrilo::kLowestStatedBpm
                && stated.bpm <= metrilo::kHighestStatedBpm,
            "an implausible tempo trusted");
    }
    check(stated.notes.size() <= 4, "more notes than sources");
    for (const std::string &note : stated.notes) {
        check(!note.empty() && note.size() < 256, "a note empty or too long");
        check(note.find('\n') == std::string::npos, "a note of more than one line");
    }
    return 0;
}
