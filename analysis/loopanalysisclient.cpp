// SPDX-License-Identifier: MIT
#include "analysis/loopanalysisclient.h"

#include "platform/privatelibrary.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace LoopAnalysisClient {

namespace {

// Looks up the analysis module's one exported function and forwards requests to it. analyze()
// resolves the function under a mutex but calls it after the lock is released, so a long analysis
// does not hold up other callers. The extension helpers work from the interface header's list
// alone and never touch the module.
std::mutex &moduleMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

PrivateLibrary &module()
{
    static PrivateLibrary library(QStringLiteral("metrilo_analysis"));
    return library;
}

LoopAnalysisReport analyze(const QString &file, const LoopAnalysisRequest &request)
{
    LoopAnalysisFunction function = nullptr;
    QString error;
    {
        const std::lock_guard lock(moduleMutex());
        function
            = reinterpret_cast<LoopAnalysisFunction>(module().resolve(kLoopAnalysisFunctionName));
        if (!function)
            error = module().errorString();
    }
    LoopAnalysisReport report;
    if (!function) {
        report.error = (file + QStringLiteral(": the loop analysis library is missing (") + error
            + QStringLiteral(")"))
                           .toStdString();
        return report;
    }
    // The encoded name is a temporary that lives until the call returns, so the pointer stays
    // valid throughout the analysis.
    function(kLoopAnalysisInterfaceVersion, QFile::encodeName(file).constData(), &request, &report);
    // The module names the file by its bytes; the user knows it by its text.
    const std::string bytes = QFile::encodeName(file).toStdString();
    // Only a leading name is replaced; the colon and the message after it are kept.
    if (report.error.rfind(bytes + ": ", 0) == 0)
        report.error = file.toStdString() + report.error.substr(bytes.size());
    return report;
}

bool hasLoopExtension(const QString &file)
{
    // Only the part after the last dot counts: "Loop.1.WAV" gives "wav".
    const QString suffix = QFileInfo(file).suffix().toLower();
    for (std::string_view extension : kLoopFileExtensions) {
        if (suffix == QLatin1String(extension.data(), static_cast<qsizetype>(extension.size())))
            return true;
    }
    return false;
}

QString extensionPatterns()
{
    QStringList patterns;
    for (std::string_view extension : kLoopFileExtensions)
        patterns << QStringLiteral("*.")
                + QLatin1String(extension.data(), static_cast<qsizetype>(extension.size()));
    return patterns.join(QLatin1Char(' '));
}

} // namespace LoopAnalysisClient
