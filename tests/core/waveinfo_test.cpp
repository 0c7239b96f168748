// SPDX-License-Identifier: MIT
#include "core/waveinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace metrilo;
namespace fs = std::filesystem;

namespace {

// Little-endian byte helpers for building wave files by hand.
std::string le16(std::uint16_t v)
{
    return { static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF) };
}

std::string le32(std::uint32_t v)
{
    return { static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
        static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF) };
}

// A chunk: identifier, size field (the content's length unless forged), content, and the pad
// byte after odd-sized content.
std::string chunk(std::string_view id, std::string_view content,
    std::optional<std::uint32_t> declaredSize = std::nullopt)
{
    std::string bytes(id);
    bytes += le32(declaredSize.value_or(static_cast<std::uint32_t>(content.size())));
    bytes += content;
    if (content.size() % 2 == 1)
        bytes += '\0';
    return bytes;
}

// Just the header of a chunk, for a "data" chunk whose content is declared but not written.
std::string chunkHeader(std::string_view id, std::uint32_t declaredSize)
{
    return std::string(id) + le32(declaredSize);
}

// The 16 bytes of a PCM format chunk's content.
std::string pcmFormat(
    std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t tag = 1)
{
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign)
        + le16(bits);
}

// A "RIFF" chunk of the given form type around `body`; its size field counts the form type.
std::string riff(std::string_view formType, std::string_view body,
    std::optional<std::uint32_t> declaredSize = std::nullopt)
{
    std::string content = std::string(formType) + std::string(body);
    return chunk("RIFF", content, declaredSize);
}

std::string wave(std::string_view body, std::optional<std::uint32_t> declaredSize = std::nullopt)
{
    return riff("WAVE", body, declaredSize);
}

class WaveFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "metrilo-wave-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path write(const std::string &bytes, std::string_view name = "test.wav")
    {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good());
        return path;
    }

    bool read(const std::string &bytes)
    {
        m_info = TWaveInfo {};
        return ReadWaveInfo(write(bytes), m_info);
    }

    fs::path m_dir;
    TWaveInfo m_info;
};

struct DurationCase
{
    const char *name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint32_t dataSize;
    bool writeData; // false: only the header declares the size
    Extended expected;
};

void PrintTo(const DurationCase &c, std::ostream *os)
{
    *os << c.name;
}

class WaveDuration : public WaveFileTest, public ::testing::WithParamInterface<DurationCase>
{
};

