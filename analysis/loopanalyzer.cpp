// SPDX-License-Identifier: MIT
#include "analysis/loopanalyzer.h"

#include "analysis/looptags.h"
#include "analysis/memoryfile.h"
#include "core/atomicfile.h"
#include "core/waveinfo.h"

#include <aubio/aubio.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The onset curve's step: close to 5.8 ms (256 frames at 44.1 kHz), a power of two in frames;
// its spectrum is four steps wide, so that the low band still holds a few bins.
constexpr double kHopSeconds = 256.0 / 44100.0;
constexpr unsigned kWindowHops = 4;
// The low band's upper edge: kicks, snares and bass notes, which mostly carry the beat, while
// the hi-hats above it often tick every eighth as loud as the beat itself.
constexpr double kLowBandHertz = 250;
constexpr float kCompression = 10;
// The file's start that is read for the checks that the decoder does not make.
constexpr std::size_t kHeadBytes = 16384;
// The envelope's step for the audible span, in frames: the span's ends are this exact.
constexpr sf_count_t kEnvelopeFrames = 16;
// The audible span: from the first to the last envelope step above this level under the peak.
constexpr double kAudibleDecibels = -70;
// Digital silence, in dB of full scale: an export's lead-in and tail and a codec's padding lie
// under it, a loop's own decay hardly ever does (a 16-bit file's last bit is -90 dB).
constexpr double kDigitalSilenceDecibels = -100;
// A long file: the windows further in, each this long.
constexpr double kLaterWindowSeconds = 20;
// A long file's share of the bound on decoded samples that the windows further in take.
constexpr double kLaterShare = 0.4;

// The FFT library's planner that aubio uses is not safe to call from two threads at once.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Two onset-strength curves from one spectrum: the spectral flux of the whole band and of the
// low band alone; and the spectral level, to tell a drone (no change) from noise.
struct OnsetDetector
{
    OnsetDetector(unsigned hop, int sampleRate)
    {
        const std::lock_guard lock(plannerMutex());
        const unsigned window = hop * kWindowHops;
        pvoc = new_aubio_pvoc(window, hop);
        flux = new_aubio_specdesc("specflux", window);
        lowFlux = new_aubio_specdesc("specflux", window);
        in = new_fvec(hop);
        grain = new_cvec(window);
        lowGrain = new_cvec(window);
        out = new_fvec(1);
        const double binHertz = static_cast<double>(sampleRate) / window;
        lowBins
            = std::clamp(static_cast<unsigned>(kLowBandHertz / binHertz) + 1, 2u, window / 2 + 1);
    }
    ~OnsetDetector()
    {
        const std::lock_guard lock(plannerMutex());
        if (out)
            del_fvec(out);
        if (lowGrain)
            del_cvec(lowGrain);
        if (grain)
            del_cvec(grain);
        if (lowFlux)
            del_aubio_specdesc(lowFlux);
        if (in)
            del_fvec(in);
        if (flux)
            del_aubio_specdesc(flux);
        if (pvoc)
            del_aubio_pvoc(pvoc);
    }
    OnsetDetector(const OnsetDetector &) = delete;
    OnsetDetector &operator=(const OnsetDetector &) = delete;

    bool valid() const { return pvoc && flux && lowFlux && in && grain && lowGrain && out; }

    // One hop of mono samples in `in`: its onset strengths appended to the curves.
    void next(std::vector<float> &whole, std::vector<float> &low, double &level)
    {
        aubio_pvoc_do(pvoc, in, grain);
        // Compressed, so that a loud kick and a soft snare mark their beats about alike.
        cvec_logmag(grain, kCompression);
        aubio_specdesc_do(flux, grain, out);
        whole.push_back(finite(out->data[0]));
        double sum = 0;
        for (unsigned i = 0; i < lowGrain->length; ++i) {
            sum += grain->norm[i];
            lowGrain->norm[i] = i < lowBins ? grain->norm[i] : 0.0f;
        }
        level += std::isfinite(sum) ? sum : 0.0;
        aubio_specdesc_do(lowFlux, lowGrain, out);
        low.push_back(finite(out->data[0]));
    }

    static float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

    aubio_pvoc_t *pvoc = nullptr;
    aubio_specdesc_t *flux = nullptr;
    aubio_specdesc_t *lowFlux = nullptr;
    fvec_t *in = nullptr;
    cvec_t *grain = nullptr;
    cvec_t *lowGrain = nullptr;
    fvec_t *out = nullptr;
    unsigned lowBins = 2;
};

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

unsigned hopFor(int sampleRate)
{
    const double wanted = kHopSeconds * sampleRate;
    unsigned hop = 16;
    while (hop < 8192 && hop * 1.5 < wanted)
        hop *= 2;
    return hop;
}

std::string failure(std::string_view name, std::string_view what)
{
    std::string text(name);
    text += ": ";
    text += what;
    return text;
}

// One decoder's view of an audio file: its format, its length and its frames in order.
class AudioInput
{
public:
    virtual ~AudioInput() = default;
    // Up to `count` interleaved frames into `to`; 0 at the end or on a failure.
    virtual std::int64_t read(float *to, std::int64_t count) = 0;
    // To `frame` from the start; false when the decoder cannot get there.
    virtual bool seek(std::int64_t frame) = 0;
    // Decoding failed, rather than reached the end.
    virtual bool failed() const = 0;

    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0; // the length, as the header gives it; SF_COUNT_MAX: none
    // `frames` is the count that decoding gives; otherwise only an estimate, and decoding
    // goes on to the end.
    bool lengthExact = false;
    // A codec's padding in the frames that no tag states: the source ends between
    // `codecPaddingLeast` and `codecPaddingMost` frames before the end. codecPaddingMost 0:
    // the frames are the source's own.
    std::int64_t codecPaddingLeast = 0;
    std::int64_t codecPaddingMost = 0;
    // Frames a lossy codec spreads an edge of the sound by (0: lossless).
    std::int64_t codecEdgeFrames = 0;
};

