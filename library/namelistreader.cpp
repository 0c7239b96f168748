// SPDX-License-Identifier: MIT
#include "library/namelistreader.h"

#include "core/atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace metrilo {

namespace {

// Input passes through one fixed block whose unread part lies between m_begin and m_end. Each call
// for a name scans that window for the separator, appends what precedes it and refills when the
// window is used up, so a name may span several blocks. End and Error are kept in m_final and
// returned again without further reading.
constexpr std::size_t kBlockBytes = 64 * 1024;

} // namespace

NameListReader::NameListReader(int fd, bool nulSeparated)
    : m_fd(fd)
    , m_separator(nulSeparated ? '\0' : '\n')
    , m_buffer(kBlockBytes)
{
}

// Call only with the window used up, since the block is overwritten. False means end or error;
// m_final tells which.
bool NameListReader::fill()
{
    if (m_atEnd)
        return false;
    m_begin = 0;
    m_end = 0;
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fail(metrilo::SystemReadErrorText(errno));
            return false;
        }
        if (got == 0) {
            // m_final stays Name here, so next() can still hand out an unterminated last name; the
            // call after it reports End.
            m_atEnd = true;
            return false;
        }
        m_end = static_cast<std::size_t>(got);
        return true;
    }
}

NameListReader::Status NameListReader::fail(std::string reason)
{
    m_error = std::move(reason);
    m_final = Status::Error;
    // Keeps fill() from reading again after an error.
    m_atEnd = true;
    return m_final;
}

NameListReader::Status NameListReader::next(std::string &name)
{
    if (m_final != Status::Name)
        return m_final;
    name.clear();
    for (;;) {
        bool ended = false;
        if (m_begin == m_end && !fill()) {
            if (m_final == Status::Error)
                return m_final;
            // The last name may lack its separator.
            ended = true;
        }
        if (!ended) {
            const char *from = m_buffer.data() + m_begin;
            const char *to = m_buffer.data() + m_end;
            const char *stop = std::find(from, to, m_separator);
            // The search stops at the separator, so complete lines before the one with the NUL are
            // still returned.
            if (m_separator == '\n' && std::find(from, stop, '\0') != stop)
                return fail("name " + std::to_string(m_names + 1)
                    + " holds a NUL byte: a list whose names end with NUL bytes (find -print0) "
                      "needs -0");
            const std::size_t length = static_cast<std::size_t>(stop - from);
            // Tested before appending, so name never outgrows the limit: 4095 bytes pass, 4096
            // fail.
            if (name.size() + length >= kMaxNameBytes)
                return fail("name " + std::to_string(m_names + 1) + " is longer than "
                    + std::to_string(kMaxNameBytes - 1)
                    + " bytes, the longest path the system takes (PATH_MAX)");
            name.append(from, length);
            m_begin += length;
            if (stop == to)
                continue; // the name goes on in the next block
            ++m_begin; // the separator
        } else if (name.empty()) {
            m_final = Status::End;
            return m_final;
        }
        // Empty names count too, so the number in an error is the position in the list.
        ++m_names;
        if (!name.empty()) {
            m_emptyRun = 0;
            return Status::Name;
        }
        // The 4096th empty name in a row is still skipped; the 4097th ends the reading.
        if (++m_emptyRun > kMaxEmptyNames)
            return fail("more than " + std::to_string(kMaxEmptyNames)
                + " empty names in a row: this is not a list of names");
    }
}

} // namespace metrilo
