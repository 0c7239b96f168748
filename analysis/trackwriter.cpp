// SPDX-License-Identifier: MIT
// The module's writer of click tracks (analysis/trackwriter.h).
#include "analysis/trackwriter.h"

#include <sndfile.h>

#include <cstdio>
#include <exception>
#include <vector>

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
        SF_INFO info {};
        info.samplerate = request->sampleRate;
        info.channels = 1;
        info.format = request->flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                    : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        SNDFILE *file = sf_open(path, SFM_WRITE, &info);
        if (!file) {
            report->error = sf_strerror(nullptr);
            return;
        }
        // Samples at full scale stay within the integer range of FLAC.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        constexpr std::size_t kBlock = 65536;
        std::vector<float> block(kBlock);
        std::uint64_t left = request->frames;
        bool ok = true;
        while (left > 0 && ok) {
            const std::size_t frames = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
            if (!request->fill(request->context, block.data(), frames)) {
                report->cancelled = true;
                ok = false;
                break;
            }
            if (sf_writef_float(file, block.data(), static_cast<sf_count_t>(frames))
                != static_cast<sf_count_t>(frames)) {
                report->error = sf_strerror(file);
                ok = false;
            }
            left -= frames;
        }
        if (sf_close(file) != 0 && ok) {
            report->error = "the file could not be completed";
            ok = false;
        }
        if (!ok)
            std::remove(path);
    } catch (const std::exception &e) {
        report->error = e.what();
        std::remove(path);
    }
}
