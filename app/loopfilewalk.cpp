// SPDX-License-Identifier: MIT
#include "loopfilewalk.h"

#include "analysis/loopanalysis.h"
#include "core/atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

using FolderId = std::pair<dev_t, ino_t>;

QByteArray reason(int error)
{
    return QByteArray::fromStdString(metrilo::SystemReadErrorText(error));
}

// Sample packs unpacked from archives made on a Mac carry these beside every loop.
bool isDebris(const QByteArray &name)
{
    return name.startsWith('.') || name == "__MACOSX";
}

using Visit = std::function<bool(LoopFileEntry)>;

bool walk(const QByteArray &folder, std::set<FolderId> &walked, const Visit &visit)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return visit({ folder, reason(errno) });
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isDebris(name))
            names.push_back(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return visit({ folder, reason(readError) });
    std::sort(names.begin(), names.end());
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    // A link beside the folder it points to ("alias" -> "sub") is passed over for the folder
    // itself, whichever name sorts first.
    std::set<FolderId> realSubfolders;
    for (const QByteArray &name : names) {
        struct stat status = {};
        if (::lstat((prefix + name).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            realSubfolders.insert({ status.st_dev, status.st_ino });
    }
    for (const QByteArray &name : names) {
        const QByteArray path = prefix + name;
        struct stat status = {};
        if (::stat(path.constData(), &status) != 0) {
            // A dangling link or a place that cannot be looked at: only an audio file's name
            // says the user would have wanted it.
            if (hasLoopFileExtension(name) && !visit({ path, reason(errno) }))
                return false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const FolderId id { status.st_dev, status.st_ino };
            struct stat own = {};
            const bool isLink = ::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode);
            if (isLink && realSubfolders.count(id) != 0)
                continue;
            if (walked.insert(id).second && !walk(path, walked, visit))
                return false;
        } else if (hasLoopFileExtension(name) && !visit({ path, {} })) {
            return false;
        }
    }
    return true;
}

} // namespace

bool hasLoopFileExtension(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0 || dot < slash)
        return false;
    const QByteArray suffix = name.mid(dot + 1).toLower();
    return std::any_of(kLoopFileExtensions.cbegin(), kLoopFileExtensions.cend(),
        [&suffix](std::string_view extension) {
            return suffix == QByteArray(extension.data(), static_cast<qsizetype>(extension.size()));
        });
}

bool walkLoopFiles(const QByteArray &argument, const std::function<bool(LoopFileEntry)> &visit)
{
    struct stat status = {};
    if (::stat(argument.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return visit({ argument, {} }); // the analysis says what is wrong with it
    std::set<FolderId> walked { { status.st_dev, status.st_ino } };
    return walk(argument, walked, visit);
}
