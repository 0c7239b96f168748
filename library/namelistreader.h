// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace metrilo {

// Reads a list of file names as it arrives (from find through a pipe, from a file), one name at
// a time, in memory bounded whatever the list's length: one block of input and one name.
// Names end with a line feed, or with a NUL byte as "find -print0" writes them; empty names
// are skipped. Input that cannot be a list of names ends the reading with a reason:
//   - a name of kMaxNameBytes or more (no path the system takes is that long);
//   - a NUL byte in a list of lines (a NUL-ended list read without -0, or binary data);
//   - more than kMaxEmptyNames empty names in a row (an endless run of separators).
class NameListReader
{
public:
    // The longest path the system takes, with its ending NUL (PATH_MAX on Linux).
    static constexpr std::size_t kMaxNameBytes = 4096;
    static constexpr std::size_t kMaxEmptyNames = 4096;

    enum class Status { Name, End, Error };

    // Reads from the open descriptor `fd`, which stays the caller's.
    NameListReader(int fd, bool nulSeparated);

    // The next name (Name), the end of the list (End) or why the list cannot be read on
    // (Error; see error()). After End or Error every call gives the same.
    Status next(std::string &name);
    // "name 3 is longer than ...", "read error: ..." (without the list's own name).
    const std::string &error() const { return m_error; }

private:
    bool fill(); // false at the end of input or on an error
    Status fail(std::string reason);

    int m_fd;
    char m_separator;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
    Status m_final = Status::Name; // End or Error once reached
    std::string m_error;
    std::uint64_t m_names = 0; // names read so far, empty ones included
    std::size_t m_emptyRun = 0;
};

} // namespace metrilo
