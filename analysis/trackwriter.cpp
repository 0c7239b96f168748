// SPDX-License-Identifier: MIT
// The module's writer of click tracks (analysis/trackwriter.h).
#include "analysis/trackwriter.h"

#include "core/atomicfile.h"
#include "core/trackformat.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <vector>

namespace {

// libsndfile writes through these into the atomic writer's temporary, so every failed write
// keeps its system error for a message in our words, and the old file is never opened.
sf_count_t fileLength(void *context)
{
    struct stat status
    {
    };
    const int descriptor = static_cast<metrilo::AtomicFile *>(context)->descriptor();
    return ::fstat(descriptor, &status) == 0 ? status.st_size : -1;
}

sf_count_t seekTo(sf_count_t offset, int whence, void *context)
{
    auto *file = static_cast<metrilo::AtomicFile *>(context);
    const off_t at = ::lseek(file->descriptor(), offset, whence);
    if (at < 0)
        file->fail(errno);
    return at;
}

sf_count_t readFrom(void *buffer, sf_count_t count, void *context)
{
    auto *file = static_cast<metrilo::AtomicFile *>(context);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(file->descriptor(), static_cast<char *>(buffer) + done,
            static_cast<std::size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

sf_count_t writeTo(const void *buffer, sf_count_t count, void *context)
{
    auto *file = static_cast<metrilo::AtomicFile *>(context);
    return count >= 0 && file->write(buffer, static_cast<std::size_t>(count)) ? count : 0;
}

sf_count_t tellOf(void *context)
{
    return ::lseek(static_cast<metrilo::AtomicFile *>(context)->descriptor(), 0, SEEK_CUR);
}

int formatOf(metrilo::TrackContainer container)
{
    switch (container) {
    case metrilo::TrackContainer::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    case metrilo::TrackContainer::Rf64:
        return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    case metrilo::TrackContainer::Wav:
        break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

// The writing itself; `file` is open. False with report->error or report->cancelled set.
bool writeSamples(
    metrilo::AtomicFile &file, const TrackWriteRequest &request, TrackWriteReport &report)
{
    const metrilo::TrackFormat format = metrilo::ChooseTrackFormat(request.flac, request.frames);
    report.rf64 = format.container == metrilo::TrackContainer::Rf64;
    if (format.sizeKnown) {
        const std::optional<std::uint64_t> free = file.availableBytes();
        // A replaced file's room comes back only after the new one is complete.
        if (free && *free < format.maxBytes) {
            report.error = "the track needs " + metrilo::ByteSizeText(format.maxBytes)
                + ", but the disk has only " + metrilo::ByteSizeText(*free) + " free";
            return false;
        }
    }
    SF_INFO info {};
    info.samplerate = request.sampleRate;
    info.channels = 1;
    info.format = formatOf(format.container);
    SF_VIRTUAL_IO io { &fileLength, &seekTo, &readFrom, &writeTo, &tellOf };
    SNDFILE *sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sound) {
        report.error
            = file.error().empty() ? "the audio library cannot write this format" : file.error();
        return false;
    }
    // Samples at full scale stay within the integer range of FLAC.
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    constexpr std::size_t kBlock = 65536;
    std::vector<float> block(kBlock);
    std::uint64_t left = request.frames;
    bool ok = true;
    while (left > 0 && ok) {
        const std::size_t frames = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
        if (!request.fill(request.context, block.data(), frames)) {
            report.cancelled = true;
            ok = false;
            break;
        }
        if (sf_writef_float(sound, block.data(), static_cast<sf_count_t>(frames))
            != static_cast<sf_count_t>(frames))
            ok = false;
        left -= frames;
    }
    // Closing writes the final header sizes, which can fail on a full disk too.
    if (sf_close(sound) != 0)
        ok = false;
    if (!file.error().empty())
        ok = false;
    if (!ok && !report.cancelled)
        report.error
            = file.error().empty() ? "the audio library could not write the samples" : file.error();
    return ok;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void metrilo_analysis_write_track(
    int interfaceVersion, const char *path, const TrackWriteRequest *request,
    TrackWriteReport *report)
{
    if (!report)
        return;
    *report = {};
    if (interfaceVersion != kTrackWriteInterfaceVersion || !path || !request || !request->fill) {
        report->error = "the loop analysis library belongs to another build";
        return;
    }
    try {
        // Every way out but a successful commit removes the temporary and keeps the old file.
        metrilo::AtomicFile file(path);
        if (!file.open()) {
            report->error = file.error();
            return;
        }
        if (!writeSamples(file, *request, *report))
            return;
        if (!file.commit())
            report->error = file.error();
    } catch (const std::bad_alloc &) {
        report->error = "the system is out of memory";
    } catch (const std::exception &) {
        report->error = "the writing failed inside the audio library";
    }
}