TEST_P(WaveDuration, durationIsWholeSamplesPerChannelOverRate)
{
    const DurationCase &c = GetParam();
    const std::string data = c.writeData ? chunk("data", std::string(c.dataSize, '\x55'))
                                         : chunkHeader("data", c.dataSize);
    ASSERT_TRUE(read(wave(chunk("fmt ", pcmFormat(c.channels, c.rate, c.bits)) + data)));
    EXPECT_EQ(m_info.wFormatTag, 1);
    EXPECT_EQ(m_info.nChannels, c.channels);
    EXPECT_EQ(m_info.nSamplesPerSec, static_cast<std::int32_t>(c.rate));
    EXPECT_EQ(m_info.wBitsPerSample, c.bits);
    EXPECT_EQ(m_info.DataSize, c.dataSize);
    EXPECT_EQ(m_info.Duration, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveDuration,
    ::testing::Values(DurationCase { "stereo16At44100OneSecond", 2, 44100, 16, 176400, true, 1.0L },
        DurationCase { "mono8At22050HalfSecond", 1, 22050, 8, 11025, true, 0.5L },
        DurationCase { "oddByteIsNoWholeSample", 1, 8000, 16, 8001, true, 0.5L },
        // 3e9 * 8 overflows 32 bits; 1.5e9 samples / 2 channels / 44100 Hz.
        DurationCase { "threeGigabytesOfStereo16", 2, 44100, 16, 3000000000u, false,
            1500000000.0L / 2 / 44100 },
        DurationCase { "largestDataSizeAt8Bits", 1, 1, 8, 0xFFFFFFFFu, false, 4294967295.0L },
        DurationCase { "twentyFourBitDropsPartialSample", 1, 1000, 24, 10, false, 3.0L / 1000 }),
    [](const ::testing::TestParamInfo<DurationCase> &info) { return info.param.name; });

TEST_F(WaveFileTest, threeGigabyteDurationIsAboutSeventeenThousandSeconds)
{
    ASSERT_TRUE(read(wave(chunk("fmt ", pcmFormat(2, 44100, 16)) + chunkHeader("data", 3000000000u)
        + std::string(16, '\0'))));
    EXPECT_NEAR(static_cast<double>(m_info.Duration), 17006.802721088435, 1e-9);
    // Divided in order: samples / channels / rate, in extended precision.
    EXPECT_EQ(m_info.Duration, (static_cast<Extended>(1500000000u) / 2) / 44100);
}

TEST_F(WaveFileTest, formatReadTakesFourBytesOfFollowingDataHeader)
{
    // The common 16-byte format chunk: the 20-byte read ends inside the "data" header.
    const std::string file = wave(chunk("fmt ", pcmFormat(1, 8000, 8)) + chunk("data", "ab"));
    ASSERT_EQ(file.size(), 12u + 24u + 8u + 2u);
    ASSERT_TRUE(read(file));
    EXPECT_EQ(m_info.DataSize, 2u);
    EXPECT_EQ(m_info.Duration, 2.0L / 8000);
}

TEST_F(WaveFileTest, extensibleFormatChunkIsSkippedWhole)
{
    std::string format = pcmFormat(2, 48000, 24, 0xFFFE) + le16(22) + std::string(22, '\x7F');
    ASSERT_TRUE(read(wave(chunk("fmt ", format) + chunk("data", std::string(600, '\0')))));
    EXPECT_EQ(m_info.wFormatTag, 0xFFFE);
    EXPECT_EQ(m_info.Duration, 200.0L / 2 / 48000);
}

TEST_F(WaveFileTest, oddSizedFormatChunkSkipsItsPadByte)
{
    // 17 bytes of format, then the pad byte: "data" starts one byte after the content.
    ASSERT_TRUE(read(wave(chunk("fmt ", pcmFormat(1, 1000, 8) + "x") + chunk("data", "0123"))));
    EXPECT_EQ(m_info.DataSize, 4u);
    EXPECT_EQ(m_info.Duration, 4.0L / 1000);
}

TEST_F(WaveFileTest, oddSizedFormatChunkWithoutPadByteFindsNoData)
{
    // A writer that forgot the pad byte: the search for "data" starts one byte too late.
    std::string body = "fmt " + le32(17) + pcmFormat(1, 1000, 8) + "x" + chunk("data", "0123");
    EXPECT_FALSE(read(wave(body)));
}

TEST_F(WaveFileTest, listChunksBeforeAndBetweenAreSkipped)
{
    const std::string list = chunk("LIST", "INFOISFT" + le32(5) + "abcde"); // odd, padded
    const std::string fact = chunk("fact", le32(1000));
    const std::string oddJunk = chunk("JUNK", "abc"); // odd size, padded
    ASSERT_TRUE(read(wave(list + oddJunk + chunk("fmt ", pcmFormat(1, 1000, 8)) + fact + list
        + chunk("data", std::string(500, '\0')))));
    EXPECT_EQ(m_info.DataSize, 500u);
    EXPECT_EQ(m_info.Duration, 0.5L);
}

TEST_F(WaveFileTest, otherTopLevelChunksBeforeWaveFormAreSkipped)
{
    const std::string body = chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("data", "ab");
    ASSERT_TRUE(read(chunk("JUNK", "xyz") + riff("AVI ", "0123456789") + wave(body)));
    EXPECT_EQ(m_info.Duration, 2.0L / 1000);
}

TEST_F(WaveFileTest, dataBeforeFormatIsNotFound)
{
    EXPECT_FALSE(read(wave(chunk("data", "abcd") + chunk("fmt ", pcmFormat(1, 1000, 8)))));
}

TEST_F(WaveFileTest, dataAfterFormatIsFoundEvenWithDataBefore)
{
    ASSERT_TRUE(read(
        wave(chunk("data", "abcd") + chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("data", "ab"))));
    EXPECT_EQ(m_info.DataSize, 2u);
}

TEST_F(WaveFileTest, formTypeIsComparedExactly)
{
    const std::string body = chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("data", "ab");
    EXPECT_FALSE(read(riff("wave", body)));
    EXPECT_FALSE(read(chunk("riff", "WAVE" + body)));
    EXPECT_FALSE(read(wave(chunk("FMT ", pcmFormat(1, 1000, 8)) + chunk("data", "ab"))));
    EXPECT_FALSE(read(wave(chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("DATA", "ab"))));
    EXPECT_TRUE(read(riff("WAVE", body)));
}

TEST_F(WaveFileTest, fileEndingBeforeTwentyFormatBytesFails)
{
    const std::string format = "fmt " + le32(16) + pcmFormat(1, 1000, 8);
    EXPECT_FALSE(read(wave(format))); // 16 bytes after the content start
    EXPECT_FALSE(read(wave(format + "dat"))); // 19 bytes
    EXPECT_FALSE(read(wave(format.substr(0, 12)))); // inside the format content
    EXPECT_FALSE(read(wave("fmt "))); // inside the chunk header
}

TEST_F(WaveFileTest, missingDataChunkFails)
{
    EXPECT_FALSE(read(wave(chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("LIST", "abcdefgh"))));
}

struct ZeroFormatCase
{
    const char *name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};

void PrintTo(const ZeroFormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class WaveZeroFormat : public WaveFileTest, public ::testing::WithParamInterface<ZeroFormatCase>
{
};

TEST_P(WaveZeroFormat, readsAsSuccessWithEveryFieldZero)
{
    const ZeroFormatCase &c = GetParam();
    ASSERT_TRUE(read(wave(chunk("fmt ", pcmFormat(c.channels, c.rate, c.bits, 0x55))
        + chunk("data", std::string(100, '\1')))));
    EXPECT_EQ(m_info.wFormatTag, 0);
    EXPECT_EQ(m_info.nChannels, 0);
    EXPECT_EQ(m_info.nSamplesPerSec, 0);
    EXPECT_EQ(m_info.wBitsPerSample, 0);
    EXPECT_EQ(m_info.DataSize, 0u);
    EXPECT_EQ(m_info.Duration, 0.0L);
}

INSTANTIATE_TEST_SUITE_P(Fields, WaveZeroFormat,
    ::testing::Values(ZeroFormatCase { "zeroChannels", 0, 44100, 16 },
        ZeroFormatCase { "zeroRate", 2, 0, 16 },
        ZeroFormatCase { "zeroBitsPerSample", 2, 44100, 0 }),
    [](const ::testing::TestParamInfo<ZeroFormatCase> &info) { return info.param.name; });

TEST_F(WaveFileTest, compressedFormatIsMeasuredByItsBits)
{
    // Format tag 2 at 4 bits per sample: the tag is not looked at.
    ASSERT_TRUE(read(wave(chunk("fmt ", pcmFormat(1, 8000, 4, 2)) + chunk("data", "abcd"))));
    EXPECT_EQ(m_info.wFormatTag, 2);
    EXPECT_EQ(m_info.Duration, 8.0L / 8000);
}

TEST_F(WaveFileTest, rateAboveSignedRangeIsRefused)
{
    // 0x80000000 samples per second reads as a negative rate: no negative duration.
    EXPECT_FALSE(read(wave(chunk("fmt ", pcmFormat(1, 0x80000000u, 8)) + chunk("data", "ab"))));
    EXPECT_FALSE(read(wave(chunk("fmt ", pcmFormat(1, 0xFFFFFFFFu, 8)) + chunk("data", "ab"))));
}

TEST_F(WaveFileTest, missingFileFails)
{
    TWaveInfo info;
    info.DataSize = 7;
    EXPECT_FALSE(ReadWaveInfo(m_dir / "no-such-file.wav", info));
}

TEST_F(WaveFileTest, directoryFails)
{
    const fs::path dir = m_dir / "folder.wav";
    fs::create_directory(dir);
    TWaveInfo info;
    EXPECT_FALSE(ReadWaveInfo(dir, info));
}

TEST_F(WaveFileTest, unreadableFileFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    const fs::path path
        = write(wave(chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("data", "ab")), "locked.wav");
    fs::permissions(path, fs::perms::none);
    TWaveInfo info;
    EXPECT_FALSE(ReadWaveInfo(path, info));
}

TEST_F(WaveFileTest, shortAndEmptyFilesFail)
{
    EXPECT_FALSE(read(""));
    EXPECT_FALSE(read("RIF"));
    EXPECT_FALSE(read("RIFF"));
    EXPECT_FALSE(read("RIFF" + le32(4))); // no form type
    EXPECT_FALSE(read("RIFF" + le32(4) + "WAV")); // truncated form type
    EXPECT_FALSE(read(wave("")));
    EXPECT_FALSE(read(wave("fmt"))); // truncated sub-chunk header
}

// Forged sizes: every case must end quickly with a plain answer and no out-of-bounds read.

TEST_F(WaveFileTest, riffSizeBeyondFileIsClippedToFileEnd)
{
    const std::string body = chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("data", "ab");
    ASSERT_TRUE(read(wave(body, 0xFFFFFFFFu)));
    EXPECT_EQ(m_info.Duration, 2.0L / 1000);
    ASSERT_TRUE(read(wave(body, 0xFFFFFFFEu)));
    EXPECT_EQ(m_info.DataSize, 2u);
}

TEST_F(WaveFileTest, chunksBeyondDeclaredRiffEndAreNotFound)
{
    const std::string format = chunk("fmt ", pcmFormat(1, 1000, 8));
    const std::string data = chunk("data", "ab");
    const std::string body = format + data;
    EXPECT_FALSE(read(wave(body, 0))); // size smaller than its own form type
    EXPECT_FALSE(read(wave(body, 4))); // just the form type
    EXPECT_FALSE(read(wave(body, static_cast<std::uint32_t>(4 + format.size()))));
    EXPECT_FALSE(read(wave(body, static_cast<std::uint32_t>(4 + format.size() + 7))));
    // The "data" header fits: its content may run past the declared end.
    EXPECT_TRUE(read(wave(body, static_cast<std::uint32_t>(4 + format.size() + 8))));
    EXPECT_EQ(m_info.DataSize, 2u);
}

TEST_F(WaveFileTest, hugeSubChunkSizesEndTheSearch)
{
    const std::string format = chunk("fmt ", pcmFormat(1, 1000, 8));
    const std::string data = chunk("data", "ab");
    for (std::uint32_t size : { 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u }) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(read(wave(chunkHeader("LIST", size) + format + data)));
        EXPECT_FALSE(read(wave(format + chunkHeader("LIST", size) + data)));
        EXPECT_FALSE(read(wave(chunkHeader("fmt ", size) + pcmFormat(1, 1000, 8) + data)));
        EXPECT_FALSE(read(chunkHeader("JUNK", size) + wave(format + data)));
    }
}

TEST_F(WaveFileTest, hugeDataSizeAtEndOfRiffIsStillRead)
{
    ASSERT_TRUE(
        read(wave(chunk("fmt ", pcmFormat(1, 1000, 8)) + chunkHeader("data", 0xFFFFFFFFu))));
    EXPECT_EQ(m_info.DataSize, 0xFFFFFFFFu);
}

TEST_F(WaveFileTest, zeroSizeChunksAreSteppedOver)
{
    std::string empties;
    for (int i = 0; i < 50; ++i)
        empties += chunkHeader("JUNK", 0);
    ASSERT_TRUE(read(empties
        + wave(empties + chunk("fmt ", pcmFormat(1, 1000, 8)) + empties + chunk("data", "ab"))));
    EXPECT_EQ(m_info.DataSize, 2u);
    EXPECT_FALSE(read(empties));
    EXPECT_FALSE(read(wave(empties)));
}

TEST_F(WaveFileTest, zeroSizeFormatChunkReadsTheFollowingBytes)
{
    // The 20-byte read runs on into the "data" chunk, whose header then still follows the
    // (empty) format chunk.
    std::string content(100, '\0');
    content[6] = 8; // lands on wBitsPerSample
    ASSERT_TRUE(read(wave(chunkHeader("fmt ", 0) + chunk("data", content))));
    EXPECT_EQ(m_info.wFormatTag, 'd' | ('a' << 8));
    EXPECT_EQ(m_info.nChannels, 't' | ('a' << 8));
    EXPECT_EQ(m_info.nSamplesPerSec, 100);
    EXPECT_EQ(m_info.wBitsPerSample, 8);
    EXPECT_EQ(m_info.DataSize, 100u);
}

TEST_F(WaveFileTest, infoIsClearedBeforeReading)
{
    TWaveInfo info;
    info.wFormatTag = 9;
    info.Duration = 5;
    EXPECT_FALSE(ReadWaveInfo(write("RIFF"), info));
    EXPECT_EQ(info.wFormatTag, 0);
    EXPECT_EQ(info.Duration, 0.0L);
}

// The bytes of `head` followed by zeros up to `size`, read through the reader's source
// interface and counted: a file of any length without the memory or disk for it.
class CountingSource : public WaveSource
{
public:
    explicit CountingSource(std::string head, std::uint64_t size = 0)
        : m_head(std::move(head))
        , m_size(std::max<std::uint64_t>(size, m_head.size()))
    {
    }

    std::uint64_t size() const override { return m_size; }
    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override
    {
        ++reads;
        if (offset >= m_size)
            return 0;
        const std::size_t got
            = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - offset));
        std::memset(buffer, 0, got);
        if (offset < m_head.size()) {
            const std::size_t fromHead = std::min<std::size_t>(got, m_head.size() - offset);
            std::memcpy(buffer, m_head.data() + offset, fromHead);
        }
        bytesRead += got;
        return got;
    }

    int reads = 0;
    std::uint64_t bytesRead = 0;

