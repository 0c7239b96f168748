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
class FileSource final : public DescriptorWaveSource
{
public:
    explicit FileSource(const std::filesystem::path &path)
        : DescriptorWaveSource(-1, 0)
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

private:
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

    // Counts one chunk header against the walk's budget: false once it is used up.
    bool spendHeader() { return ++m_headers <= kMaxWaveChunks; }

    // The chunk header at `pos`, or nothing when the file ends before it or the walk has
    // used up its budget of headers.
    std::optional<ChunkHeader> headerAt(std::uint64_t pos)
    {
        if (!spendHeader())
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

std::uint64_t readLe64(const unsigned char *p)
{
    return static_cast<std::uint64_t>(readLe32(p))
        | (static_cast<std::uint64_t>(readLe32(p + 4)) << 32);
}

std::uint32_t readBe32(const unsigned char *p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

bool sameBytes(const unsigned char *p, const unsigned char *expected, std::size_t count)
{
    return std::equal(p, p + count, expected);
}

bool sameBytes(const unsigned char *p, const char *letters, std::size_t count)
{
    return sameBytes(p, reinterpret_cast<const unsigned char *>(letters), count);
}

// A stream writer's size before it knows the length: no declared length at all.
bool placeholderSize(std::uint64_t size, std::uint64_t allOnes)
{
    return size == 0 || size == allOnes;
}

// The format chunk's block alignment, when its samples are one fixed size each: PCM, float,
// A-law or mu-law, also behind the extensible format's sub-format. 0 otherwise.
std::uint16_t fixedBlockAlign(const unsigned char *format, std::uint64_t formatSize)
{
    constexpr std::uint16_t kExtensible = 0xFFFE;
    std::uint16_t tag = readLe16(format);
    // The sub-format's first two bytes, at 24 of an extensible format of at least 40 bytes.
    if (tag == kExtensible)
        tag = formatSize >= 40 ? readLe16(format + 24) : 0;
    const bool fixed = tag == 1 || tag == 3 || tag == 6 || tag == 7;
    return fixed ? readLe16(format + 12) : 0;
}

// Fills `Length` from the data that starts at `dataStart` with `dataBytes` and `frames`
// declared.
bool fillLength(const ChunkReader &reader, std::uint64_t dataStart, std::uint64_t dataBytes,
    std::uint64_t frames, DeclaredLength &Length)
{
    Length.dataBytes = dataBytes;
    Length.presentBytes
        = dataStart >= reader.size() ? 0 : std::min(dataBytes, reader.size() - dataStart);
    Length.frames = frames;
    return true;
}

// RIFF "WAVE" and RF64 (or BW64) "WAVE": the data size from the "data" chunk, or for RF64
// from the "ds64" chunk before it. A compressed format's "fact" count is left alone: writers
// disagree on what it counts.
bool readRiffLength(ChunkReader &reader, bool rf64, DeclaredLength &Length)
{
    const unsigned char *form = reader.bytesAt(0, kChunkHeaderSize + kFormTypeSize);
    if (!form || !sameId(form + kChunkHeaderSize, kWave))
        return false;
    const std::uint64_t riffEnd = reader.size();
    std::uint64_t pos = kChunkHeaderSize + kFormTypeSize;
    std::uint64_t ds64DataBytes = 0;
    std::uint16_t blockAlign = 0;
    std::uint32_t rate = 0;
    while (pos + kChunkHeaderSize <= riffEnd) {
        const std::optional<ChunkHeader> header = reader.headerAt(pos);
        if (!header)
            return false;
        if (rf64 && sameBytes(header->id, "ds64", 4)) {
            const unsigned char *ds64 = reader.bytesAt(header->contentStart(), 16);
            if (!ds64)
                return false;
            ds64DataBytes = readLe64(ds64 + 8);
        } else if (sameId(header->id, kFmt)) {
            const unsigned char *format = reader.bytesAt(header->contentStart(), 16);
            if (!format)
                return false;
            // The extensible format's sub-format lies further in, when the chunk holds it.
            const unsigned char *extensible
                = header->size >= 40 ? reader.bytesAt(header->contentStart(), 40) : nullptr;
            blockAlign = fixedBlockAlign(extensible ? extensible : format,
                extensible ? header->size : std::min<std::uint64_t>(header->size, 16));
            rate = readLe32(format + 4);
        } else if (sameId(header->id, kData)) {
            const std::uint64_t dataBytes
                = rf64 && header->size == 0xFFFFFFFFu ? ds64DataBytes : header->size;
            if (placeholderSize(dataBytes, rf64 ? ~std::uint64_t { 0 } : 0xFFFFFFFFu))
                return false;
            Length.sampleRate = rate;
            Length.rf64 = rf64;
            return fillLength(reader, header->contentStart(), dataBytes,
                blockAlign > 0 ? dataBytes / blockAlign : 0, Length);
        }
        pos = header->end();
    }
    return false;
}

// Wave64: 16-byte identifiers, 64-bit sizes that count the 24-byte header, chunks aligned to
// 8 bytes.
bool readWave64Length(ChunkReader &reader, DeclaredLength &Length)
{
    // The "riff" identifier's tail after its four letters, and the tail of all the others.
    static constexpr unsigned char kRiffTail[]
        = { 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    static constexpr unsigned char kWaveTail[]
        = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    constexpr std::uint64_t kHeader = 24;
    const unsigned char *form = reader.bytesAt(0, 40);
    if (!form || !sameBytes(form + 4, kRiffTail, 12) || !sameBytes(form + 24, "wave", 4)
        || !sameBytes(form + 28, kWaveTail, 12))
        return false;
    std::uint64_t pos = 40;
    std::uint16_t blockAlign = 0;
    while (pos + kHeader <= reader.size()) {
        if (!reader.spendHeader())
            return false;
        const unsigned char *header = reader.bytesAt(pos, kHeader);
        if (!header || !sameBytes(header + 4, kWaveTail, 12))
            return false;
        const std::uint64_t size = readLe64(header + 16);
        if (size < kHeader)
            return false;
        if (sameBytes(header, "fmt ", 4)) {
            const unsigned char *format = reader.bytesAt(pos + kHeader, 16);
            if (!format)
                return false;
            const std::uint64_t formatSize = size - kHeader;
            const unsigned char *extensible
                = formatSize >= 40 ? reader.bytesAt(pos + kHeader, 40) : nullptr;
            blockAlign
                = fixedBlockAlign(extensible ? extensible : format, extensible ? formatSize : 16);
        } else if (sameBytes(header, "data", 4)) {
            const std::uint64_t dataBytes = size - kHeader;
            if (placeholderSize(dataBytes, ~std::uint64_t { 0 } - kHeader))
                return false;
            return fillLength(reader, pos + kHeader, dataBytes,
                blockAlign > 0 ? dataBytes / blockAlign : 0, Length);
        }
        // The next chunk at the next multiple of 8; a size near 2^64 ends the walk.
        if (size > reader.size())
            return false;
        pos += (size + 7) & ~std::uint64_t { 7 };
    }
    return false;
}

// AIFF and AIFC: big-endian chunks; the frame count from "COMM", the data from "SSND" (after
// its offset and block size fields).
bool readAiffLength(ChunkReader &reader, DeclaredLength &Length)
{
    const unsigned char *form = reader.bytesAt(0, 12);
    if (!form || !(sameBytes(form + 8, "AIFF", 4) || sameBytes(form + 8, "AIFC", 4)))
        return false;
    std::uint64_t pos = 12;
    std::optional<std::uint64_t> frames;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> sound; // content start, size
    while (pos + kChunkHeaderSize <= reader.size() && !(frames && sound)) {
        if (!reader.spendHeader())
            return false;
        const unsigned char *header = reader.bytesAt(pos, kChunkHeaderSize);
        if (!header)
            return false;
        const std::uint32_t size = readBe32(header + 4);
        if (sameBytes(header, "COMM", 4)) {
            const unsigned char *common = reader.bytesAt(pos + kChunkHeaderSize, 6);
            if (!common)
                return false;
            frames = readBe32(common + 2);
        } else if (sameBytes(header, "SSND", 4)) {
            sound.emplace(pos + kChunkHeaderSize, size);
        }
        pos += kChunkHeaderSize + size + (size & 1u);
    }
    // The sound data after the 8 bytes of offset and block size.
    if (!frames || !sound || sound->second <= 8 || placeholderSize(sound->second, 0xFFFFFFFFu))
        return false;
    return fillLength(reader, sound->first + 8, sound->second - 8, *frames, Length);
}

} // namespace

#if __has_include(<unistd.h>)
std::size_t DescriptorWaveSource::readAt(
    std::uint64_t offset, unsigned char *buffer, std::size_t count)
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
#endif

Extended WaveDurationOf(const TWaveInfo &Info, std::uint64_t DataBytes)
{
    if (Info.nChannels == 0 || Info.nSamplesPerSec <= 0 || Info.wBitsPerSample == 0)
        return 0;
    // Whole samples: 64-bit, so DataBytes * 8 is exact for every size below 2^61.
    const std::uint64_t sampleCount = DataBytes * 8u / Info.wBitsPerSample;
    return static_cast<Extended>(sampleCount) / static_cast<Extended>(Info.nChannels)
        / static_cast<Extended>(Info.nSamplesPerSec);
}

bool ReadDeclaredLength(WaveSource &Source, DeclaredLength &Length)
{
    Length = DeclaredLength {};
    ChunkReader reader(Source);
    const unsigned char *id = reader.bytesAt(0, 4);
    if (!id)
        return false;
    if (sameId(id, kRiff))
        return readRiffLength(reader, false, Length);
    if (sameBytes(id, "RF64", 4) || sameBytes(id, "BW64", 4))
        return readRiffLength(reader, true, Length);
    if (sameBytes(id, "riff", 4))
        return readWave64Length(reader, Length);
    if (sameBytes(id, "FORM", 4))
        return readAiffLength(reader, Length);
    return false;
}

bool ReadDeclaredLength(const std::filesystem::path &FileName, DeclaredLength &Length)
{
    Length = DeclaredLength {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return false;
    FileSource source(FileName);
    return source.ok() && ReadDeclaredLength(source, Length);
}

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
    Info.Duration = WaveDurationOf(Info, Info.DataSize);
    return true;
}

} // namespace metrilo
