// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// The standard output of a command-line run, every write checked, as the coreutils do: a
// write that fails (a full disk, /dev/full, a closed stdout) is remembered with its reason,
// and nothing more is written. A reader that goes away (a closed pipe) ends the process by
// SIGPIPE, quietly, with status 141. Lines are written at once, unbuffered, so that they show
// while the run goes on.
class OutputWriter
{
public:
    // Keeps a closed stdout closed: descriptor 1 then refers to /dev/null opened for reading
    // only, so that no file the program opens later takes its place and gets our lines, and
    // every write to it fails. Call it first in main(), before anything opens a file.
    static void keepClosedOutputClosed();

    // Makes SIGPIPE end the process (the default action, which a library may have changed).
    OutputWriter();

    // Writes `line` and a line feed; false once any write has failed.
    bool writeLine(const QByteArray &line);
    bool failed() const { return m_error != 0; }
    // "standard output: the disk is full", once a write failed.
    QByteArray errorMessage() const;

private:
    int m_error = 0; // errno of the first failed write
};
