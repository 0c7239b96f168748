// SPDX-License-Identifier: MIT
// Writes the options once into the INI file given, as the window's close does, so that tests
// can run the write where the test itself cannot (a private mount of a full disk) or kill it
// at any moment. Prints "ready" on stdout just before the write, then the moved-aside
// message, if any; a refused write prints its message on stderr and exits 1.
#include "ui/settingsstore.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: settingswriter INI-FILE\n", stderr);
        return 2;
    }
    SettingsStore store(QFile::decodeName(argv[1]));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    try {
        store.writeOptions({ true, false, true, false, true });
    } catch (const SettingsError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!store.movedAsideTo().isEmpty())
        std::printf("%s\n", store.movedAsideMessage().toLocal8Bit().constData());
    return 0;
}
