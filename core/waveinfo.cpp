// SPDX-License-Identifier: MIT
#include "core/waveinfo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <optional>
#include <system_error>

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

// Random access to the file that never hands out more than was actually read.
class ChunkReader
{
public:
    explicit ChunkReader(const std::filesystem::path &path)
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
    std::uint64_t size() const { return m_size; }

    // Reads up to `count` bytes at `pos`; returns how many were obtained.
    std::size_t readAt(std::uint64_t pos, unsigned char *buffer, std::size_t count)
    {
        if (pos >= m_size)
            return 0;
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
        if (!m_in)
            return 0;
        m_in.read(reinterpret_cast<char *>(buffer), static_cast<std::streamsize>(count));
        const std::streamsize got = m_in.gcount();
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    std::optional<ChunkHeader> headerAt(std::uint64_t pos)
    {
        unsigned char raw[kChunkHeaderSize];
        if (readAt(pos, raw, sizeof raw) != sizeof raw)
            return std::nullopt;
        ChunkHeader header;
        header.start = pos;
        for (std::size_t i = 0; i < 4; ++i)
            header.id[i] = raw[i];
        header.size = readLe32(raw + 4);
        return header;
    }

private:
    std::ifstream m_in; // closed by its destructor on every path
    std::uint64_t m_size = 0;
    bool m_ok = false;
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
            unsigned char formType[kFormTypeSize];
            if (reader.readAt(header->contentStart(), formType, sizeof formType) != sizeof formType)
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

    ChunkReader reader(FileName);
    if (!reader.ok())
        return false;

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

    unsigned char format[kFormatReadSize];
    if (reader.readAt(fmt->contentStart(), format, sizeof format) != sizeof format)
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