class SndfileInput final : public AudioInput
{
public:
    SndfileInput(SNDFILE *file, const SF_INFO &info)
        : m_file(file)
    {
        sampleRate = info.samplerate;
        channels = info.channels;
        // SF_COUNT_MAX when the header gives none: a stream that ends before the bound on
        // decoded frames is then cut off.
        frames = info.frames;
        lengthExact = true;
    }
    std::int64_t read(float *to, std::int64_t count) override
    {
        return sf_readf_float(m_file, to, count);
    }
    bool seek(std::int64_t frame) override { return sf_seek(m_file, frame, SEEK_SET) == frame; }
    bool failed() const override { return sf_error(m_file) != SF_ERR_NO_ERROR; }

private:
    SNDFILE *m_file;
};

std::uint32_t bigEndian32(const unsigned char *p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Whether an MPEG audio file's header carries the exact frame count: an Info or Xing tag with
// its frame count, or a VBRI tag, in its first frame. A count of 0 (a tag that its writer never
// finished, or a damaged one) gives no length, and the file is read as one without a tag.
bool mpegHasLengthTag(metrilo::WaveSource &source, std::uint64_t frameStart)
{
    unsigned char head[200] = {};
    const std::size_t got = source.readAt(frameStart, head, sizeof head);
    for (std::size_t i = 0; i + 4 <= got; ++i) {
        if (std::memcmp(head + i, "Xing", 4) == 0 || std::memcmp(head + i, "Info", 4) == 0) {
            // Flags, then the frame count when flag 1 is set.
            if (i + 12 > got)
                return false;
            return (bigEndian32(head + i + 4) & 1) != 0 && bigEndian32(head + i + 8) > 0;
        }
        if (std::memcmp(head + i, "VBRI", 4) == 0) {
            // Version, delay and quality (two bytes each), the byte count, the frame count.
            if (i + 18 > got)
                return false;
            return bigEndian32(head + i + 14) > 0;
        }
    }
    return false;
}

// One MPEG audio frame's header: the format that the frames after it share, and its size.
struct MpegFrameHeader
{
    int version = 0; // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
    int layer = 0; // 1 to 3
    int sampleRate = 0;
    int channels = 0;
    int bitrate = 0; // kbit/s
    std::uint32_t bytes = 0; // the whole frame, header included
    int samples = 0; // per channel

    bool sameFormat(const MpegFrameHeader &other) const
    {
        return version == other.version && layer == other.layer && sampleRate == other.sampleRate
            && channels == other.channels;
    }
};

// The header at `h` (four bytes); nothing when they are none, or one of the free format, whose
// frames cannot be followed without decoding them.
std::optional<MpegFrameHeader> parseMpegHeader(const unsigned char *h)
{
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return std::nullopt;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3)
        return std::nullopt;
    static constexpr int kBitrates[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    static constexpr int kRates[3] = { 44100, 48000, 32000 };
    MpegFrameHeader header;
    const bool mpeg1 = versionBits == 3;
    header.version = mpeg1 ? 10 : versionBits == 2 ? 20 : 25;
    header.layer = 4 - layerBits;
    header.sampleRate = kRates[rateIndex] / (mpeg1 ? 1 : versionBits == 2 ? 2 : 4);
    header.channels = (h[3] >> 6) == 3 ? 1 : 2;
    header.bitrate = kBitrates[mpeg1 ? 0 : 1][header.layer - 1][bitrateIndex];
    const int padding = (h[2] >> 1) & 1;
    const long bitsPerSecond = header.bitrate * 1000L;
    if (header.layer == 1) {
        header.samples = 384;
        header.bytes
            = static_cast<std::uint32_t>((12 * bitsPerSecond / header.sampleRate + padding) * 4);
    } else {
        header.samples = header.layer == 3 && !mpeg1 ? 576 : 1152;
        header.bytes = static_cast<std::uint32_t>(
            header.samples / 8 * bitsPerSecond / header.sampleRate + padding);
    }
    return header;
}

// Reads the bytes at any offset of a source through one block, for a walk over frame headers.
class BlockReader
{
public:
    explicit BlockReader(metrilo::WaveSource &source)
        : m_source(source)
    {
    }
    // The four bytes at `at`; false past the end.
    bool headerAt(std::uint64_t at, unsigned char (&to)[4])
    {
        if (at < m_start || at + 4 > m_start + m_fill) {
            m_start = at;
            m_fill = m_source.readAt(at, m_block.data(), m_block.size());
            if (m_fill < 4)
                return false;
        }
        std::memcpy(to, m_block.data() + (at - m_start), 4);
        return true;
    }

private:
    metrilo::WaveSource &m_source;
    std::array<unsigned char, 65536> m_block {};
    std::uint64_t m_start = 0;
    std::size_t m_fill = 0;
};

// What a walk over an MPEG stream's frames found.
struct MpegWalk
{
    MpegFrameHeader first;
    std::uint64_t frames = 0; // walked in the stream's first format
    std::uint64_t samples = 0; // their samples per channel
    std::uint64_t end = 0; // the byte after the last of them
    bool constantBitrate = true;
    // A frame of another format that frames of its own follow: where the stream changes.
    std::optional<MpegFrameHeader> changed;
};

// The frame header at `at` when the frames after it follow on as far as `chain` frames (or to
// the end of the source) in its format.
std::optional<MpegFrameHeader> chainedHeaderAt(
    BlockReader &reader, std::uint64_t at, std::uint64_t size, int chain)
{
    unsigned char bytes[4];
    if (!reader.headerAt(at, bytes))
        return std::nullopt;
    const std::optional<MpegFrameHeader> header = parseMpegHeader(bytes);
    if (!header)
        return std::nullopt;
    std::uint64_t next = at + header->bytes;
    for (int i = 1; i < chain && next < size; ++i) {
        if (!reader.headerAt(next, bytes))
            break;
        const std::optional<MpegFrameHeader> following = parseMpegHeader(bytes);
        if (!following || !following->sameFormat(*header))
            return std::nullopt;
        next += following->bytes;
    }
    return header;
}

// Walks the frames from `at`, which starts one, for at most `maxFrames` of them, while they
// follow on in the first one's format. A chain of frames in another format ends the walk as a
// change of format; anything else (a trailing tag, damage, the end) simply ends it.
MpegWalk walkMpegFrames(
    BlockReader &reader, std::uint64_t at, std::uint64_t size, std::uint64_t maxFrames)
{
    // Frames of a new format that must follow on before the change counts: a damaged header or
    // a trailing tag's bytes do not make one.
    constexpr int kChangeChain = 3;
    MpegWalk walk;
    walk.end = at;
    unsigned char bytes[4];
    while (walk.frames < maxFrames && walk.end < size && reader.headerAt(walk.end, bytes)) {
        const std::optional<MpegFrameHeader> header = parseMpegHeader(bytes);
        if (!header)
            break;
        if (walk.frames == 0) {
            walk.first = *header;
        } else if (!header->sameFormat(walk.first)) {
            walk.changed = chainedHeaderAt(reader, walk.end, size, kChangeChain);
            break;
        }
        if (header->bitrate != walk.first.bitrate)
            walk.constantBitrate = false;
        ++walk.frames;
        walk.samples += static_cast<std::uint64_t>(header->samples);
        walk.end += header->bytes;
    }
    walk.end = std::min(walk.end, size);
    return walk;
}

// The stream checked for one format from its first frame to its last: what the decoder reads
// up to a change of format and no further, whatever the length or tag says. A stream within
// `scanBytes` is walked whole; a longer one at its start, at points through it and at its end,
// which also tells whether its bitrate is constant and where its last frame ends.
struct MpegSurvey
{
    MpegFrameHeader first;
    std::optional<MpegFrameHeader> changed; // the format it changes to
    double changeSeconds = -1; // where, when known; -1: somewhere between two points
    bool walkedWhole = false;
    bool constantBitrate = true;
    std::uint64_t dataEnd = 0; // the byte after the last frame, where the walk found it
};

MpegSurvey surveyMpegStream(
    metrilo::WaveSource &source, std::uint64_t frameStart, std::uint64_t scanBytes)
{
    BlockReader reader(source);
    const std::uint64_t size = source.size();
    MpegSurvey survey;
    if (size - std::min(size, frameStart) <= scanBytes) {
        const MpegWalk walk = walkMpegFrames(reader, frameStart, size, UINT64_MAX);
        survey.first = walk.first;
        survey.changed = walk.changed;
        if (walk.changed && walk.first.sampleRate > 0)
            survey.changeSeconds
                = static_cast<double>(walk.samples) / static_cast<double>(walk.first.sampleRate);
        survey.walkedWhole = true;
        survey.constantBitrate = walk.constantBitrate;
        survey.dataEnd = walk.end;
        return survey;
    }
    // The frames in each sample, and the points through the stream.
    constexpr std::uint64_t kSampleFrames = 32;
    constexpr int kPoints = 16;
    constexpr std::uint64_t kSearchBytes = 65536;
    constexpr int kChain = 4;
    const MpegWalk head = walkMpegFrames(reader, frameStart, size, kSampleFrames);
    survey.first = head.first;
    survey.changed = head.changed;
    survey.constantBitrate = head.constantBitrate;
    if (head.frames == 0 || survey.changed)
        return survey;
    // A sample: the first chain of frames at or after `from`, walked on in its format.
    auto sampleAt = [&](std::uint64_t from, std::uint64_t frames) {
        for (std::uint64_t at = from; at < size && at < from + kSearchBytes; ++at) {
            const std::optional<MpegFrameHeader> header = chainedHeaderAt(reader, at, size, kChain);
            if (!header)
                continue;
            MpegWalk walk = walkMpegFrames(reader, at, size, frames);
            if (!walk.first.sameFormat(survey.first))
                survey.changed = walk.first;
            else if (walk.changed)
                survey.changed = walk.changed;
            if (walk.first.bitrate != survey.first.bitrate || !walk.constantBitrate)
                survey.constantBitrate = false;
            return walk;
        }
        // No frames where there should be: nothing is known of the bitrate there.
        survey.constantBitrate = false;
        return MpegWalk {};
    };
    const std::uint64_t span = size - head.end;
    for (int point = 1; point < kPoints && !survey.changed; ++point)
        sampleAt(head.end + span / kPoints * static_cast<std::uint64_t>(point), kSampleFrames);
    if (survey.changed)
        return survey;
    // The last frames, walked to where the stream ends (a trailing tag may follow).
    const MpegWalk tail = sampleAt(size - std::min(span, kSearchBytes), UINT64_MAX);
    survey.dataEnd = tail.end;
    return survey;
}

// The text of a format for a message: "44100 Hz stereo".
std::string formatText(const MpegFrameHeader &header)
{
    return std::to_string(header.sampleRate) + (header.channels == 1 ? " Hz mono" : " Hz stereo");
}

// Where an MPEG audio stream's first frame starts: after any ID3v2 tags, a frame sync with a
// layer. Nothing when the file does not start so: the other decoders then take it.
std::optional<std::uint64_t> mpegFrameStart(metrilo::WaveSource &source)
{
    constexpr int kMostTags = 16;
    std::uint64_t at = 0;
    for (int tags = 0; tags <= kMostTags; ++tags) {
        unsigned char head[10] = {};
        if (source.readAt(at, head, sizeof head) < 4)
            return std::nullopt;
        if (std::memcmp(head, "ID3", 3) == 0) {
            // Its size in four 7-bit bytes after the 10-byte header, and a footer of 10 more.
            at += 10 + (head[5] & 0x10 ? 10 : 0)
                + ((static_cast<std::uint64_t>(head[6] & 0x7f) << 21)
                    | (static_cast<std::uint64_t>(head[7] & 0x7f) << 14)
                    | (static_cast<std::uint64_t>(head[8] & 0x7f) << 7)
                    | static_cast<std::uint64_t>(head[9] & 0x7f));
            continue;
        }
        if (head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0)
            return at;
        return std::nullopt;
    }
    return std::nullopt;
}

// libmpg123's reading through a wave source, from a position of its own.
struct MpegReader
{
    metrilo::WaveSource *source;
    std::uint64_t position = 0;
};

mpg123_ssize_t mpegRead(void *handle, void *to, std::size_t count)
{
    auto *reader = static_cast<MpegReader *>(handle);
    const std::size_t got
        = reader->source->readAt(reader->position, static_cast<unsigned char *>(to), count);
    reader->position += got;
    return static_cast<mpg123_ssize_t>(got);
}

off_t mpegSeek(void *handle, off_t offset, int whence)
{
    auto *reader = static_cast<MpegReader *>(handle);
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<off_t>(reader->position);
    else if (whence == SEEK_END)
        base = static_cast<off_t>(reader->source->size());
    off_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    reader->position = static_cast<std::uint64_t>(target);
    return target;
}

// Without a tag, the delay and padding of the common layer III encoder, which most MP3 writers
// use: it starts its frames with 576 frames of its own, and the decoder adds 529 more; it ends
// them at least 576 frames after the source (their overlap), and then at a frame's end.
constexpr std::int64_t kEncoderDelay = 576;
constexpr std::int64_t kDecoderDelay = 529;
constexpr std::int64_t kEncoderLeastPadding = 576;

// An untagged MPEG file up to this size is scanned frame by frame for its exact length, which
// reads its frame headers but decodes nothing; a larger one's length comes from its size when
// its bitrate is constant, and is unknown otherwise.
constexpr std::uint64_t kMpegScanBytes = 256ULL << 20;

std::string undecodable(std::string_view why)
{
    return "not a decodable audio file (" + std::string(why) + ")";
}

// Our words for the MPEG decoder's error codes; the decoder's own texts never reach the user.
std::string_view mpegErrorText(int code)
{
    switch (code) {
    case MPG123_OK:
    case MPG123_DONE:
    case MPG123_NEED_MORE:
    case MPG123_ERR_READER:
        return "no complete MPEG audio frame";
    case MPG123_OUT_OF_MEM:
        return "the system is out of memory";
    case MPG123_BAD_RATE:
    case MPG123_BAD_CHANNEL:
    case MPG123_BAD_OUTFORMAT:
        return "its sample rate or channels are not ones Metrilo can read";
    case MPG123_BAD_FILE:
    case MPG123_BAD_PARS:
    case MPG123_ERR_16TO8TABLE:
        return "the stream is damaged";
    case MPG123_LSEEK_FAILED:
    case MPG123_BAD_CUSTOM_IO:
        return "the file could not be read to its end";
    default:
        return "it is not a kind of MPEG audio Metrilo can read";
    }
}

// "8.046 s".
std::string secondsText(double seconds)
{
    std::array<char, 32> text {};
    std::snprintf(text.data(), text.size(), "%.3f s", seconds);
    return text.data();
}

// MPEG audio through libmpg123 directly: quiet (its notes never reach stderr), in float, with
// the encoder's delay and padding taken off where the LAME tag gives them, and an exact length
// from the tag or from a scan of the frames.
class MpegInput final : public AudioInput
{
public:
    MpegInput(metrilo::WaveSource &source, std::uint64_t frameStart)
        : m_reader { &source, 0 }
    {
        int error = MPG123_OK;
        m_handle = mpg123_new(nullptr, &error);
        if (!m_handle) {
            m_error = undecodable(mpegErrorText(error));
            return;
        }
        mpg123_param(m_handle, MPG123_ADD_FLAGS,
            MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN, 0);
        mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
        const long *rates = nullptr;
        std::size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        mpg123_format_none(m_handle);
        for (std::size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        long rate = 0;
        int encoding = 0;
        if (mpg123_replace_reader_handle(m_handle, mpegRead, mpegSeek, nullptr) != MPG123_OK
            || mpg123_open_handle(m_handle, &m_reader) != MPG123_OK
            || mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK) {
            // The stream ends, or the reading gives up, before a whole frame was found.
            m_error = undecodable(mpegErrorText(mpg123_errcode(m_handle)));
            return;
        }
        if (encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || rate > INT32_MAX) {
            m_error = undecodable("no float output for this stream");
            return;
        }
        sampleRate = static_cast<int>(rate);
        // One format to the end: the decoder ends the stream where its format changes, and
        // such a stream is refused below rather than read short.
        mpg123_format_none(m_handle);
        mpg123_format(m_handle, rate, channels, encoding);
        const MpegSurvey survey = surveyMpegStream(source, frameStart, kMpegScanBytes);
        if (survey.changed) {
            m_error = "the stream changes from " + formatText(survey.first) + " to "
                + formatText(*survey.changed)
                + (survey.changeSeconds >= 0 ? " after " + secondsText(survey.changeSeconds)
                                             : std::string(" partway through"))
                + "; only a stream of one format is read";
            return;
        }
        const bool tagged = mpegHasLengthTag(source, frameStart);
        lengthExact = tagged;
        if (!lengthExact && survey.walkedWhole)
            lengthExact = mpg123_scan(m_handle) == MPG123_OK;
        off_t length = mpg123_length(m_handle);
        if (!lengthExact && !survey.walkedWhole) {
            // Too long to scan: at a constant bitrate the encoder sized the frames to it on
            // average, so the bytes up to the last frame give their count; the decoder then
            // seeks by the same reckoning. The analysed stretch is never taken for the length.
            const MpegFrameHeader &first = survey.first;
            if (!survey.constantBitrate || survey.dataEnd <= frameStart || first.bitrate <= 0) {
                m_error = "its length is unknown: an MP3 over "
                    + std::to_string(kMpegScanBytes >> 20)
                    + " MB with neither a length tag nor a constant bitrate";
                return;
            }
            const double frameBytes
                = first.samples / 8.0 * first.bitrate * 1000.0 / first.sampleRate;
            const double count
                = std::round(static_cast<double>(survey.dataEnd - frameStart) / frameBytes);
            length = static_cast<off_t>(count) * first.samples;
            lengthExact = true;
            mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_FUZZY, 0);
        }
        frames = length > 0 ? static_cast<std::int64_t>(length) : 0;
        // Without a tag, the common encoder's delay is taken off as a tag would have it (so
        // that the onsets lie where the source's do), and its padding is left to find.
        mpg123_frameinfo frame {};
        const int frameFrames = mpg123_spf(m_handle);
        const std::int64_t delay = kEncoderDelay + kDecoderDelay;
        const std::int64_t least = kEncoderLeastPadding - kDecoderDelay;
        const bool layerThree
            = mpg123_info(m_handle, &frame) == MPG123_OK && frame.layer == 3 && frameFrames > 0;
        // A layer III frame spreads its quantisation noise over its window: the sound's edges
        // against silence blur by up to a frame.
        if (layerThree)
            codecEdgeFrames = frameFrames;
        if (!tagged && layerThree && frames > delay + least + frameFrames) {
            m_delay = delay;
            m_skip = delay;
            frames -= delay;
            codecPaddingLeast = least;
            codecPaddingMost = least + frameFrames - 1;
        }
        if (!lengthExact)
            frames = frames > 0 ? frames : SF_COUNT_MAX;
        m_open = true;
    }
    ~MpegInput() override
    {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }
    MpegInput(const MpegInput &) = delete;
    MpegInput &operator=(const MpegInput &) = delete;

    bool open() const { return m_open; }
    // Why it did not open, as the message gives it after the file's name.
    const std::string &error() const { return m_error; }

    std::int64_t read(float *to, std::int64_t count) override
    {
        if (!m_open || m_failed || count <= 0)
            return 0;
        if (m_skip > 0) {
            std::vector<float> skipped(static_cast<std::size_t>(m_skip * channels));
            const std::int64_t want = m_skip;
            m_skip = 0;
            if (decode(skipped.data(), want) < want)
                return 0;
        }
        return decode(to, count);
    }
    bool seek(std::int64_t frame) override
    {
        m_skip = 0;
        return m_open
            && mpg123_seek(m_handle, static_cast<off_t>(frame + m_delay), SEEK_SET)
            == frame + m_delay;
    }
    bool failed() const override { return m_failed; }

private:
    std::int64_t decode(float *to, std::int64_t count)
    {
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels);
        std::size_t done = 0;
        const std::size_t wanted = static_cast<std::size_t>(count) * frameBytes;
        auto *bytes = reinterpret_cast<unsigned char *>(to);
        while (done < wanted) {
            std::size_t got = 0;
            const int result = mpg123_read(m_handle, bytes + done, wanted - done, &got);
            done += got;
            if (result == MPG123_DONE)
                break;
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK) {
                m_failed = true;
                break;
            }
            if (got == 0)
                break;
        }
        return static_cast<std::int64_t>(done / frameBytes);
    }

    MpegReader m_reader;
    mpg123_handle *m_handle = nullptr;
    std::string m_error;
    bool m_open = false;
    bool m_failed = false;
    std::int64_t m_delay = 0; // the encoder's delay taken off the start
    std::int64_t m_skip = 0; // of it, the frames still to read past
};