private:
    std::string m_head;
    std::uint64_t m_size;
};

struct TypicalFile
{
    const char *name;
    std::string bytes;
};

void PrintTo(const TypicalFile &c, std::ostream *os)
{
    *os << c.name;
}

class WaveReadCount : public ::testing::TestWithParam<TypicalFile>
{
};

// The whole header region comes in with the first read.
TEST_P(WaveReadCount, typicalFileIsReadInOneRead)
{
    CountingSource source(GetParam().bytes);
    TWaveInfo info;
    ASSERT_TRUE(ReadWaveInfo(source, info));
    EXPECT_EQ(info.nChannels, 2);
    EXPECT_EQ(source.reads, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, WaveReadCount,
    ::testing::Values(
        TypicalFile { "plainHeader",
            wave(chunk("fmt ", pcmFormat(2, 44100, 16)) + chunkHeader("data", 176400)) },
        TypicalFile { "oneSecondOfData",
            wave(
                chunk("fmt ", pcmFormat(2, 44100, 16)) + chunk("data", std::string(176400, 'x'))) },
        // A broadcast wave: description, a few KiB of metadata and alignment before the data.
        TypicalFile { "broadcastWaveWithMetadata",
            wave(chunk("bext", std::string(602, 'b')) + chunk("fmt ", pcmFormat(2, 48000, 24))
                + chunk("LIST", std::string(3000, 'l')) + chunk("JUNK", std::string(3500, '\0'))
                + chunk("data", std::string(9000, 'd'))) }),
    [](const ::testing::TestParamInfo<TypicalFile> &info) { return info.param.name; });

// "RIFF", a size of 0xFFFFFFFF, "WAVE", then zeros: an empty 8-byte chunk every 8 bytes. The
// walk must give up after its budget of chunks instead of stepping through 80 MB.
TEST(WaveChunkBudget, regionOfEmptyChunksEndsAfterFewReads)
{
    CountingSource source("RIFF" + le32(0xFFFFFFFFu) + "WAVE", 80'000'000);
    TWaveInfo info;
    EXPECT_FALSE(ReadWaveInfo(source, info));
    EXPECT_LE(source.reads, 4);
    EXPECT_LE(source.bytesRead, std::uint64_t(kMaxWaveChunks) * 8 + kWaveMaxBlockBytes);
}

// Top-level chunks before the form are walked under the same budget.
TEST(WaveChunkBudget, emptyChunksBeforeTheFormEndAfterFewReads)
{
    CountingSource source(std::string(), 80'000'000);
    TWaveInfo info;
    EXPECT_FALSE(ReadWaveInfo(source, info));
    EXPECT_LE(source.reads, 4);
}

// A chain of 1 MB "JUNK" chunks filling a 4 GiB file: each header lies far past the block
// read before, so each costs a read, but of a small block, and the budget ends the chain.
class JunkChainSource : public CountingSource
{
public:
    static constexpr std::uint64_t kStep = 8 + 1'000'000;
    JunkChainSource()
        : CountingSource("RIFF" + le32(0xFFFFFFFFu) + "WAVE", 0xFFFFFFFFull)
    {
    }
    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override
    {
        const std::size_t got = CountingSource::readAt(offset, buffer, count);
        const std::string header = chunkHeader("JUNK", 1'000'000);
        for (std::size_t i = 0; i < got; ++i) {
            const std::uint64_t at = offset + i;
            if (at < 12)
                continue; // the form's own header
            const std::uint64_t inStep = (at - 12) % kStep;
            buffer[i] = inStep < 8 ? static_cast<unsigned char>(header[inStep]) : 0;
        }
        return got;
    }
};

TEST(WaveChunkBudget, farJumpsCostOneSmallReadPerHeaderAtMost)
{
    JunkChainSource source;
    TWaveInfo info;
    EXPECT_FALSE(ReadWaveInfo(source, info));
    EXPECT_LE(source.reads, kMaxWaveChunks);
    EXPECT_LE(source.bytesRead, std::uint64_t(kMaxWaveChunks) * kWaveFirstReadBytes);
}

// The budget counts every header looked at: the "RIFF" chunk, the chunks before "fmt ",
// "fmt " and "data". A file that needs exactly kMaxWaveChunks reads; one more does not.
TEST(WaveChunkBudget, fileNeedingExactlyTheBudgetIsRead)
{
    const auto withEmptyChunks = [](int count) {
        std::string empties;
        for (int i = 0; i < count; ++i)
            empties += chunkHeader("JUNK", 0);
        return wave(empties + chunk("fmt ", pcmFormat(1, 1000, 8)) + chunk("data", "ab"));
    };
    TWaveInfo info;
    CountingSource within(withEmptyChunks(kMaxWaveChunks - 3));
    ASSERT_TRUE(ReadWaveInfo(within, info));
    EXPECT_EQ(info.Duration, 2.0L / 1000);
    CountingSource beyond(withEmptyChunks(kMaxWaveChunks - 2));
    EXPECT_FALSE(ReadWaveInfo(beyond, info));
    // Read in doubling blocks, not one read per chunk.
    EXPECT_LE(beyond.reads, 4);
}

// The same 80 MB region as a sparse file on disk, through the file name.
TEST_F(WaveFileTest, sparseFileOfEmptyChunksIsRefused)
{
    const fs::path path = write("RIFF" + le32(0xFFFFFFFFu) + "WAVE", "empty-chunks.wav");
    fs::resize_file(path, 80'000'000);
    TWaveInfo info;
    EXPECT_FALSE(ReadWaveInfo(path, info));
}

} // namespace

