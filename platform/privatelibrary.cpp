// SPDX-License-Identifier: MIT
#include "platform/privatelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

PrivateLibrary::PrivateLibrary(QString name)
    : m_name(std::move(name))
{
}

// Destroying a QLibrary never unloads it, so a library in use stays mapped.
PrivateLibrary::~PrivateLibrary() = default;

QStringList PrivateLibrary::candidates() const
{
    if (!m_candidates.isEmpty())
        return m_candidates;
    const QDir program(QCoreApplication::applicationDirPath());
    return { program.filePath(m_name),
        QDir::cleanPath(program.filePath(QStringLiteral("../lib/metrilo/") + m_name)), m_name };
}

void PrivateLibrary::setCandidates(const QStringList &candidates)
{
    m_candidates = candidates;
    m_library.reset();
    m_address = nullptr;
    m_searched = false;
    m_error.clear();
}

void *PrivateLibrary::resolve(const char *symbol)
{
    const QString wanted = QString::fromLatin1(symbol);
    if (m_searched && m_symbol == wanted)
        return m_address;
    m_searched = true;
    m_symbol = wanted;
    m_address = nullptr;
    m_error.clear();
    for (const QString &candidate : candidates()) {
        auto library = std::make_unique<QLibrary>(candidate);
        if (!library->load()) {
            // The first place is where the library belongs; its message says most.
            if (m_error.isEmpty())
                m_error = library->errorString();
            continue;
        }
        void *address = reinterpret_cast<void *>(library->resolve(symbol));
        if (!address) {
            // QLibrary gives no text of its own for a missing symbol.
            if (m_error.isEmpty())
                m_error = QStringLiteral("Cannot resolve symbol \"%1\" in %2")
                              .arg(wanted, library->fileName());
            continue;
        }
        m_library = std::move(library);
        m_address = address;
        m_error.clear();
        break;
    }
    return m_address;
}

QString PrivateLibrary::fileName() const
{
    return m_address ? m_library->fileName() : QString();
}