// One stretch of the file, decoded: its onset curves, its envelope and its level.
struct Stretch
{
    std::vector<float> whole;
    std::vector<float> low;
    std::vector<float> envelope; // the highest absolute mono sample per kEnvelopeFrames
    double level = 0; // the spectral level summed over the hops
    sf_count_t decoded = 0;
    bool cancelled = false; // the request's cancel flag stopped it
    // The last mono samples, oldest first, when asked for: a codec's padding and what precedes.
    std::vector<float> tail;
};

// A codec's cut: the level on either side of it, over this many frames.
constexpr std::int64_t kCodecCutSide = 32;

// Decodes up to `frames` frames from the file's current position; stops early when `cancel`
// is set. False when the onset detection cannot start.
bool decodeStretch(AudioInput &input, sf_count_t frames, unsigned hop,
    const std::atomic<bool> *cancel, Stretch &stretch, std::size_t tailFrames = 0)
{
    std::vector<float> ring(tailFrames);
    std::size_t ringAt = 0;
    OnsetDetector detector(hop, input.sampleRate);
    if (!detector.valid())
        return false;
    const auto channels = static_cast<std::size_t>(input.channels);
    std::vector<float> block(static_cast<std::size_t>(hop) * channels);
    stretch.whole.reserve(
        static_cast<std::size_t>(std::min<sf_count_t>(frames, 1 << 26) / hop + 1));
    stretch.low.reserve(stretch.whole.capacity());
    float envelopePeak = 0;
    sf_count_t envelopeFill = 0;
    while (stretch.decoded < frames) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            stretch.cancelled = true;
            return true;
        }
        const sf_count_t want = std::min<sf_count_t>(hop, frames - stretch.decoded);
        const sf_count_t got = input.read(block.data(), want);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += block[static_cast<std::size_t>(i) * channels + c];
            float mono = sum / static_cast<float>(channels);
            mono = std::isfinite(mono) ? mono : 0.0f;
            detector.in->data[i] = mono;
            if (tailFrames > 0) {
                ring[ringAt] = mono;
                ringAt = ringAt + 1 == tailFrames ? 0 : ringAt + 1;
            }
            envelopePeak = std::max(envelopePeak, std::fabs(mono));
            if (++envelopeFill == kEnvelopeFrames) {
                stretch.envelope.push_back(envelopePeak);
                envelopePeak = 0;
                envelopeFill = 0;
            }
        }
        for (auto i = static_cast<unsigned>(got); i < hop; ++i)
            detector.in->data[i] = 0;
        detector.next(stretch.whole, stretch.low, stretch.level);
        stretch.decoded += got;
    }
    if (envelopeFill > 0)
        stretch.envelope.push_back(envelopePeak);
    const auto kept = static_cast<std::size_t>(
        std::min<sf_count_t>(stretch.decoded, static_cast<sf_count_t>(tailFrames)));
    stretch.tail.resize(kept);
    for (std::size_t i = 0; i < kept; ++i)
        stretch.tail[i] = ring[(ringAt + tailFrames - kept + i) % tailFrames];
    return true;
}

