// SPDX-License-Identifier: MIT
#pragma once

// The one way Metrilo writes a file: readers, and the user after a crash, a full disk, a
// kill -9 or a cancel, see either the old file byte for byte or the whole new one.
//
//     metrilo::AtomicFile file(path);
//     if (!file.open())                  // resolves links, refuses FIFOs, devices, folders
//         return say(path + ": " + file.error());
//     if (!file.write(data, size))       // or write through descriptor() and call fail(errno)
//         return say(path + ": " + file.error());   // the destructor removes the temporary
//     if (!file.commit())                // fsync, rename over the target, fsync of the folder
//         return say(path + ": " + file.error());
//
// The temporary file lies in the target's own folder (a rename never crosses file systems) and
// is named ".NAME.PID-N.metrilo-part", NAME being the target's name. While a writer lives it
// holds an exclusive flock() on its temporary; open() removes every temporary of that naming
// for the same target whose lock is free, which is exactly those left by a writer that died
// (kill -9, power cut). A target that is a symbolic link, also a dangling one, is resolved and
// the file it points to is written; the link stays. A replaced file keeps its permission bits
// and, where the system allows, its owner and group. A hard-linked target loses the link.
//
// POSIX only; not thread-safe per object (one writer per object). Failures never throw.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace metrilo {

class AtomicFile
{
public:
    // `target`: the file to create or replace, in the system's encoding.
    explicit AtomicFile(std::string target);
    // Removes the temporary file unless commit() succeeded; the target is left untouched.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Checks the target and creates the temporary file, empty. False: error() says why, and
    // nothing was created.
    bool open();
    // The temporary's descriptor (read, write and seek allowed), or -1 when not open.
    int descriptor() const { return m_descriptor; }
    // Writes all `size` bytes at the current offset, retrying short writes; false on failure.
    bool write(const void *data, std::size_t size);
    // Records a failure met while writing through descriptor(); `errorNumber` is an errno.
    void fail(int errorNumber);
    // Flushes the temporary to the disk and puts it in the target's place. False after any
    // earlier failure, or when a step fails; the old file then stays as it was.
    bool commit();
    // Gives up: the temporary is removed, the target stays as it was. Safe to call twice.
    void abort();

    // Bytes the calling user may still write on the temporary's file system (after open()).
    std::optional<std::uint64_t> availableBytes() const;

    const std::string &target() const { return m_target; }
    // The file really written: the target with its symbolic links followed (after open()).
    const std::string &destination() const { return m_destination; }
    const std::string &temporaryPath() const { return m_temporary; }
    bool replacesFile() const { return m_replaces; }
    bool committed() const { return m_committed; }
    // The cause of the first failure as a phrase in our own words, without the file's name
    // ("the disk is full"); empty while nothing failed.
    const std::string &error() const { return m_error; }
    int errorNumber() const { return m_errorNumber; }

private:
    bool setError(int errorNumber, std::string text = {});

    std::string m_target;
    std::string m_destination;
    std::string m_temporary;
    int m_descriptor = -1;
    bool m_replaces = false;
    bool m_committed = false;
    std::string m_error;
    int m_errorNumber = 0;
};

// Our words for a system error number, as a phrase that follows "NAME: " ("the disk is full",
// "permission is denied"). Never the C library's own text.
std::string SystemErrorText(int errorNumber);

// The same for a file being read: a missing name is a file that does not exist (not a missing
// folder to write into), and an interruption is one of the reading.
std::string SystemReadErrorText(int errorNumber);

// The temporary files' naming: true when `entryName` (a name within the target's folder) is a
// temporary of an AtomicFile writing `targetName` (also a bare name).
bool IsAtomicFileTemporary(std::string_view entryName, std::string_view targetName);

} // namespace metrilo