// ---- Declared length against the bytes present: files cut short ----

namespace {

std::string le64(std::uint64_t v)
{
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

std::string be16(std::uint16_t v)
{
    return { static_cast<char>(v >> 8), static_cast<char>(v & 0xFF) };
}

std::string be32(std::uint32_t v)
{
    return { static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
        static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF) };
}

// 16-bit stereo at 44,100 Hz: 4 bytes a frame.
constexpr std::uint32_t kFrameBytes = 4;

// A RIFF wave file declaring `frames`, holding `held` bytes of its data.
std::string riffDeclaring(std::uint32_t frames, std::size_t held, std::uint16_t tag = 1)
{
    const std::string data = chunkHeader("data", frames * kFrameBytes) + std::string(held, '\0');
    return chunk("RIFF", "WAVE" + chunk("fmt ", pcmFormat(2, 44100, 16, tag)) + data,
        static_cast<std::uint32_t>(4 + 24 + 8 + frames * kFrameBytes));
}

// RF64: the sizes in the "ds64" chunk, all ones in the 32-bit fields.
std::string rf64Declaring(std::uint64_t frames, std::size_t held)
{
    const std::uint64_t dataBytes = frames * kFrameBytes;
    const std::string ds64
        = le64(4 + 36 + 24 + 8 + dataBytes) + le64(dataBytes) + le64(frames) + le32(0);
    return "RF64" + le32(0xFFFFFFFF) + "WAVE" + chunk("ds64", ds64)
        + chunk("fmt ", pcmFormat(2, 44100, 16)) + chunkHeader("data", 0xFFFFFFFF)
        + std::string(held, '\0');
}

// Wave64: 16-byte identifiers, 64-bit sizes that count the 24-byte header.
std::string w64Id(std::string_view letters)
{
    static const char kTail[] = "\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a";
    return std::string(letters) + std::string(kTail, 12);
}

std::string w64Declaring(std::uint64_t frames, std::size_t held)
{
    static const char kRiffTail[] = "\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00";
    // A 16-byte format, 40 with its header: a multiple of 8, no padding.
    const std::string format = w64Id("fmt ") + le64(24 + 16) + pcmFormat(2, 44100, 16);
    const std::string data = w64Id("data") + le64(24 + frames * kFrameBytes);
    return "riff" + std::string(kRiffTail, 12)
        + le64(40 + format.size() + data.size() + frames * kFrameBytes) + w64Id("wave") + format
        + data + std::string(held, '\0');
}

// AIFF (or AIFC): big-endian chunks, the frame count in "COMM".
std::string aiffDeclaring(std::uint32_t frames, std::size_t held, std::string_view form = "AIFF")
{
    // 44,100 Hz as an 80-bit float: exponent 16398, mantissa 0xAC44 << 48.
    const std::string rate = std::string("\x40\x0e\xac\x44", 4) + std::string(6, '\0');
    std::string common = be16(2) + be32(frames) + be16(16) + rate;
    if (form == "AIFC")
        common += "NONE" + std::string("\x0e", 1) + "not compressed";
    const std::string comm = "COMM" + be32(static_cast<std::uint32_t>(common.size())) + common
        + std::string(common.size() % 2, '\0');
    const std::string ssnd
        = "SSND" + be32(8 + frames * kFrameBytes) + be32(0) + be32(0) + std::string(held, '\0');
    return "FORM" + be32(static_cast<std::uint32_t>(4 + comm.size() + 16 + frames * kFrameBytes))
        + std::string(form) + comm + ssnd;
}

struct DeclaredCase
{
    const char *name;
    std::string bytes;
    bool read; // ReadDeclaredLength's answer
    std::uint64_t frames; // declared
    std::uint64_t dataBytes;
    std::uint64_t presentBytes;
};

void PrintTo(const DeclaredCase &c, std::ostream *os)
{
    *os << c.name;
}

class DeclaredLengthTest : public ::testing::TestWithParam<DeclaredCase>
{
};

// 8 s declared: 352,800 frames of 4 bytes.
constexpr std::uint32_t kEight = 352800;
constexpr std::size_t kHalf = kEight * kFrameBytes / 2;

const DeclaredCase kDeclaredCases[] = {
    { "waveWhole", riffDeclaring(kEight, kEight *kFrameBytes), true, kEight, kEight * 4,
        kEight * 4 },
    { "waveCutToHalf", riffDeclaring(kEight, kHalf), true, kEight, kEight * 4, kHalf },
    { "waveCutInItsDataHeader", riffDeclaring(kEight, 0).substr(0, 44 - 2), false, 0, 0, 0 },
    { "waveCutRightAfterItsDataHeader", riffDeclaring(kEight, 0), true, kEight, kEight * 4, 0 },
    // A compressed format (IMA ADPCM) has no fixed frame size: the bytes alone tell the cut.
    { "adpcmWaveCut", riffDeclaring(kEight, kHalf, 0x11), true, 0, kEight * 4, kHalf },
    { "streamedWaveWithSizeZero", riffDeclaring(0, kHalf), false, 0, 0, 0 },
    { "streamedWaveWithSizeAllOnes",
        chunk("RIFF", "WAVE" + chunk("fmt ", pcmFormat(2, 44100, 16)))
            + chunkHeader("data", 0xFFFFFFFF) + std::string(64, '\0'),
        false, 0, 0, 0 },
    { "rf64Whole", rf64Declaring(kEight, kEight *kFrameBytes), true, kEight, kEight * 4,
        kEight * 4 },
    { "rf64CutToHalf", rf64Declaring(kEight, kHalf), true, kEight, kEight * 4, kHalf },
    { "rf64OverFourGigabytesCut", rf64Declaring(1ULL << 31, kHalf), true, 1ULL << 31,
        (1ULL << 31) * 4, kHalf },
    { "wave64Whole", w64Declaring(kEight, kEight *kFrameBytes), true, kEight, kEight * 4,
        kEight * 4 },
    { "wave64CutToHalf", w64Declaring(kEight, kHalf), true, kEight, kEight * 4, kHalf },
    { "aiffWhole", aiffDeclaring(kEight, kEight *kFrameBytes), true, kEight, kEight * 4,
        kEight * 4 },
    { "aiffCutToHalf", aiffDeclaring(kEight, kHalf), true, kEight, kEight * 4, kHalf },
    { "aifcCutToHalf", aiffDeclaring(kEight, kHalf, "AIFC"), true, kEight, kEight * 4, kHalf },
    { "aiffCutBeforeItsSoundChunk", aiffDeclaring(kEight, 0).substr(0, 12 + 26), false, 0, 0, 0 },
    { "notAContainer", std::string("ID3\x04\0\0\0\0\0\0", 10) + std::string(400, '\xff'), false, 0,
        0, 0 },
};

} // namespace