// Where the source ends within a codec's padding: the encoder saw silence after its last
// frame, so the sound falls there to the codec's own noise. The frame, counted back from the
// end of `tail` (the last decoded samples), between `least` and `most` where the level falls
// the most; nothing when that fall is small, or hardly stands out from the next largest (a
// loop that ends on a rest), or starts from digital silence.
std::optional<std::int64_t> codecCut(
    const std::vector<float> &tail, std::int64_t least, std::int64_t most, float peak)
{
    const auto n = static_cast<std::int64_t>(tail.size());
    // The fall in energy that marks the end on its own (13 dB), and a smaller one (9 dB) that
    // does when it is this many times any other fall in the padding.
    constexpr double kFall = 20;
    constexpr double kStandingFall = 8;
    constexpr double kStandOut = 3;
    // Above digital silence: a 16-bit file's last bit under the peak.
    constexpr double kLevelDecibels = -90;
    const double floor
        = std::pow(static_cast<double>(peak) * std::pow(10.0, kLevelDecibels / 20), 2);
    std::vector<double> falls;
    for (std::int64_t pad = least; pad <= most; ++pad) {
        const std::int64_t at = n - pad;
        if (at - kCodecCutSide < 0 || pad <= 0)
            break;
        double before = 0;
        double after = 0;
        for (std::int64_t i = 0; i < kCodecCutSide; ++i) {
            const double b = tail[static_cast<std::size_t>(at - 1 - i)];
            before += b * b;
        }
        const std::int64_t afterFrames = std::min(kCodecCutSide, pad);
        for (std::int64_t i = 0; i < afterFrames; ++i) {
            const double a = tail[static_cast<std::size_t>(at + i)];
            after += a * a;
        }
        before /= kCodecCutSide;
        after /= static_cast<double>(afterFrames);
        falls.push_back(before >= floor ? before / std::max(after, 1e-24) : 0.0);
    }
    const auto top = std::max_element(falls.begin(), falls.end());
    if (top == falls.end() || !(*top >= kStandingFall))
        return std::nullopt;
    const auto best = static_cast<std::int64_t>(top - falls.begin());
    double next = 0;
    for (std::size_t i = 0; i < falls.size(); ++i) {
        if (std::abs(static_cast<std::int64_t>(i) - best) >= kCodecCutSide)
            next = std::max(next, falls[i]);
    }
    if (*top < kFall && *top < kStandOut * next)
        return std::nullopt;
    return least + best;
}

