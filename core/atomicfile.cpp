// SPDX-License-Identifier: MIT
#include "core/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

namespace metrilo {

namespace {

constexpr std::string_view kSuffix = ".metrilo-part";
// A temporary's name must fit the system's limit of 255 bytes beside the number and the suffix.
constexpr std::size_t kNameKept = 200;
// As the kernel: more links than this in a row are a loop.
constexpr int kMostLinks = 40;

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryPrefix(std::string_view targetName)
{
    std::string prefix(1, '.');
    prefix.append(targetName.substr(0, kNameKept));
    prefix.push_back('.');
    return prefix;
}

// What lies at the end of a chain of symbolic links, or the error that ended the chain.
struct Followed
{
    std::string path;
    bool exists = false;
    struct stat status
    {
    };
    int error = 0;
};

Followed follow(std::string path)
{
    Followed result;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat status
        {
        };
        if (::lstat(path.c_str(), &status) != 0) {
            result.path = path;
            // A name not there yet is a new file; its folder is checked when the temporary is
            // made.
            if (errno != ENOENT)
                result.error = errno;
            return result;
        }
        if (!S_ISLNK(status.st_mode)) {
            result.path = path;
            result.exists = true;
            result.status = status;
            return result;
        }
        std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            result.path = path;
            result.error = length < 0 ? errno : ENAMETOOLONG;
            return result;
        }
        link.resize(static_cast<std::size_t>(length));
        if (link.empty()) {
            result.path = path;
            result.error = ENOENT;
            return result;
        }
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    result.path = path;
    result.error = ELOOP;
    return result;
}

// Removes the temporaries for `targetName` in `folder` that no living writer holds.
void removeStaleTemporaries(const std::string &folder, const std::string &targetName)
{
    DIR *directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    const int folderDescriptor = ::dirfd(directory);
    while (const dirent *entry = ::readdir(directory)) {
        if (!IsAtomicFileTemporary(entry->d_name, targetName))
            continue;
        const int descriptor = ::openat(folderDescriptor, entry->d_name,
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0)
            continue;
        struct stat status
        {
        };
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
            && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderDescriptor, entry->d_name, 0);
        ::close(descriptor);
    }
    ::closedir(directory);
}

std::atomic<unsigned> temporaryCount { 0 };

} // namespace

std::string SystemErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file would be larger than the system allows";
    case EACCES:
    case EPERM:
        return "permission is denied";
    case EROFS:
        return "the file system is read-only";
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case EISDIR:
        return "it is a folder, not a file";
    case ELOOP:
        return "it is a chain of symbolic links that never ends";
    case ENAMETOOLONG:
        return "the name is too long";
    case EIO:
        return "the disk reported an input/output error";
    case EMFILE:
    case ENFILE:
        return "too many files are open";
    case ENOMEM:
        return "the system is out of memory";
    case ETXTBSY:
        return "the file is in use as a program";
    case EXDEV:
        return "the file and its folder are on different file systems";
    case EINTR:
        return "the writing was interrupted";
    case EBADF:
        return "it is closed";
    case EPIPE:
        return "the reader has gone away";
    default:
        return "the system refused it (error " + std::to_string(errorNumber) + ")";
    }
}

std::string SystemReadErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
        return "the file does not exist";
    case EINTR:
        return "the reading was interrupted";
    case EFBIG:
    case EOVERFLOW:
        return "the file is larger than the system can read";
    default:
        return SystemErrorText(errorNumber);
    }
}

bool IsAtomicFileTemporary(std::string_view entryName, std::string_view targetName)
{
    const std::string prefix = temporaryPrefix(targetName);
    if (entryName.size() <= prefix.size() + kSuffix.size()
        || entryName.substr(0, prefix.size()) != prefix
        || entryName.substr(entryName.size() - kSuffix.size()) != kSuffix)
        return false;
    // Between them: PID-N, digits only.
    const std::string_view middle
        = entryName.substr(prefix.size(), entryName.size() - prefix.size() - kSuffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size())
        return false;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i != dash && (middle[i] < '0' || middle[i] > '9'))
            return false;
    }
    return true;
}

AtomicFile::AtomicFile(std::string target)
    : m_target(std::move(target))
{
}

AtomicFile::~AtomicFile()
{
    if (!m_committed)
        abort();
}

