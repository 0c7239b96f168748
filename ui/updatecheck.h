// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Calls brxVersionCheck("Metrilo", version, form) of the update-check library brxupdt,
// loading the library on first use and keeping it for the run. The library tells the user
// everything itself and returns at once, while the check goes on through the event loop; a
// library or function that cannot be loaded shows the loader's message and nothing else.
// No result is used.
void runVersionCheck(QWidget *form, const QString &version);

// Where the library is looked for and how a loading failure is shown (tests change both).
class UpdateCheck
{
public:
    // The places tried in order (PrivateLibrary's: beside the program, ../lib/metrilo/ from it,
    // then the system's own search). Setting a list drops the library found so far; an empty
    // list restores the default.
    static QStringList libraryCandidates();
    static void setLibraryCandidates(const QStringList &candidates);

    // The loader's message for a library or function that cannot be loaded; by default a
    // critical box owned by the form, titled with the application's name.
    using MessageSink = std::function<void(QWidget *form, const QString &text)>;
    static MessageSink setMessageSink(MessageSink sink);
};
