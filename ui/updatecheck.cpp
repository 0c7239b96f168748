// SPDX-License-Identifier: MIT
#include "ui/updatecheck.h"

#include "platform/privatelibrary.h"

#include <QApplication>
#include <QMessageBox>

namespace {

using VersionCheck = void (*)(const char *product, const char *version, void *form);

struct Loader
{
    PrivateLibrary library { QStringLiteral("brxupdt") };
    // Empty until setMessageSink fills it; while empty, showLoaderMessage falls back to the
    // critical box.
    UpdateCheck::MessageSink sink;
};

Loader &loader()
{
    // Built on the first call, whichever function makes it, so a candidate list or sink set before
    // the first check is already in place when runVersionCheck resolves the function.
    static Loader l;
    return l;
}

void showLoaderMessage(QWidget *form, const QString &text)
{
    if (loader().sink) {
        loader().sink(form, text);
        return;
    }
    // The loader's message names paths and the system's words: plain text, never markup.
    QMessageBox box(
        QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok, form);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void runVersionCheck(QWidget *form, const QString &version)
{
    PrivateLibrary &library = loader().library;
    // The cast checks nothing: VersionCheck must match the library's function exactly.
    const auto check = reinterpret_cast<VersionCheck>(library.resolve("brxVersionCheck"));
    if (!check) {
        showLoaderMessage(form, library.errorString());
        return;
    }
    // The UTF-8 bytes are a temporary, so the version pointer is valid only until this call
    // returns.
    check("Metrilo", version.toUtf8().constData(), form);
}

QStringList UpdateCheck::libraryCandidates()
{
    return loader().library.candidates();
}

void UpdateCheck::setLibraryCandidates(const QStringList &candidates)
{
    loader().library.setCandidates(candidates);
}

// Hands back the sink it replaces, so a caller can restore it later; passing an empty one brings
// the box back.
UpdateCheck::MessageSink UpdateCheck::setMessageSink(MessageSink sink)
{
    MessageSink previous = std::move(loader().sink);
    loader().sink = std::move(sink);
    return previous;
}
