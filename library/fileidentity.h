// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace metrilo {

// What tells a file's contents from those it had before, without decoding it: where it lives,
// its size and time of change, and a hash of its bytes that catches a change which keeps the
// time (a copy with `cp -p`, a tool that restores the time, a clock set back).
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0; // bytes
    std::int64_t mtimeNs = 0; // time of last change, ns since 1970
    std::uint64_t contentHash = 0; // see IdentifyFile
};

// Files up to this size are hashed whole; larger ones by kSampledBlocks blocks of
// kSampledBlockBytes spread evenly from the first byte to the last (the first and the last
// among them), with the size: a header rewritten, a tail appended or cut, or any block
// changed is caught, while a 100 MB recording is read for 1 MB, not for all of it.
constexpr std::int64_t kWholeHashBytes = 1024 * 1024;
constexpr int kSampledBlocks = 16;
constexpr std::int64_t kSampledBlockBytes = 64 * 1024;

// The identity of the regular file at `path` (links followed), hashed with XXH3-64; nullopt
// when it is not a regular file or cannot be opened or read (the analysis then says why).
// Never blocks on a FIFO or a device.
std::optional<FileIdentity> IdentifyFile(const char *path);

// Whether the file at `path` still has the device, inode, size and time of `identity` (a cheap
// check that it did not change while it was analysed).
bool StillSameFile(const char *path, const FileIdentity &identity);

} // namespace metrilo

namespace metrilo {

// XXH3-64 of every byte of the file at `path` (a program's module, to tell one build from
// another); nullopt when it cannot be read.
std::optional<std::uint64_t> HashWholeFile(const char *path);

} // namespace metrilo
