// SPDX-License-Identifier: MIT
// Feeds arbitrary files to ReadWaveInfo and compares every answer with a small in-memory reader
// that walks the same chunks under the same budget of chunk headers: result, format values,
// data size and duration must agree, and a successful read of a non-zero format never gives a
// negative or non-finite duration. The same bytes are also read through a counting source:
// the answer must be the same, a file within the first block must cost one read, and no file
// more than one read per chunk header (a walk that seeks and reads per chunk, as an unbounded
// walk over a region of empty chunks does, fails here long before it shows as slowness). The
// walk for the declared length of the wider set of containers runs over the same bytes.
#include "core/waveinfo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_waveinfo: %s\n", what);
    std::abort();
}

void check(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

std::uint16_t le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

bool isId(const std::uint8_t *p, const char *id)
{
    return std::memcmp(p, id, 4) == 0;
}

// Where a chunk whose header starts at `pos` ends: header, content, pad byte after odd content.
std::uint64_t chunkEnd(const std::uint8_t *data, std::uint64_t pos)
{
    const std::uint32_t size = le32(data + pos + 4);
    return pos + 8 + size + (size & 1u);
}

// The header position of the first sub-chunk `id` in [pos, limit), or -1. `headers` counts
// the chunk headers looked at; past the reader's budget the search fails.
std::int64_t findChunk(
    const std::uint8_t *data, std::uint64_t pos, std::uint64_t limit, const char *id, int &headers)
{
    while (pos + 8 <= limit) {
        if (++headers > metrilo::kMaxWaveChunks)
            return -1;
        if (isId(data + pos, id))
            return std::int64_t(pos);
        pos = chunkEnd(data, pos);
    }
    return -1;
}

// The expected answer for a file of `size` bytes, written down from the file layout alone.
bool expectedInfo(const std::uint8_t *data, std::uint64_t size, metrilo::TWaveInfo &info)
{
    info = metrilo::TWaveInfo {};
    int headers = 0;
    std::uint64_t pos = 0;
    std::int64_t riff = -1;
    while (pos + 8 <= size) {
        if (++headers > metrilo::kMaxWaveChunks)
            return false;
        if (isId(data + pos, "RIFF")) {
            if (pos + 12 > size)
                return false;
            if (isId(data + pos + 8, "WAVE")) {
                riff = std::int64_t(pos);
                break;
            }
        }
        pos = chunkEnd(data, pos);
    }
    if (riff < 0)
        return false;
    const std::uint64_t riffStart = std::uint64_t(riff);
    const std::uint64_t riffEnd
        = std::min<std::uint64_t>(riffStart + 8 + le32(data + riffStart + 4), size);

    const std::int64_t fmt = findChunk(data, riffStart + 12, riffEnd, "fmt ", headers);
    if (fmt < 0)
        return false;
    const std::uint64_t fmtContent = std::uint64_t(fmt) + 8;
    if (fmtContent + 20 > size)
        return false;
    info.wFormatTag = le16(data + fmtContent);
    info.nChannels = le16(data + fmtContent + 2);
    info.nSamplesPerSec = std::int32_t(le32(data + fmtContent + 4));
    info.wBitsPerSample = le16(data + fmtContent + 14);

    const std::int64_t dataChunk
        = findChunk(data, chunkEnd(data, std::uint64_t(fmt)), riffEnd, "data", headers);
    if (dataChunk < 0)
        return false;
    info.DataSize = le32(data + dataChunk + 4);

    if (info.nChannels == 0 || info.nSamplesPerSec == 0 || info.wBitsPerSample == 0) {
        info = metrilo::TWaveInfo {};
        return true;
    }
    // The reader refuses a rate that reads as negative instead of answering a negative length.
    if (info.nSamplesPerSec < 0)
        return false;
    const std::uint64_t samples = std::uint64_t(info.DataSize) * 8 / info.wBitsPerSample;
    info.Duration = metrilo::Extended(samples) / metrilo::Extended(info.nChannels)
        / metrilo::Extended(info.nSamplesPerSec);
    return true;
}

// True when some "data" chunk header in the file declares `size`.
bool someDataChunkDeclares(const std::uint8_t *data, std::size_t length, std::uint32_t size)
{
    for (std::size_t i = 0; i + 8 <= length; ++i) {
        if (isId(data + i, "data") && le32(data + i + 4) == size)
            return true;
    }
    return false;
}

// The input as a file, counting the reads.
class MemorySource : public metrilo::WaveSource
{
public:
    MemorySource(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::uint64_t size() const override { return m_size; }
    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override
    {
        ++reads;
        if (offset >= m_size)
            return 0;
        const std::size_t got = std::min<std::size_t>(count, m_size - std::size_t(offset));
        std::memcpy(buffer, m_data + offset, got);
        return got;
    }
    int reads = 0;

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
};

// One file name per process, written for every input and removed after it (libFuzzer ends
// without running exit handlers).
const std::filesystem::path &scratchFile()
{
    static const std::filesystem::path path = [] {
        // Memory-backed when there is one: a rewrite per input on disk costs milliseconds.
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path folder = !std::getenv("TMPDIR")
                && std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0
            ? shm
            : std::filesystem::temp_directory_path();
        return folder / ("metrilo-fuzz-wave-" + std::to_string(::getpid()) + ".wav");
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::filesystem::path &path = scratchFile();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "cannot write the scratch file");
    check(std::fwrite(data, 1, size, file) == size, "short write of the scratch file");
    check(std::fclose(file) == 0, "cannot close the scratch file");

    metrilo::TWaveInfo info;
    info.nChannels = 7; // must be overwritten on every path
    const bool read = metrilo::ReadWaveInfo(path, info);
    std::error_code ec;
    std::filesystem::remove(path, ec);

    metrilo::TWaveInfo expected;
    const bool expectedRead = expectedInfo(data, size, expected);
    check(read == expectedRead, "result differs from the chunk walk");

    MemorySource source(data, size);
    metrilo::TWaveInfo fromMemory;
    check(metrilo::ReadWaveInfo(source, fromMemory) == read, "result differs through a source");
    check(fromMemory.wFormatTag == info.wFormatTag && fromMemory.nChannels == info.nChannels
            && fromMemory.nSamplesPerSec == info.nSamplesPerSec
            && fromMemory.wBitsPerSample == info.wBitsPerSample
            && fromMemory.DataSize == info.DataSize && fromMemory.Duration == info.Duration,
        "fields differ through a source");
    check(size > metrilo::kWaveFirstReadBytes || source.reads <= 1,
        "more than one read of a small file");
    check(source.reads <= metrilo::kMaxWaveChunks + 1, "more reads than chunk headers");

    // The declared length's walk (RIFF, RF64, Wave64, AIFF): bounded as the other, and never
    // more bytes present than declared or than the file holds.
    MemorySource lengthSource(data, size);
    metrilo::DeclaredLength length;
    if (metrilo::ReadDeclaredLength(lengthSource, length))
        check(length.presentBytes <= length.dataBytes && length.presentBytes <= size,
            "more bytes present than declared or held");
    // A header read and at most one read of its content per chunk header.
    check(lengthSource.reads <= 2 * metrilo::kMaxWaveChunks + 2,
        "more reads than chunk headers in the declared length's walk");
    if (!read)
        return 0;

    if (info.nChannels != 0 && info.nSamplesPerSec != 0 && info.wBitsPerSample != 0) {
        check(std::isfinite(info.Duration), "duration not finite");
        check(info.Duration >= 0, "duration negative");
        check(someDataChunkDeclares(data, size, info.DataSize),
            "DataSize is no data chunk's size field");
    } else {
        check(info.wFormatTag == 0 && info.nChannels == 0 && info.nSamplesPerSec == 0
                && info.wBitsPerSample == 0 && info.DataSize == 0 && info.Duration == 0,
            "a zero format leaves fields set");
    }
    check(info.wFormatTag == expected.wFormatTag, "wFormatTag differs");
    check(info.nChannels == expected.nChannels, "nChannels differs");
    check(info.nSamplesPerSec == expected.nSamplesPerSec, "nSamplesPerSec differs");
    check(info.wBitsPerSample == expected.wBitsPerSample, "wBitsPerSample differs");
    check(info.DataSize == expected.DataSize, "DataSize differs");
    check(info.Duration == expected.Duration, "Duration differs");
    return 0;
}
