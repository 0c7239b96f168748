// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

// One file to analyse, named by its bytes as the file system has them, or a place that
// could not be read, with the reason.
struct LoopFileEntry
{
    QByteArray nativeName;
    QByteArray error; // empty: analyse it; else why it cannot be read ("Permission denied")
};

// The files of one command-line argument, in order: a file given is taken as it is (whatever its
// name: the user meant it); a folder is walked, its files sorted by their names' bytes, for the
// extensions the loop analysis reads. The walk passes over what a user does not mean:
// hidden entries (names starting with ".", among them AppleDouble "._*" files and
// ".DS_Store") and "__MACOSX" folders. Links are followed, and a folder reached a second
// time (a link loop, two links to one folder) is walked once. A folder that cannot be read
// is an entry with its reason, so that nothing is left out in silence.
// Each entry is handed to `visit` as it is found, so that a run starts on the first file while
// the walk goes on; a folder's names are held only while it is walked. `visit` returns false
// to end the walk; walkLoopFiles then returns false too.
bool walkLoopFiles(const QByteArray &argument, const std::function<bool(LoopFileEntry)> &visit);

// Whether a file name ends in an extension the loop analysis reads (any case).
bool hasLoopFileExtension(const QByteArray &name);
