// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLibrary;

// One of the program's own shared libraries (the update check, the audio module, the loop
// analysis), loaded on first use so that start-up never pays for it. The package keeps them in
// the private folder lib/metrilo/ beside bin/, out of the linker's path.
//
// The search runs once: the first place whose library loads and has the asked symbol wins; a
// failed search is not repeated (every later call gives the same error) until the places change.
// A library found once stays loaded for the rest of the run: code of it may still be running.
class PrivateLibrary
{
public:
    // `name` without prefix and suffix, as QLibrary takes it ("brxupdt").
    explicit PrivateLibrary(QString name);
    ~PrivateLibrary();

    PrivateLibrary(const PrivateLibrary &) = delete;
    PrivateLibrary &operator=(const PrivateLibrary &) = delete;

    // The places tried in order: <program folder>/name, <program folder>/../lib/metrilo/name,
    // then the bare name through the system's own search.
    QStringList candidates() const;
    // Replaces the places (tests; an empty list restores the default) and forgets the library
    // found so far, so that the next resolve() searches again.
    void setCandidates(const QStringList &candidates);

    // The address of `symbol` (loading the library on the first call), or null when no place
    // holds a library with it; errorString() then says why, naming the first place that failed.
    void *resolve(const char *symbol);
    QString errorString() const { return m_error; }
    // The file of the library in use, empty while none is loaded.
    QString fileName() const;

private:
    QString m_name;
    QStringList m_candidates; // empty: the default places
    std::unique_ptr<QLibrary> m_library;
    QString m_symbol; // the symbol the search was made for
    void *m_address = nullptr;
    bool m_searched = false;
    QString m_error;
};
