// SPDX-License-Identifier: MIT
#include "library/fileidentity.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace metrilo {

namespace {

// Identifying a file takes its metadata and its bytes from one open descriptor, so both describe
// the same file even if the path is renamed or replaced meanwhile. The size goes into an XXH3
// state first, then either the whole content or evenly spaced blocks, through a shared range
// reader that fails on a short file. A later check repeats only the stat and compares it with the
// stored fields. The full-file hash uses the same reader without the size.
std::int64_t mtimeNsOf(const struct stat &status)
{
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Reads `bytes` at `offset` into the hash; false on a read error or a file cut meanwhile.
bool hashRange(
    int fd, XXH3_state_t *state, std::int64_t offset, std::int64_t bytes, std::vector<char> &buffer)
{
    // pread takes its offset explicitly and may return fewer bytes than asked, so the loop
    // advances by what arrived. A range of zero bytes succeeds without reading.
    while (bytes > 0) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(bytes, static_cast<std::int64_t>(buffer.size())));
        const ssize_t got = ::pread(fd, buffer.data(), want, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file now ends before the range does; a partial hash must not pass for a
        // complete one.
        if (got <= 0)
            return false;
        XXH3_64bits_update(state, buffer.data(), static_cast<std::size_t>(got));
        offset += got;
        bytes -= got;
    }
    return true;
}

// Owns the descriptor, so every early return closes it; a failed open leaves -1, which is skipped.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<FileIdentity> IdentifyFile(const char *path)
{
    struct stat named = {};
    // Checked before opening, because merely opening a device can have side effects.
    if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode))
        return std::nullopt;
    // Non-blocking: the name may have become a FIFO since the stat.
    const Descriptor file { ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) };
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.mtimeNs = mtimeNsOf(status);

    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(
        XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK)
        return std::nullopt;
    // Feeding the size first separates large files whose sampled blocks agree but whose lengths
    // differ.
    XXH3_64bits_update(state.get(), &identity.size, sizeof identity.size);
    std::vector<char> buffer(static_cast<std::size_t>(kSampledBlockBytes));
    // The limit equals 16 blocks of 64 KiB, so the blocks of any larger file do not overlap.
    if (identity.size <= kWholeHashBytes) {
        if (!hashRange(file.fd, state.get(), 0, identity.size, buffer))
            return std::nullopt;
    } else {
        const std::int64_t lastStart = identity.size - kSampledBlockBytes;
        for (int block = 0; block < kSampledBlocks; ++block) {
            // Multiplying before dividing makes the last block start exactly at lastStart and end
            // at the last byte. For 104857600 bytes lastStart is 104792064, block 1 starts at
            // 6986137 and block 15 at 104792064.
            const std::int64_t offset = lastStart * block / (kSampledBlocks - 1);
            if (!hashRange(file.fd, state.get(), offset, kSampledBlockBytes, buffer))
                return std::nullopt;
        }
    }
    identity.contentHash = XXH3_64bits_digest(state.get());
    return identity;
}

// A failed stat, as for a deleted file, counts as changed. contentHash is not compared, which
// keeps the cost to one stat call.
bool StillSameFile(const char *path, const FileIdentity &identity)
{
    struct stat status = {};
    return ::stat(path, &status) == 0
        && static_cast<std::uint64_t>(status.st_dev) == identity.device
        && static_cast<std::uint64_t>(status.st_ino) == identity.inode
        && static_cast<std::int64_t>(status.st_size) == identity.size
        && mtimeNsOf(status) == identity.mtimeNs;
}

} // namespace metrilo

namespace metrilo {

// Covers the size seen by fstat; a file cut before that point gives nullopt. The size is not
// hashed, so the result is not comparable with FileIdentity::contentHash, even for small files.
std::optional<std::uint64_t> HashWholeFile(const char *path)
{
    const Descriptor file { ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) };
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(
        XXH3_createState(), &XXH3_freeState);
    std::vector<char> buffer(static_cast<std::size_t>(kSampledBlockBytes));
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK
        || !hashRange(file.fd, state.get(), 0, static_cast<std::int64_t>(status.st_size), buffer))
        return std::nullopt;
    return XXH3_64bits_digest(state.get());
}

} // namespace metrilo
