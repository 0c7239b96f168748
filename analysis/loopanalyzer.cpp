// SPDX-License-Identifier: MIT
#include "analysis/loopanalyzer.h"

#include <aubio/aubio.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The onset curve's step: close to 11.6 ms (512 frames at 44.1 kHz), a power of two in frames.
constexpr double kHopSeconds = 512.0 / 44100.0;
// The low band's upper edge: kicks, snares and bass notes, which mostly carry the beat, while
// the hi-hats above it often tick every eighth as loud as the beat itself.
constexpr double kLowBandHertz = 250;
constexpr float kCompression = 10;
constexpr double kWholeBandWeight = 0.25;

// The FFT library's planner that aubio uses is not safe to call from two threads at once.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Two onset-strength curves from one spectrum: the spectral flux of the whole band and of the
// low band alone.
struct OnsetDetector
{
    OnsetDetector(unsigned hop, int sampleRate)
    {
        const std::lock_guard lock(plannerMutex());
        pvoc = new_aubio_pvoc(hop * 2, hop);
        flux = new_aubio_specdesc("specflux", hop * 2);
        lowFlux = new_aubio_specdesc("specflux", hop * 2);
        in = new_fvec(hop);
        grain = new_cvec(hop * 2);
        lowGrain = new_cvec(hop * 2);
        out = new_fvec(1);
        const double binHertz = static_cast<double>(sampleRate) / (hop * 2);
        lowBins = std::clamp(static_cast<unsigned>(kLowBandHertz / binHertz) + 1, 2u, hop + 1);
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
    void next(std::vector<float> &whole, std::vector<float> &low)
    {
        aubio_pvoc_do(pvoc, in, grain);
        // Compressed, so that a loud kick and a soft snare mark their beats about alike.
        cvec_logmag(grain, kCompression);
        aubio_specdesc_do(flux, grain, out);
        whole.push_back(finite(out->data[0]));
        for (unsigned i = 0; i < lowGrain->length; ++i)
            lowGrain->norm[i] = i < lowBins ? grain->norm[i] : 0.0f;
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

// The mean of the two curves' periodicities: each normalised on its own, so the quiet low band
// counts as much as the loud whole.
metrilo::PeriodicityEvidence combinedEvidence(const std::vector<float> &whole,
    const std::vector<float> &low, double framesPerSecond, double maxLag, bool circular)
{
    metrilo::PeriodicityEvidence evidence
        = metrilo::OnsetPeriodicity(whole, framesPerSecond, maxLag, circular);
    const metrilo::PeriodicityEvidence lowEvidence
        = metrilo::OnsetPeriodicity(low, framesPerSecond, maxLag, circular);
    for (std::size_t i = 0; i < evidence.values.size() && i < lowEvidence.values.size(); ++i)
        evidence.values[i] = kWholeBandWeight * evidence.values[i]
            + (1 - kWholeBandWeight) * lowEvidence.values[i];
    return evidence;
}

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

// Reads the opened file and fills the report.
void analyseOpened(SNDFILE *file, const SF_INFO &info, std::string_view name,
    const LoopAnalysisRequest &request, LoopAnalysisReport &report)
{
    report.sampleRate = info.samplerate;
    report.channels = info.channels;
    if (info.samplerate <= 0) {
        report.error = failure(name, "sample rate is 0 Hz");
        return;
    }
    if (info.channels <= 0 || info.channels > 1024) {
        report.error = failure(name, "no usable channel count");
        return;
    }
    if (info.frames <= 0) {
        report.error = failure(name, "holds no audio (0 frames)");
        return;
    }
    const bool lengthKnown = info.frames < SF_COUNT_MAX;
    const double secondsLimit = std::max(1.0, request.maxAnalysedSeconds) * info.samplerate;
    // Never less than a second, whatever the channel count: the onset curve needs some.
    const double samplesLimit = std::max(static_cast<double>(info.samplerate),
        static_cast<double>(std::max<std::int64_t>(request.maxAnalysedSamples, 1)) / info.channels);
    const auto analysedFrames = static_cast<sf_count_t>(
        std::min({ static_cast<double>(info.frames), secondsLimit, samplesLimit }));

    const unsigned hop = hopFor(info.samplerate);
    OnsetDetector detector(hop, info.samplerate);
    if (!detector.valid()) {
        report.error = failure(name, "the onset detection could not start");
        return;
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> block(static_cast<std::size_t>(hop) * channels);
    std::vector<float> onsets;
    std::vector<float> lowOnsets;
    onsets.reserve(static_cast<std::size_t>(analysedFrames / hop + 1));
    lowOnsets.reserve(onsets.capacity());
    sf_count_t decoded = 0;
    const auto cancelled
        = [&request] { return request.cancel && request.cancel->load(std::memory_order_relaxed); };
    while (decoded < analysedFrames) {
        if (cancelled()) {
            report.cancelled = true;
            report.error = failure(name, "analysis cancelled");
            return;
        }
        const sf_count_t want = std::min<sf_count_t>(hop, analysedFrames - decoded);
        const sf_count_t got = sf_readf_float(file, block.data(), want);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += block[static_cast<std::size_t>(i) * channels + c];
            const float mono = sum / static_cast<float>(channels);
            detector.in->data[i] = std::isfinite(mono) ? mono : 0.0f;
        }
        for (auto i = static_cast<unsigned>(got); i < hop; ++i)
            detector.in->data[i] = 0;
        detector.next(onsets, lowOnsets);
        decoded += got;
    }
    if (decoded < analysedFrames || sf_error(file) != SF_ERR_NO_ERROR) {
        report.error = failure(name,
            "truncated or corrupt audio data (decoded " + std::to_string(decoded) + " of "
                + std::to_string(analysedFrames) + " frames)");
        return;
    }
    if (cancelled()) {
        report.cancelled = true;
        report.error = failure(name, "analysis cancelled");
        return;
    }
    report.excerpt = analysedFrames < info.frames;
    report.frames = lengthKnown ? info.frames : decoded;
    report.seconds = static_cast<double>(report.frames) / info.samplerate;

    const double framesPerSecond = static_cast<double>(info.samplerate) / hop;
    const metrilo::PeriodicityEvidence evidence = combinedEvidence(onsets, lowOnsets,
        framesPerSecond, 4 * 60.0 / std::max(1.0, request.minBpm) + 0.1, !report.excerpt);
    report.fit = metrilo::FitLoop(
        { report.seconds, request.beatsPerMeasure, request.minBpm, request.maxBpm, report.excerpt },
        evidence);
}

// libsndfile's virtual I/O over a block of memory.
struct MemoryFile
{
    const unsigned char *data;
    sf_count_t size;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void *user)
{
    return static_cast<MemoryFile *>(user)->size;
}

sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    auto *f = static_cast<MemoryFile *>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = f->size;
    sf_count_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    f->position = std::min(target, f->size);
    return f->position;
}

sf_count_t memoryRead(void *to, sf_count_t count, void *user)
{
    auto *f = static_cast<MemoryFile *>(user);
    if (count <= 0 || f->position >= f->size)
        return 0;
    const sf_count_t n = std::min(count, f->size - f->position);
    std::memcpy(to, f->data + f->position, static_cast<std::size_t>(n));
    f->position += n;
    return n;
}

sf_count_t memoryWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memoryTell(void *user)
{
    return static_cast<MemoryFile *>(user)->position;
}

// libsndfile refuses a wave file whose format gives 0 Hz with an internal message; the user is
// told what is wrong instead. Looks at the chunks in the file's first 4 KiB.
bool waveDeclaresZeroRate(const unsigned char *head, std::size_t size)
{
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8
            | static_cast<std::uint32_t>(head[at + 2]) << 16
            | static_cast<std::uint32_t>(head[at + 3]) << 24;
    };
    if (size < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    std::size_t at = 12;
    while (at + 8 <= size) {
        const std::uint32_t chunk = le32(at + 4);
        if (std::memcmp(head + at, "fmt ", 4) == 0)
            return at + 12 <= size && le32(at + 12) == 0;
        if (chunk > size)
            return false;
        at += 8 + chunk + (chunk & 1);
    }
    return false;
}

std::string notAudio(std::string_view name, SNDFILE *file)
{
    // libsndfile sometimes refuses a file without recording why ("No Error."): say nothing more.
    const std::string_view why = sf_strerror(file);
    if (why.empty() || why.starts_with("No Error"))
        return failure(name, "not a readable audio file");
    return failure(name, std::string("not a readable audio file (") + std::string(why) + ")");
}

} // namespace

LoopAnalysisReport AnalyzeLoopFile(
    const char *path, std::string_view displayName, const LoopAnalysisRequest &request)
{
    LoopAnalysisReport report;
    // Without blocking, so that a FIFO given as a file never waits for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report.error = failure(displayName, std::strerror(errno));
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
    SF_INFO info {};
    {
        // libsndfile gets a copy of the descriptor and closes it, also when it refuses the
        // file (whatever it was told); the original stays ours for the look at the header.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        SndfileHandle file(copy < 0 ? nullptr : sf_open_fd(copy, SFM_READ, &info, SF_TRUE));
        if (file) {
            analyseOpened(file.get(), info, displayName, request, report);
        } else {
            unsigned char head[4096];
            const ssize_t got = ::pread(fd, head, sizeof head, 0);
            report.error = got > 0 && waveDeclaresZeroRate(head, static_cast<std::size_t>(got))
                ? failure(displayName, "sample rate is 0 Hz")
                : notAudio(displayName, nullptr);
        }
    }
    ::close(fd);
    return report;
}

LoopAnalysisReport AnalyzeLoopMemory(const void *data, std::size_t size,
    std::string_view displayName, const LoopAnalysisRequest &request)
{
    LoopAnalysisReport report;
    MemoryFile memory { static_cast<const unsigned char *>(data), static_cast<sf_count_t>(size) };
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    SF_INFO info {};
    SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        report.error = waveDeclaresZeroRate(memory.data, std::min<std::size_t>(size, 4096))
            ? failure(displayName, "sample rate is 0 Hz")
            : notAudio(displayName, nullptr);
        return report;
    }
    analyseOpened(file.get(), info, displayName, request, report);
    return report;
}
