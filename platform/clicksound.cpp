// SPDX-License-Identifier: MIT
#include "platform/clicksound.h"
#include "audio/clickoutput.h"

#include "platform/privatelibrary.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

// The audio module, searched once for its factory.
PrivateLibrary &audioModule()
{
    static PrivateLibrary module(QStringLiteral("metrilo_audio"));
    return module;
}

// The search may run on warmUp()'s thread while the UI thread asks after the module.
std::mutex &audioModuleLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

ClickSound::ClickSound()
    : m_outputFactory(moduleOutput)
{
}

ClickSound::~ClickSound()
{
    release();
    takeWarmOutput();
}

void ClickSound::setOutputFactory(OutputFactory factory)
{
    // An output warmed by the old factory is not what the new one would open.
    takeWarmOutput();
    m_outputFactory = std::move(factory);
}

std::unique_ptr<ClickOutput> ClickSound::moduleOutput()
{
    ClickOutputFactory factory = nullptr;
    {
        const std::lock_guard<std::mutex> hold(audioModuleLock());
        factory
            = reinterpret_cast<ClickOutputFactory>(audioModule().resolve(kClickOutputFactoryName));
    }
    if (!factory)
        return nullptr;
    return std::unique_ptr<ClickOutput>(factory(kClickOutputInterfaceVersion));
}

QStringList ClickSound::moduleCandidates()
{
    const std::lock_guard<std::mutex> hold(audioModuleLock());
    return audioModule().candidates();
}

void ClickSound::setModuleCandidates(const QStringList &candidates)
{
    const std::lock_guard<std::mutex> hold(audioModuleLock());
    audioModule().setCandidates(candidates);
}

QString ClickSound::loadedModule()
{
    const std::lock_guard<std::mutex> hold(audioModuleLock());
    return audioModule().fileName();
}

void ClickSound::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    m_output = takeWarmOutput();
    // A warm output whose server refused or lost it is of no use; a fresh one may find the
    // server back.
    if (m_output && !m_output->isRunning())
        m_output.reset();
    if (!m_output && m_outputFactory)
        m_output = m_outputFactory();
}

void ClickSound::warmUp()
{
    if (m_prepared || hasWarmOutput() || !m_outputFactory)
        return;
    try {
        // Loading the module (and the audio stack it brings) takes long enough to hold up the
        // window, so it runs on a thread of its own; the output then connects on its own loop.
        m_warm = std::async(std::launch::async, [factory = m_outputFactory] { return factory(); });
    } catch (...) {
        // Without a thread the next prepare() opens the output itself, as without warming.
    }
}

std::unique_ptr<ClickOutput> ClickSound::takeWarmOutput()
{
    if (m_warmOutput || !m_warm.valid())
        return std::move(m_warmOutput);
    try {
        return m_warm.get();
    } catch (...) {
        // A factory that failed leaves no output: the beats beep, as without a module.
        return nullptr;
    }
}

bool ClickSound::warmOutputReady()
{
    if (m_warm.valid() && m_warm.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            m_warmOutput = m_warm.get();
        } catch (...) {
            m_warmOutput.reset();
        }
    }
    return m_warmOutput && m_warmOutput->isReady();
}

void ClickSound::release()
{
    if (!m_prepared)
        return;
    m_prepared = false;
    m_output.reset();
}

void ClickSound::startBeats(const ClickRun &run)
{
    if (m_output)
        m_output->start(run);
}

void ClickSound::changeBeats(const ClickRun &run)
{
    if (m_output)
        m_output->change(run);
}

bool ClickSound::outputAlive() const
{
    return m_output && m_output->isRunning();
}

void ClickSound::setAudible(bool audible)
{
    if (m_output)
        m_output->setAudible(audible);
}

void ClickSound::click(bool)
{
    // The living output has placed this click on its own clock already (or will, once it is
    // connected). Only an output that is dead for good sends the beat to the fallback.
    if (m_output && m_output->isRunning())
        return;
    ++m_fallbackBeeps;
    fallbackBeep();
    if (m_prepared && !m_noticeGiven) {
        m_noticeGiven = true;
        fallbackNotice(fallbackNoticeText());
    }
}

QString ClickSound::fallbackNoticeText()
{
    return QStringLiteral("No sound output answers, so the metronome clicks with the system "
                          "beep instead.");
}

void ClickSound::fallbackNotice(const QString &text)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(),
        text, QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The metronome goes on beating: the note neither blocks nor takes the keyboard.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void ClickSound::fallbackBeep()
{
    // The beep needs a GUI application; a console run has no one to hear it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}
