// SPDX-License-Identifier: MIT
#include "platform/clicksound.h"
#include "audio/clickoutput.h"

#include "platform/privatelibrary.h"

#include <QApplication>

namespace {

// The audio module, searched once for its factory.
PrivateLibrary &audioModule()
{
    static PrivateLibrary module(QStringLiteral("metrilo_audio"));
    return module;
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
    const auto factory
        = reinterpret_cast<ClickOutputFactory>(audioModule().resolve(kClickOutputFactoryName));
    if (!factory)
        return nullptr;
    return std::unique_ptr<ClickOutput>(factory(kClickOutputInterfaceVersion));
}

QStringList ClickSound::moduleCandidates()
{
    return audioModule().candidates();
}

void ClickSound::setModuleCandidates(const QStringList &candidates)
{
    audioModule().setCandidates(candidates);
}

QString ClickSound::loadedModule()
{
    return audioModule().fileName();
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