TEST_P(DeclaredLengthTest, comparesTheDeclaredDataWithTheBytesPresent)
{
    const DeclaredCase &c = GetParam();
    CountingSource source(c.bytes);
    DeclaredLength length;
    ASSERT_EQ(ReadDeclaredLength(source, length), c.read);
    if (!c.read)
        return;
    EXPECT_EQ(length.frames, c.frames);
    EXPECT_EQ(length.dataBytes, c.dataBytes);
    EXPECT_EQ(length.presentBytes, c.presentBytes);
    EXPECT_EQ(length.cut(), c.presentBytes < c.dataBytes);
    // The headers only: never the sound data.
    EXPECT_LE(source.bytesRead, kWaveFirstReadBytes);
}

INSTANTIATE_TEST_SUITE_P(Containers, DeclaredLengthTest, ::testing::ValuesIn(kDeclaredCases),
    [](const ::testing::TestParamInfo<DeclaredCase> &info) {
        return std::string(info.param.name);
    });

TEST(WaveDurationOf, givesTheTimeOfTheBytesPresentByTheDurationRule)
{
    TWaveInfo info;
    info.nChannels = 2;
    info.nSamplesPerSec = 44100;
    info.wBitsPerSample = 16;
    EXPECT_EQ(WaveDurationOf(info, 705600), 4.0L);
    // The bytes of a partial frame count as whole samples, as in Duration.
    EXPECT_EQ(WaveDurationOf(info, 176402), 88201.0L / 2 / 44100);
    info.wBitsPerSample = 0;
    EXPECT_EQ(WaveDurationOf(info, 705600), 0.0L);
}