bool AtomicFile::setError(int errorNumber, std::string text)
{
    if (m_error.empty()) {
        m_errorNumber = errorNumber;
        m_error = text.empty() ? SystemErrorText(errorNumber) : std::move(text);
    }
    return false;
}

bool AtomicFile::open()
{
    if (m_descriptor >= 0 || m_committed || !m_error.empty())
        return m_descriptor >= 0;
    if (m_target.empty())
        return setError(ENOENT, "the name is empty");
    const Followed followed = follow(m_target);
    if (followed.error != 0)
        return setError(followed.error);
    m_destination = followed.path;
    if (followed.exists) {
        const mode_t kind = followed.status.st_mode & S_IFMT;
        if (kind == S_IFDIR)
            return setError(EISDIR);
        if (kind == S_IFIFO)
            return setError(EINVAL, "it is a named pipe (FIFO), not a file");
        if (kind == S_IFCHR || kind == S_IFBLK)
            return setError(EINVAL, "it is a device, not a file");
        if (kind != S_IFREG)
            return setError(EINVAL, "it is not a regular file");
        m_replaces = true;
    }
    const std::string folder = folderOf(m_destination);
    const std::string name = nameOf(m_destination);
    if (name.empty() || name == "." || name == "..")
        return setError(EISDIR);
    removeStaleTemporaries(folder, name);

    const std::string prefix = folder + "/" + temporaryPrefix(name) + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path
            = prefix + "-" + std::to_string(temporaryCount.fetch_add(1)) + std::string(kSuffix);
        const int descriptor
            = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                m_replaces ? S_IRUSR | S_IWUSR : 0666);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return setError(errno);
        }
        // Another writer's clean-up may have taken the file between its creation and the lock;
        // then it has no name any more, and another one is made.
        struct stat status
        {
        };
        if (::flock(descriptor, LOCK_EX) != 0 || ::fstat(descriptor, &status) != 0
            || status.st_nlink == 0) {
            ::close(descriptor);
            continue;
        }
        m_descriptor = descriptor;
        m_temporary = std::move(path);
        break;
    }
    if (m_descriptor < 0)
        return setError(EEXIST, "no temporary file could be made beside it");
    if (m_replaces) {
        // Owner first: changing it may clear the set-ID bits that the mode then restores. Either
        // step may be refused to an ordinary user; the file is still written.
        const struct stat &old = followed.status;
        if (::fchown(m_descriptor, old.st_uid, old.st_gid) != 0)
            (void)!::fchown(m_descriptor, static_cast<uid_t>(-1), old.st_gid);
        (void)!::fchmod(m_descriptor, old.st_mode & 07777);
    }
    return true;
}

bool AtomicFile::write(const void *data, std::size_t size)
{
    if (m_descriptor < 0 || !m_error.empty())
        return m_error.empty() ? setError(EBADF, "the file is not open for writing") : false;
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return setError(errno);
        }
        if (written == 0)
            return setError(ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void AtomicFile::fail(int errorNumber)
{
    setError(errorNumber);
}

bool AtomicFile::commit()
{
    if (m_committed)
        return true;
    if (m_descriptor < 0 && m_error.empty())
        setError(EBADF, "the file is not open for writing");
    if (!m_error.empty()) {
        abort();
        return false;
    }
    // The data is on the disk before the name points at it, or a crash could leave an empty
    // file under the old name.
    if (::fsync(m_descriptor) != 0) {
        setError(errno);
        abort();
        return false;
    }
    // The lock is held until the rename is done, so no clean-up takes the finished file.
    if (::rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
        setError(errno);
        abort();
        return false;
    }
    m_committed = true;
    m_temporary.clear();
    // The new name itself is on the disk once the folder is. Some file systems cannot sync a
    // folder; the file is in place all the same.
    const int folder = ::open(folderOf(m_destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    ::close(m_descriptor);
    m_descriptor = -1;
    return true;
}

void AtomicFile::abort()
{
    if (m_committed)
        return;
    // Removed while still locked, so no clean-up elsewhere races with it.
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

std::optional<std::uint64_t> AtomicFile::availableBytes() const
{
    struct statvfs space
    {
    };
    if (m_descriptor < 0 || ::fstatvfs(m_descriptor, &space) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

} // namespace metrilo