double meanOf(const std::vector<float> &values)
{
    double sum = 0;
    for (float v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The frames the container's header declares when its data runs past the file's end; 0 when
// it is whole or gives no length. Without an exact count in the header (a compressed format in
// a wave file), the frames present scaled by the declared bytes over the bytes present.
std::int64_t declaredFrames(metrilo::WaveSource &source, std::int64_t framesPresent)
{
    metrilo::DeclaredLength length;
    if (!metrilo::ReadDeclaredLength(source, length) || !length.cut())
        return 0;
    if (length.frames > 0)
        return static_cast<std::int64_t>(std::min<std::uint64_t>(length.frames, INT64_MAX));
    if (length.presentBytes == 0)
        return 0;
    const double scaled = static_cast<double>(framesPresent) * static_cast<double>(length.dataBytes)
        / static_cast<double>(length.presentBytes);
    return scaled < 9.0e18 ? std::llround(scaled) : 0;
}

// Reads the opened file and fills the report. `source` gives the container's headers, for the
// checks that the decoder does not make.
void analyseOpened(AudioInput &input, std::string_view name, const LoopAnalysisRequest &request,
    metrilo::WaveSource &source, LoopAnalysisReport &report)
{
    report.sampleRate = input.sampleRate;
    report.channels = input.channels;
    if (input.sampleRate <= 0) {
        report.error = failure(name, "sample rate is 0 Hz");
        return;
    }
    if (input.channels <= 0 || input.channels > 1024) {
        report.error = failure(name, "no usable channel count");
        return;
    }
    if (input.frames <= 0) {
        report.error = failure(name, "holds no audio (0 frames)");
        return;
    }
    // A length that is only an estimate (an MPEG file too large to scan): the decoded count
    // is the truth, shorter or longer.
    const bool estimated = !input.lengthExact;
    const bool lengthKnown = input.frames < SF_COUNT_MAX && !estimated;
    const double secondsLimit = std::max(1.0, request.maxAnalysedSeconds) * input.sampleRate;
    // Never less than a second, whatever the channel count: the onset curve needs some.
    const double samplesLimit = std::max(static_cast<double>(input.sampleRate),
        static_cast<double>(std::max<std::int64_t>(request.maxAnalysedSamples, 1))
            / input.channels);
    const double limit = std::min(secondsLimit, samplesLimit);
    // A file longer than the bound: its start takes part of it, the windows further in the rest.
    const bool inParts = lengthKnown && static_cast<double>(input.frames) > limit;
    const auto firstFrames = static_cast<sf_count_t>(
        std::min(static_cast<double>(estimated ? SF_COUNT_MAX : input.frames),
            inParts ? limit * (1 - kLaterShare) : limit));

    const unsigned hop = hopFor(input.sampleRate);
    Stretch first;
    const auto tailFrames = static_cast<std::size_t>(
        input.codecPaddingMost > 0 ? input.codecPaddingMost + kCodecCutSide : 0);
    if (!decodeStretch(input, firstFrames, hop, request.cancel, first, tailFrames)) {
        report.error = failure(name, "the onset detection could not start");
        return;
    }
    if (first.cancelled) {
        report.cancelled = true;
        report.error = failure(name, "analysis cancelled");
        return;
    }
    // Short of the frames the header gives, or of the limit when the header gives none (an
    // Ogg stream cut off before its last page): cut or damaged.
    const bool failed = input.failed();
    if (failed || (!estimated && first.decoded < firstFrames)) {
        report.error = failure(name,
            "truncated or corrupt audio data (decoded " + std::to_string(first.decoded) + " of "
                + std::to_string(firstFrames) + " frames)");
        return;
    }
    if (first.decoded == 0) {
        report.error = failure(name, "holds no audio (0 frames)");
        return;
    }
    report.frames = lengthKnown ? input.frames : first.decoded;
    report.excerpt = first.decoded < report.frames;
    report.seconds = static_cast<double>(report.frames) / input.sampleRate;
    // A file cut short: the decoder reads the frames that are there, and the header still
    // declares the whole.
    if (const std::int64_t declared = declaredFrames(source, input.frames);
        declared > report.frames) {
        report.truncated = true;
        report.declaredSeconds = static_cast<double>(declared) / input.sampleRate;
    }

    const double framesPerSecond = static_cast<double>(input.sampleRate) / hop;
    metrilo::LoopSignal signal;
    // The mean flux over the mean spectral level, both per hop.
    signal.changeRatio = first.level > 0
        ? meanOf(first.whole) * static_cast<double>(first.whole.size()) / first.level
        : 0.0;
    signal.onsets = std::move(first.whole);
    signal.lowOnsets = std::move(first.low);
    signal.framesPerSecond = framesPerSecond;
    signal.lengthSeconds = report.seconds;

    // The envelope over the whole file: the start's, then the windows' further in.
    float peak = 0;
    for (float v : first.envelope)
        peak = std::max(peak, v);
    std::vector<std::pair<sf_count_t, Stretch>> later;
    if (report.excerpt) {
        // Windows at twice, four times ... the start's length, and one at the end: each far
        // enough from the last that the beat grid carries over, and few enough to stay quick.
        auto window = static_cast<sf_count_t>(kLaterWindowSeconds * input.sampleRate);
        std::vector<sf_count_t> starts;
        for (sf_count_t at = first.decoded * 2; at + window < report.frames; at *= 2)
            starts.push_back(at);
        starts.push_back(std::max(first.decoded, report.frames - window));
        // Together the windows stay within their share of the bound on decoded samples.
        window = std::min(window,
            static_cast<sf_count_t>(limit * kLaterShare / static_cast<double>(starts.size())));
        for (const sf_count_t at : starts) {
            if (!input.seek(at))
                break;
            Stretch stretch;
            if (!decodeStretch(input, window, hop, request.cancel, stretch) || stretch.cancelled
                || stretch.decoded < window / 2)
                break;
            for (float v : stretch.envelope)
                peak = std::max(peak, v);
            later.emplace_back(at, std::move(stretch));
        }
    }
    signal.peakLevel = peak;
    const float audible = peak * static_cast<float>(std::pow(10.0, kAudibleDecibels / 20));
    const auto silence = static_cast<float>(std::pow(10.0, kDigitalSilenceDecibels / 20));
    const double envelopeSeconds = static_cast<double>(kEnvelopeFrames) / input.sampleRate;
    // The first envelope step above a level, and the end of the last one; 0 and the file's
    // length when none is.
    auto spanAbove = [&](float level, double &start, double &end) {
        const auto firstAbove = std::find_if(
            first.envelope.begin(), first.envelope.end(), [&](float v) { return v > level; });
        start = firstAbove == first.envelope.end()
            ? 0.0
            : static_cast<double>(firstAbove - first.envelope.begin()) * envelopeSeconds;
        const std::vector<float> &tail
            = later.empty() ? first.envelope : later.back().second.envelope;
        const double tailStart
            = later.empty() ? 0.0 : static_cast<double>(later.back().first) / input.sampleRate;
        const auto lastAbove
            = std::find_if(tail.rbegin(), tail.rend(), [&](float v) { return v > level; });
        end = lastAbove == tail.rend()
            ? report.seconds
            : std::min(report.seconds,
                tailStart + static_cast<double>(tail.rend() - lastAbove) * envelopeSeconds);
    };
    spanAbove(audible, signal.soundStartSeconds, signal.soundEndSeconds);
    spanAbove(silence, signal.unpaddedStartSeconds, signal.unpaddedEndSeconds);
    if (input.sampleRate > 0)
        signal.codecEdgeSeconds = static_cast<double>(input.codecEdgeFrames) / input.sampleRate;
    // A codec's padding that no tag states: the source ends where its sound falls to the
    // codec's noise, or somewhere in the padding.
    if (input.codecPaddingMost > 0 && !report.excerpt && later.empty()
        && report.frames > input.codecPaddingMost) {
        const std::optional<std::int64_t> cut
            = codecCut(first.tail, input.codecPaddingLeast, input.codecPaddingMost, peak);
        const double rate = input.sampleRate;
        signal.codecLongestSeconds
            = static_cast<double>(report.frames - (cut ? *cut : input.codecPaddingLeast)) / rate;
        signal.codecShortestSeconds
            = static_cast<double>(report.frames - (cut ? *cut : input.codecPaddingMost)) / rate;
    }
    for (auto &[at, stretch] : later) {
        signal.later.push_back({ static_cast<double>(at) / input.sampleRate,
            std::move(stretch.whole), std::move(stretch.low) });
    }

    if (request.cancel && request.cancel->load(std::memory_order_relaxed)) {
        report.cancelled = true;
        report.error = failure(name, "analysis cancelled");
        return;
    }
    metrilo::LoopTempoRequest tempoRequest { request.beatsPerMeasure, request.minBpm,
        request.maxBpm };
    tempoRequest.tagBpm = report.tagBpm;
    tempoRequest.preferTag = request.preferTags;
    report.tempo = metrilo::EstimateLoopTempo(signal, tempoRequest);
    report.spanStartFrame = std::clamp<std::int64_t>(
        std::llround(report.tempo.startSeconds * input.sampleRate), 0, report.frames);
    report.spanEndFrame
        = std::clamp<std::int64_t>(std::llround(report.tempo.endSeconds * input.sampleRate),
            report.spanStartFrame, report.frames);
}

// A wave file's headers through core's bounded reader, over a block of memory.
class MemoryWaveSource final : public metrilo::WaveSource
{
public:
    MemoryWaveSource(const unsigned char *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::uint64_t size() const override { return m_size; }
    std::size_t readAt(std::uint64_t offset, unsigned char *buffer, std::size_t count) override
    {
        if (offset >= m_size)
            return 0;
        const std::size_t n = std::min<std::uint64_t>(count, m_size - offset);
        std::memcpy(buffer, m_data + offset, n);
        return n;
    }

private:
    const unsigned char *m_data;
    std::size_t m_size;
};

// libsndfile refuses a wave file whose format gives 0 Hz (or 0 channels or bits) with an
// internal message; the user is told what is wrong instead.
bool waveDeclaresZeroFormat(const unsigned char *head, std::size_t size)
{
    MemoryWaveSource source(head, size);
    metrilo::TWaveInfo info;
    return metrilo::ReadWaveInfo(source, info) && info.nSamplesPerSec == 0;
}

// Whether the bytes begin with the mark of a kind of audio file libsndfile reads.
bool startsAsAudioFile(std::span<const unsigned char> head)
{
    const auto at = [&head](std::size_t offset, std::string_view mark) {
        return head.size() >= offset + mark.size()
            && std::memcmp(head.data() + offset, mark.data(), mark.size()) == 0;
    };
    return (at(0, "RIFF") && at(8, "WAVE")) || (at(0, "RF64") && at(8, "WAVE")) || at(0, "fLaC")
        || at(0, "OggS") || (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")));
}

// A file that libsndfile cannot open: what is wrong with it, in our words for the kind of
// refusal libsndfile recorded (its own texts, such as "System error : ...", never reach the user).
std::string refused(std::string_view name, std::span<const unsigned char> head, int systemError)
{
    if (waveDeclaresZeroFormat(head.data(), head.size()))
        return failure(name, "the format declares 0 Hz, 0 channels or 0 bits per sample");
    switch (sf_error(nullptr)) {
    case SF_ERR_NO_ERROR:
        // libsndfile sometimes refuses a file without recording why: say nothing more.
        return failure(name, "not a decodable audio file");
    case SF_ERR_SYSTEM:
        return failure(name,
            undecodable(systemError != 0 ? metrilo::SystemReadErrorText(systemError)
                                         : std::string("the system refused to read it")));
    case SF_ERR_MALFORMED_FILE:
        return failure(name, undecodable("the file is damaged or cut short"));
    case SF_ERR_UNSUPPORTED_ENCODING:
        return failure(name, undecodable("its encoding is not one Metrilo can read"));
    default:
        // It begins as an audio file does, but what follows cannot be read.
        if (startsAsAudioFile(head))
            return failure(name, undecodable("the file is damaged or cut short"));
        return failure(name, undecodable("it is not a kind of audio file Metrilo can read"));
    }
}

// Analyses the file through the decoder that reads it: MPEG audio through libmpg123, anything
// else through libsndfile, which `openSndfile` opens it with (null when it refuses).
template <typename OpenSndfile>
void analyseSource(metrilo::WaveSource &source, std::span<const unsigned char> head,
    std::string_view name, const LoopAnalysisRequest &request, LoopAnalysisReport &report,
    const OpenSndfile &openSndfile)
{
    if (const std::optional<std::uint64_t> frameStart = mpegFrameStart(source)) {
        MpegInput input(source, *frameStart);
        if (!input.open()) {
            report.error = failure(name, input.error());
            return;
        }
        analyseOpened(input, name, request, source, report);
        return;
    }
    SF_INFO info {};
    errno = 0;
    const SndfileHandle file(openSndfile(info));
    if (!file) {
        report.error = refused(name, head, errno);
        return;
    }
    SndfileInput input(file.get(), info);
    analyseOpened(input, name, request, source, report);
}

void takeStatedTempo(metrilo::StatedTempo stated, LoopAnalysisReport &report)
{
    report.tagBpm = stated.bpm;
    report.tagSource = metrilo::TagSourceName(stated.source);
    report.tagNotes = std::move(stated.notes);
}

} // namespace

LoopAnalysisReport AnalyzeLoopFile(
    const char *path, std::string_view displayName, const LoopAnalysisRequest &request)
{
    LoopAnalysisReport report;
    // Without blocking, so that a FIFO given as a file never waits for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report.error = failure(displayName, metrilo::SystemReadErrorText(errno));
        return report;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool directory = S_ISDIR(status.st_mode);
        ::close(fd);
        report.error = failure(
            displayName, directory ? "is a directory, not an audio file" : "is not a regular file");
        return report;
    }
    takeStatedTempo(ReadStatedTempo(fd, displayName), report);
    {
        // Into a buffer of a size known when compiling: a fortified build proves the read
        // fits it.
        std::array<unsigned char, kHeadBytes> buffer;
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), 0);
        const std::span<const unsigned char> head(
            buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        metrilo::DescriptorWaveSource source(fd, static_cast<std::uint64_t>(status.st_size));
        analyseSource(source, head, displayName, request, report, [fd](SF_INFO &info) {
            // libsndfile gets a copy of the descriptor and closes it, also when it refuses the
            // file (whatever it was told); the original stays ours for the headers.
            const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            return copy < 0 ? nullptr : sf_open_fd(copy, SFM_READ, &info, SF_TRUE);
        });
    }
    ::close(fd);
    return report;
}

LoopAnalysisReport AnalyzeLoopMemory(const void *data, std::size_t size,
    std::string_view displayName, const LoopAnalysisRequest &request)
{
    LoopAnalysisReport report;
    takeStatedTempo(ReadStatedTempoMemory(data, size, displayName), report);
    MemoryFile memory { static_cast<const unsigned char *>(data), static_cast<sf_count_t>(size) };
    SF_VIRTUAL_IO io = MemoryFile::io();
    MemoryWaveSource source(memory.data, size);
    const std::span<const unsigned char> head(memory.data, std::min(size, kHeadBytes));
    analyseSource(source, head, displayName, request, report,
        [&](SF_INFO &info) { return sf_open_virtual(&io, SFM_READ, &info, &memory); });
    return report;
}
