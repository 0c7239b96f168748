// SPDX-License-Identifier: MIT
#include "platform/trackwriterclient.h"

#include "analysis/trackwriter.h"
#include "platform/loopanalysisclient.h"
#include "platform/privatelibrary.h"

#include <QFile>

namespace TrackWriterClient {

namespace {

// A plain function for the module to call: `context` carries the address of the caller's Fill, and
// its false return passes through as the cancel request.
bool fillFrom(void *context, float *out, std::size_t frames)
{
    return (*static_cast<const Fill *>(context))(out, frames);
}

} // namespace

Result write(const QString &file, int sampleRate, std::uint64_t frames, const Fill &fill)
{
    Result result;
    const auto function = reinterpret_cast<TrackWriteFunction>(
        LoopAnalysisClient::module().resolve(kTrackWriteFunctionName));
    // Null when the module cannot be loaded or lacks the function; nothing has been written by
    // then.
    if (!function) {
        result.error = QStringLiteral("the audio file library is missing (%1)")
                           .arg(LoopAnalysisClient::module().errorString());
        return result;
    }
    TrackWriteRequest request;
    request.sampleRate = sampleRate;
    request.flac = file.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive);
    request.frames = frames;
    request.fill = &fillFrom;
    // The request borrows `fill` without copying it. The cast only fits the untyped pointer;
    // fillFrom() restores the const.
    request.context = const_cast<Fill *>(&fill);
    TrackWriteReport report;
    // The encoded name is a temporary that lives until this call returns.
    function(kTrackWriteInterfaceVersion, QFile::encodeName(file).constData(), &request, &report);
    result.error = QString::fromStdString(report.error);
    result.cancelled = report.cancelled;
    result.rf64 = report.rf64;
    return result;
}

} // namespace TrackWriterClient
