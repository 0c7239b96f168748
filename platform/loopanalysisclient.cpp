// SPDX-License-Identifier: MIT
#include "platform/loopanalysisclient.h"

#include "core/filenametext.h"
#include "platform/privatelibrary.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace LoopAnalysisClient {

namespace {

// Reaches the functions of a library loaded on demand. analyze() and writeTempo() look up their
// function under one mutex and call it after releasing the lock, so a long analysis does not hold
// up other threads. A failed lookup becomes text in the report's error. File names travel to the
// library as native bytes, and analyze() turns them into readable text for its messages. The
// extension helpers work without the library.
std::mutex &moduleMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Takes no lock itself. PrivateLibrary changes its search state without one, so the functions here
// hold moduleMutex() around their use of it.
PrivateLibrary &module()
{
    static PrivateLibrary library(QStringLiteral("metrilo_analysis"));
    return library;
}

QString moduleFile()
{
    // Held over both calls, so that no other thread's lookup can change the result between
    // resolve() and fileName().
    const std::lock_guard lock(moduleMutex());
    if (!module().resolve(kLoopAnalysisFunctionName))
        return {};
    return module().fileName();
}

QString shownName(const QByteArray &nativeName)
{
    return QString::fromStdString(metrilo::QuotedName(
        std::string_view(nativeName.constData(), static_cast<std::size_t>(nativeName.size()))));
}

LoopAnalysisReport analyze(const QString &file, const LoopAnalysisRequest &request)
{
    return analyze(QFile::encodeName(file), request);
}

LoopAnalysisReport analyze(const QByteArray &nativeName, const LoopAnalysisRequest &request)
{
    const QString file = shownName(nativeName);
    LoopAnalysisFunction function = nullptr;
    QString error;
    {
        // The error text is copied under the lock as well, because a lookup of the other symbol on
        // another thread clears and rewrites it.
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
    // The address stays valid without the lock: a later lookup may replace the QLibrary object,
    // but destroying that does not unload the library.
    function(kLoopAnalysisInterfaceVersion, nativeName.constData(), &request, &report);
    // The module names the file by its bytes; the user sees them as text.
    const std::string bytes = nativeName.toStdString();
    // rfind() from position 0 matches only at the start. With the bytes "a.wav", the error "a.wav:
    // bad data" keeps ": bad data" from offset 5 and gets the shown name in front; an error that
    // starts otherwise is left alone.
    if (report.error.rfind(bytes + ": ", 0) == 0)
        report.error = file.toStdString() + report.error.substr(bytes.size());
    return report;
}

TempoWriteReport writeTempo(const QByteArray &nativeName, const TempoWriteRequest &request)
{
    TempoWriteFunction function = nullptr;
    QString error;
    {
        const std::lock_guard lock(moduleMutex());
        function = reinterpret_cast<TempoWriteFunction>(module().resolve(kTempoWriteFunctionName));
        if (!function)
            error = module().errorString();
    }
    TempoWriteReport report;
    if (!function) {
        report.error
            = (QStringLiteral("the loop analysis library is missing (") + error + QLatin1Char(')'))
                  .toStdString();
        return report;
    }
    function(kTempoWriteInterfaceVersion, nativeName.constData(), &request, &report);
    return report;
}

bool hasLoopExtension(const QString &file)
{
    // suffix() takes what follows the last dot: "Loop.v2.WAV" gives "wav", and a name without a
    // dot gives an empty text. Only this side is lowered, so the listed extensions must be lower
    // case.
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
