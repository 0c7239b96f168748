// SPDX-License-Identifier: MIT
#include "platform/clicksound.h"
#include "audio/clickoutput.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

namespace {

constexpr auto kModuleName = "metrilo_audio";

struct ModuleLoader
{
    QStringList candidates; // empty: the default places
    bool searched = false; // a failed search is not repeated at every start of the metronome
    std::unique_ptr<QLibrary> library;
    ClickOutputFactory factory = nullptr;
};

ModuleLoader &moduleLoader()
{
    static ModuleLoader loader;
    return loader;
}

// The module's factory, loading the module on the first call; null when no place holds a
// module with the factory.
ClickOutputFactory moduleFactory()
{
    ModuleLoader &l = moduleLoader();
    if (l.searched)
        return l.factory;
    l.searched = true;
    for (const QString &candidate : ClickSound::moduleCandidates()) {
        auto library = std::make_unique<QLibrary>(candidate);
        if (!library->load())
            continue;
        auto factory
            = reinterpret_cast<ClickOutputFactory>(library->resolve(kClickOutputFactoryName));
        if (!factory)
            continue;
        l.library = std::move(library);
        l.factory = factory;
        break;
    }
    return l.factory;
}

} // namespace

ClickSound::ClickSound()
    : m_outputFactory(moduleOutput)
{
}

ClickSound::~ClickSound()
{
    release();
}

void ClickSound::setOutputFactory(OutputFactory factory)
{
    m_outputFactory = std::move(factory);
}

std::unique_ptr<ClickOutput> ClickSound::moduleOutput()
{
    const ClickOutputFactory factory = moduleFactory();
    if (!factory)
        return nullptr;
    return std::unique_ptr<ClickOutput>(factory(kClickOutputInterfaceVersion));
}

QStringList ClickSound::moduleCandidates()
{
    if (!moduleLoader().candidates.isEmpty())
        return moduleLoader().candidates;
    const QDir program(QCoreApplication::applicationDirPath());
    const QString name = QString::fromLatin1(kModuleName);
    // The package keeps the module in a private folder, lib/metrilo/ beside bin/; plain ../lib/
    // still serves installs made before it moved there.
    return { program.filePath(name),
        QDir::cleanPath(program.filePath(QStringLiteral("../lib/metrilo/") + name)),
        QDir::cleanPath(program.filePath(QStringLiteral("../lib/") + name)), name };
}

void ClickSound::setModuleCandidates(const QStringList &candidates)
{
    ModuleLoader &l = moduleLoader();
    l.candidates = candidates;
    // The module found so far stays loaded (QLibrary never unloads on destruction, and outputs
    // of it may still run), but is asked no more.
    l.searched = false;
    l.factory = nullptr;
    l.library.reset();
}

QString ClickSound::loadedModule()
{
    const ModuleLoader &l = moduleLoader();
    return l.factory ? l.library->fileName() : QString();
}

void ClickSound::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    if (m_outputFactory)
        m_output = m_outputFactory();
}

void ClickSound::release()
{
    if (!m_prepared)
        return;
    m_prepared = false;
    m_output.reset();
}

void ClickSound::click()
{
    // An underrun (a busy moment of the UI thread) leaves the stream running; only a stream
    // that stopped for good sends the click to the fallback.
    if (m_output && m_output->isRunning()) {
        m_output->trigger();
        return;
    }
    ++m_fallbackBeeps;
    fallbackBeep();
}

void ClickSound::fallbackBeep()
{
    // The beep needs a GUI application; a console run has no one to hear it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}
