// SPDX-License-Identifier: MIT
#include "ui/updatecheck.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMessageBox>

#include <memory>

namespace {

using VersionCheck = void (*)(const char *product, const char *version, void *form);

struct Loader
{
    QStringList candidates; // empty: the default places
    std::unique_ptr<QLibrary> library;
    VersionCheck function = nullptr;
    UpdateCheck::MessageSink sink;
};

Loader &loader()
{
    static Loader l;
    return l;
}

void showLoaderMessage(QWidget *form, const QString &text)
{
    if (loader().sink) {
        loader().sink(form, text);
        return;
    }
    QMessageBox::critical(form, QApplication::applicationDisplayName(), text);
}

// The check function, loading the library when it is not loaded yet; on failure null and
// the loader's message in `error`.
VersionCheck resolveVersionCheck(QString *error)
{
    Loader &l = loader();
    if (l.function)
        return l.function;
    QString firstError;
    for (const QString &candidate : UpdateCheck::libraryCandidates()) {
        auto library = std::make_unique<QLibrary>(candidate);
        if (!library->load()) {
            // The first place is where the library belongs; its message says most.
            if (firstError.isEmpty())
                firstError = library->errorString();
            continue;
        }
        auto function = reinterpret_cast<VersionCheck>(library->resolve("brxVersionCheck"));
        if (!function) {
            // A library of that name without the function: say so, do not look further.
            // (QLibrary gives no text of its own for a missing symbol.)
            *error = QStringLiteral("Cannot resolve symbol \"brxVersionCheck\" in %1")
                         .arg(library->fileName());
            return nullptr;
        }
        l.library = std::move(library);
        l.function = function;
        return function;
    }
    *error = firstError;
    return nullptr;
}

} // namespace

void runVersionCheck(QWidget *form, const QString &version)
{
    QString error;
    const VersionCheck check = resolveVersionCheck(&error);
    if (!check) {
        showLoaderMessage(form, error);
        return;
    }
    check("Metrilo", version.toUtf8().constData(), form);
}

QStringList UpdateCheck::libraryCandidates()
{
    if (!loader().candidates.isEmpty())
        return loader().candidates;
    const QDir program(QCoreApplication::applicationDirPath());
    // The package keeps the library in a private folder, lib/metrilo/ beside bin/; plain
    // ../lib/ still serves installs made before it moved there.
    return { program.filePath(QStringLiteral("brxupdt")),
        QDir::cleanPath(program.filePath(QStringLiteral("../lib/metrilo/brxupdt"))),
        QDir::cleanPath(program.filePath(QStringLiteral("../lib/brxupdt"))),
        QStringLiteral("brxupdt") };
}

void UpdateCheck::setLibraryCandidates(const QStringList &candidates)
{
    Loader &l = loader();
    l.candidates = candidates;
    // The library found so far stays loaded (QLibrary never unloads on destruction), but is
    // asked no more.
    l.function = nullptr;
    l.library.reset();
}

UpdateCheck::MessageSink UpdateCheck::setMessageSink(MessageSink sink)
{
    MessageSink previous = std::move(loader().sink);
    loader().sink = std::move(sink);
    return previous;
}
