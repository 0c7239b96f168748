// SPDX-License-Identifier: MIT
#include "core/waveinfo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#if __has_include(<unistd.h>)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fstream>
#include <ios>
#endif

namespace metrilo {

namespace {

using FourCC = std::array<char, 4>;

constexpr FourCC kRiff { 'R', 'I', 'F', 'F' };
constexpr FourCC kWave { 'W', 'A', 'V', 'E' };
constexpr FourCC kFmt { 'f', 'm', 't', ' ' };
constexpr FourCC kData { 'd', 'a', 't', 'a' };

constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint64_t kFormTypeSize = 4;
// wFormatTag, nChannels, nSamplesPerSec, average bytes per second, block alignment and
// wBitsPerSample: read as one block even when the "fmt " chunk is shorter.
constexpr std::size_t kFormatReadSize = 20;

std::uint16_t readLe16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t readLe32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool sameId(const unsigned char *p, const FourCC &id)
{
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (p[i] != static_cast<unsigned char>(id[i]))
            return false;
    }
    return true;
}

#if __has_include(<unistd.h>)
// The file through one descriptor: open, fstat, one pread per block, close.
class FileSource final : public WaveSource
{
public:
    explicit FileSource(const std::filesystem::path &path)
    {
        // Non-blocking, so a file swapped for a pipe since the caller's check cannot block
        // the open; the fstat below then refuses it.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        struct stat status = {};
        if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
            return;
        m_size = static_cast<std::uint64_t>(status.st_size);
        m_ok = true;
    }
    ~FileSource() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool ok() const { return m_ok; }
    std::uint64_t size() const override { return m_size; }

    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override
    {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n
                = ::pread(m_fd, buffer + got, count - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_ok = false;
};
#else
// The file through the standard library's stream, where there is no POSIX descriptor.
class FileSource final : public WaveSource
{
public:
    explicit FileSource(const std::filesystem::path &path)
        : m_in(path, std::ios::in | std::ios::binary)
    {
        if (!m_in.is_open())
            return;
        m_in.seekg(0, std::ios::end);
        const std::streamoff size = m_in.tellg();
        if (!m_in || size < 0)
            return;
        m_size = static_cast<std::uint64_t>(size);
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    std::uint64_t size() const override { return m_size; }

    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override
    {
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        if (!m_in)
            return 0;
        m_in.read(reinterpret_cast<char *>(buffer), static_cast<std::streamsize>(count));
        const std::streamsize got = m_in.gcount();
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    std::ifstream m_in; // closed by its destructor on every path
    std::uint64_t m_size = 0;
    bool m_ok = false;
};
#endif

struct ChunkHeader
{
    std::uint64_t start = 0; // position of the identifier
    unsigned char id[4] = {};
    std::uint32_t size = 0; // declared content size

    std::uint64_t contentStart() const { return start + kChunkHeaderSize; }
    // Content plus the pad byte after odd-sized content. 64-bit, so a size near 0xFFFFFFFF
    // cannot wrap the position around.
    std::uint64_t end() const { return contentStart() + size + (size & 1u); }
};

// The file's bytes held one block at a time, and the walk's chunk budget. It never hands out
// more than was actually read.
class ChunkReader
{
public:
    explicit ChunkReader(WaveSource &source)
        : m_source(source)
        , m_size(source.size())
    {
    }

    std::uint64_t size() const { return m_size; }

    // `count` bytes at `pos`, or null when the file holds fewer there.
    const unsigned char *bytesAt(std::uint64_t pos, std::size_t count)
    {
        if (pos > m_size || count > m_size - pos)
            return nullptr;
        if (pos >= m_blockStart && pos - m_blockStart <= m_blockLength
            && count <= m_blockLength - (pos - m_blockStart))
            return m_block.data() + (pos - m_blockStart);
        // A walk that goes on just past the block reads twice as much next time; a jump
        // far ahead (past a large chunk) starts small again.
        const bool nearby = m_blockLength > 0 && pos >= m_blockStart
            && pos - m_blockStart < m_blockLength + kWaveMaxBlockBytes;
        std::size_t length
            = nearby ? std::min(m_blockLength * 2, kWaveMaxBlockBytes) : kWaveFirstReadBytes;
        length = std::max(length, count);
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - pos));
        m_block.resize(length);
        const std::size_t got = m_source.readAt(pos, m_block.data(), length);
        m_blockStart = pos;
        m_blockLength = got;
        return got >= count ? m_block.data() : nullptr;
    }

    // The chunk header at `pos`, or nothing when the file ends before it or the walk has
    // used up its budget of headers.
    std::optional<ChunkHeader> headerAt(std::uint64_t pos)
    {
        if (++m_headers > kMaxWaveChunks)
            return std::nullopt;
        const unsigned char *raw = bytesAt(pos, kChunkHeaderSize);
        if (!raw)
            return std::nullopt;
        ChunkHeader header;
        header.start = pos;
        std::copy(raw, raw + 4, header.id);
        header.size = readLe32(raw + 4);
        return header;
    }

private:
    WaveSource &m_source;
    std::uint64_t m_size;
    std::vector<unsigned char> m_block;
    std::uint64_t m_blockStart = 0;
    std::size_t m_blockLength = 0;
    int m_headers = 0;
};

// The first top-level "RIFF" chunk of form type "WAVE"; other chunks are skipped by size.
std::optional<ChunkHeader> findWaveForm(ChunkReader &reader)
{
    std::uint64_t pos = 0;
    // Every step moves at least one header forward, so a zero or forged size cannot loop.
    while (pos + kChunkHeaderSize <= reader.size()) {
        const std::optional<ChunkHeader> header = reader.headerAt(pos);
        if (!header)
            return std::nullopt;
        if (sameId(header->id, kRiff)) {
            const unsigned char *formType = reader.bytesAt(header->contentStart(), kFormTypeSize);
            if (!formType)
                return std::nullopt;
            if (sameId(formType, kWave))
                return header;
        }
        pos = header->end();
    }
    return std::nullopt;
}

// The first sub-chunk `id` whose header starts at or after `pos` and lies wholly before
// `limit` (the end of the enclosing chunk, clipped to the end of the file).
std::optional<ChunkHeader> findSubChunk(
    ChunkReader &reader, std::uint64_t pos, std::uint64_t limit, const FourCC &id)
{
    while (pos + kChunkHeaderSize <= limit) {
        const std::optional<ChunkHeader> header = reader.headerAt(pos);
        if (!header)
            return std::nullopt;
        if (sameId(header->id, id))
            return header;
        pos = header->end();
    }
    return std::nullopt;
}

} // namespace

bool ReadWaveInfo(const std::filesystem::path &FileName, TWaveInfo &Info)
{
    Info = TWaveInfo {};

    // Only plain files: a directory cannot be read, and a device or pipe could block or
    // deliver bytes without end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return false;

    FileSource source(FileName);
    if (!source.ok())
        return false;
    return ReadWaveInfo(source, Info);
}

bool ReadWaveInfo(WaveSource &Source, TWaveInfo &Info)
{
    Info = TWaveInfo {};
    ChunkReader reader(Source);

    const std::optional<ChunkHeader> riff = findWaveForm(reader);
    if (!riff)
        return false;

    // A RIFF size that claims more than the file holds is common for files written as a
    // stream; the search then simply ends with the file.
    const std::uint64_t riffEnd = std::min(riff->contentStart() + riff->size, reader.size());
    const std::uint64_t firstSubChunk = riff->contentStart() + kFormTypeSize;

    const std::optional<ChunkHeader> fmt = findSubChunk(reader, firstSubChunk, riffEnd, kFmt);
    if (!fmt)
        return false;

    const unsigned char *format = reader.bytesAt(fmt->contentStart(), kFormatReadSize);
    if (!format)
        return false;
    Info.wFormatTag = readLe16(format + 0);
    Info.nChannels = readLe16(format + 2);
    Info.nSamplesPerSec = static_cast<std::int32_t>(readLe32(format + 4));
    Info.wBitsPerSample = readLe16(format + 14);

    const std::optional<ChunkHeader> data = findSubChunk(reader, fmt->end(), riffEnd, kData);
    if (!data)
        return false;
    Info.DataSize = data->size;

    if (Info.nChannels == 0 || Info.nSamplesPerSec == 0 || Info.wBitsPerSample == 0) {
        Info = TWaveInfo {};
        return true;
    }
    // A rate at or above 2^31 samples per second reads as negative: a corrupt header whose
    // duration would come out negative.
    if (Info.nSamplesPerSec < 0)
        return false;

    // 64-bit, so DataSize * 8 is exact for every 32-bit size.
    const std::uint64_t sampleCount
        = static_cast<std::uint64_t>(Info.DataSize) * 8u / Info.wBitsPerSample;
    Info.Duration = static_cast<Extended>(sampleCount) / static_cast<Extended>(Info.nChannels)
        / static_cast<Extended>(Info.nSamplesPerSec);
    return true;
}

} // namespace metrilo
