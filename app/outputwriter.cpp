// SPDX-License-Identifier: MIT
#include "outputwriter.h"

#include "core/atomicfile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends finished lines to descriptor 1 with plain write calls and keeps the first errno, after
// which nothing more goes out. The flag below carries the start-up check of stdout into each
// writer constructed later, so that check has to run first.
bool outputWasClosed = false;

} // namespace

void OutputWriter::keepClosedOutputClosed()
{
    // F_GETFD only queries the descriptor. EBADF is the error for one that is not open; with any
    // other outcome stdout is left as it is.
    if (::fcntl(STDOUT_FILENO, F_GETFD) >= 0 || errno != EBADF)
        return;
    outputWasClosed = true;
    // The lowest free descriptor: 1 itself, unless 0 is closed too.
    const int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder > STDOUT_FILENO) {
        ::dup2(placeholder, STDOUT_FILENO);
        ::close(placeholder);
    }
}

OutputWriter::OutputWriter()
{
    std::signal(SIGPIPE, SIG_DFL);
    if (outputWasClosed)
        m_error = EBADF; // what a write to the closed stdout would have said
}

bool OutputWriter::writeLine(const QByteArray &line)
{
    if (m_error != 0)
        return false;
    const QByteArray bytes = line + '\n';
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t written = ::write(
            STDOUT_FILENO, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
        if (written < 0 && errno == EINTR)
            continue;
        // A short write is no error: the loop sends the rest. A return of 0 sets no errno, so EIO
        // keeps m_error nonzero for failed().
        if (written <= 0) {
            m_error = written < 0 ? errno : EIO;
            return false;
        }
        at += written;
    }
    return true;
}

QByteArray OutputWriter::errorMessage() const
{
    return QByteArray("standard output: ")
        + QByteArray::fromStdString(metrilo::SystemErrorText(m_error));
}
