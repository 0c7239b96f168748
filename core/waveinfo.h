// SPDX-License-Identifier: MIT
#pragma once

#include "core/numbertext.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace metrilo {

// The format values of a wave file and how long its sound data plays.
struct TWaveInfo
{
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::int32_t nSamplesPerSec = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint32_t DataSize = 0; // bytes of the "data" chunk's content, as declared
    Extended Duration = 0; // seconds
};

// Where the reader takes a file's bytes from: the file itself, or a test's own source that
// counts the reads.
class WaveSource
{
public:
    virtual ~WaveSource() = default;
    // The length in bytes.
    virtual std::uint64_t size() const = 0;
    // Copies up to `count` bytes from `offset` into `buffer` and returns how many it got: fewer
    // only at the end or on a failure.
    virtual std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) = 0;
};

// A file's bytes through an open descriptor, which the caller keeps and closes. Reads go on
// after a signal and stop at the end or on an error.
class DescriptorWaveSource : public WaveSource
{
public:
    DescriptorWaveSource(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }
    std::uint64_t size() const override { return m_size; }
    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override;

protected:
    int m_fd;
    std::uint64_t m_size;
};

// The most chunk headers one read looks at, the "RIFF" search, "fmt " and "data" together.
// Real files hold a few dozen; a header region of empty chunks (8 bytes each) would otherwise
// cost one step per 8 bytes of a file up to 4 GiB long. Past the limit the file does not
// read as a wave file.
inline constexpr int kMaxWaveChunks = 4096;

// The first read takes this much of the file, enough for the headers of every common file;
// chunks that run past it are read in further blocks that double up to kWaveMaxBlockBytes while
// the walk stays close by. So a typical file is one read, and a walk of kMaxWaveChunks
// chunks a bounded number of reads (at most one per chunk header).
inline constexpr std::size_t kWaveFirstReadBytes = 8 * 1024;
inline constexpr std::size_t kWaveMaxBlockBytes = 256 * 1024;

// Reads the headers of a RIFF "WAVE" file (never its sound data, so the cost does not grow
// with it). True with Info filled when the file is a wave file: Duration in seconds is whole
// samples / channels / rate, or 0 with every field 0 for a format with 0 channels, rate or
// bits. False for anything else (not a plain readable file, no "fmt " or no "data" after it
// within the RIFF chunk, a sample rate that reads as negative, more than kMaxWaveChunks
// chunk headers before the answer), with Info not to be used.
bool ReadWaveInfo(const std::filesystem::path &FileName, TWaveInfo &Info);

// The same walk over the bytes of `Source`.
bool ReadWaveInfo(WaveSource &Source, TWaveInfo &Info);

// How long `DataBytes` of sound data play in the format of `Info`, in seconds, by the rule
// that gives `Duration`: whole samples / channels / rate. 0 for a format with 0 channels, rate
// or bits per sample.
Extended WaveDurationOf(const TWaveInfo &Info, std::uint64_t DataBytes);

// What an uncompressed-audio container declares of its sound data, and how much of that the
// file holds: a file cut short keeps its header's sizes but loses the end of its data.
struct DeclaredLength
{
    std::uint64_t dataBytes = 0; // the sound data's size, as declared
    std::uint64_t presentBytes = 0; // of those, the bytes before the file's end
    // The frames declared: the AIFF "COMM" count, or the data's size over the block alignment
    // for PCM, float, A-law and mu-law samples in a RIFF, RF64 or Wave64 file; 0 where the
    // header gives no exact count (a compressed format in a wave file).
    std::uint64_t frames = 0;
    // Frames per second from the format chunk of a RIFF or RF64 file; 0 for the others.
    std::uint32_t sampleRate = 0;
    bool rf64 = false; // an RF64 (or BW64) file: its sizes are 64-bit, in its "ds64" chunk

    bool cut() const { return presentBytes < dataBytes; }
};

// Reads the headers of a RIFF or RF64 "WAVE" file, a Wave64 file or an AIFF/AIFC file: the
// sound data chunk's declared size, its start and the file's length give `Length`. Never reads
// the sound data. False for any other file, one whose headers cannot be walked within
// kMaxWaveChunks chunks, and one that declares no size (0 or all ones, as a stream writes
// before it knows its length).
bool ReadDeclaredLength(WaveSource &Source, DeclaredLength &Length);
bool ReadDeclaredLength(const std::filesystem::path &FileName, DeclaredLength &Length);

} // namespace metrilo
