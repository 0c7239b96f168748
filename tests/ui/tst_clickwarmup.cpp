// SPDX-License-Identifier: MIT
// The click's output made ready ahead of the first start: after the window's first frame when
// "Click on LED flash" is ticked, when the user ticks it, or when the metronome's settings are
// opened; never while the option is unticked. A stop makes the next start's output ready in the
// same way.
#include "helper_form.h"

#include "audio/clickoutput.h"
#include "countingfallbacksound.h"
#include "platform/clicksound.h"
#include "platform/tleddisplay.h"
#include "ui/metronomedialog.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// What the test outputs saw; written by warmUp()'s thread, so atomic.
struct OutputLog
{
    std::atomic<int> made { 0 };
    std::atomic<int> alive { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> playing { 0 }; // alive and started
    std::atomic<bool> madeOffTheUiThread { false };
    int deadOutputs = 0; // the first ones made are dead (their server went away)
};

class LoggingOutput : public ClickOutput
{
public:
    LoggingOutput(std::shared_ptr<OutputLog> log, bool running)
        : m_log(std::move(log))
        , m_running(running)
    {
        ++m_log->alive;
    }
    ~LoggingOutput() override
    {
        --m_log->alive;
        if (m_started)
            --m_log->playing;
    }

    bool isRunning() const override { return m_running; }
    void start(const ClickRun &) override
    {
        ++m_log->starts;
        if (!m_started)
            ++m_log->playing;
        m_started = true;
    }
    void setAudible(bool) override { }

private:
    std::shared_ptr<OutputLog> m_log;
    bool m_running;
    bool m_started = false;
};

ClickSound::OutputFactory loggingOutputs(const std::shared_ptr<OutputLog> &log)
{
    const std::thread::id uiThread = std::this_thread::get_id();
    return [log, uiThread] {
        const int number = ++log->made;
        if (std::this_thread::get_id() != uiThread)
            log->madeOffTheUiThread = true;
        return std::make_unique<LoggingOutput>(log, number > log->deadOutputs);
    };
}

// Gives the window a counting sound whose outputs the log counts; the window owns it.
CountingFallbackSound *giveLoggedSound(TForm1 *form, const std::shared_ptr<OutputLog> &log)
{
    auto owned = std::make_unique<CountingFallbackSound>();
    CountingFallbackSound *sound = owned.get();
    sound->setOutputFactory(loggingOutputs(log));
    form->setClickSound(std::move(owned));
    return sound;
}

// Whether a file of this name is mapped into the test's process.
bool mapped(const QString &fileName)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(fileName);
}

QString builtModule()
{
    return QFileInfo(QStringLiteral(METRILO_AUDIO_MODULE)).canonicalFilePath();
}

// The option as the stored options set it before the window shows, without a user's gesture.
void setStoredClickOnFlash(TForm1 *form, bool checked)
{
    form->CBClickOnFlash->setChecked(checked);
}

// Shows the window and waits until the moment after its first frame has run.
void showAndPassTheFirstFrame(FormHarness &harness)
{
    harness.showAndActivate();
    QTRY_VERIFY(!harness.form->windowIcon().isNull());
}

void press(QPushButton *button)
{
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

} // namespace

class tst_ClickWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // These two run first and in this order: the module, once loaded, stays for the process.
    void uncheckedOptionLeavesTheModuleUnloaded();
    void checkedOptionLoadsTheModuleAfterTheFirstFrame();
    void warmOutputServesTheFirstStart_data();
    void warmOutputServesTheFirstStart();
    void deadWarmOutputFallsBackAsBefore_data();
    void deadWarmOutputFallsBackAsBefore();
    void stopWarmsTheNextStart_data();
    void stopWarmsTheNextStart();
};

void tst_ClickWarmUp::initTestCase()
{
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("the process's maps cannot be read here (/proc/self/maps)");
    QVERIFY(!builtModule().isEmpty());
    ClickSound::setModuleCandidates({ builtModule() });
}

void tst_ClickWarmUp::uncheckedOptionLeavesTheModuleUnloaded()
{
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    form->setClickSound(std::make_unique<CountingFallbackSound>());
    setStoredClickOnFlash(form, false);
    showAndPassTheFirstFrame(harness);
    // A while of idling, in which a warming would have begun.
    QTest::qWait(200);
    QVERIFY(!form->clickSound()->hasWarmOutput());
    QVERIFY(ClickSound::loadedModule().isEmpty());
    QVERIFY(!mapped(builtModule()));
}

void tst_ClickWarmUp::checkedOptionLoadsTheModuleAfterTheFirstFrame()
{
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    form->setClickSound(std::make_unique<CountingFallbackSound>());
    setStoredClickOnFlash(form, true);
    // Nothing before the first frame.
    QVERIFY(!form->clickSound()->hasWarmOutput());
    QVERIFY(!mapped(builtModule()));

    showAndPassTheFirstFrame(harness);
    QVERIFY(form->clickSound()->hasWarmOutput());
    QTRY_VERIFY(mapped(builtModule()));
    QCOMPARE(ClickSound::loadedModule(), builtModule());
    QVERIFY(!form->metronomeOn());
    QVERIFY(!form->clickSound()->usesAudioOutput());
}

void tst_ClickWarmUp::warmOutputServesTheFirstStart_data()
{
    QTest::addColumn<bool>("tickedAtStart");
    QTest::addColumn<QString>("gesture");
    QTest::newRow("option ticked at start") << true << QString();
    QTest::newRow("user ticks the option") << false << QStringLiteral("tick");
    QTest::newRow("user opens the metronome settings") << false << QStringLiteral("settings");
}

void tst_ClickWarmUp::warmOutputServesTheFirstStart()
{
    QFETCH(bool, tickedAtStart);
    QFETCH(QString, gesture);
    auto log = std::make_shared<OutputLog>();
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = giveLoggedSound(form, log);
    setStoredClickOnFlash(form, tickedAtStart);
    showAndPassTheFirstFrame(harness);
    // The output is made on a thread of its own: begun by now, perhaps not yet made.
    QCOMPARE(sound->hasWarmOutput(), tickedAtStart);

    if (gesture == QLatin1String("tick")) {
        form->CBClickOnFlash->trigger();
    } else if (gesture == QLatin1String("settings")) {
        form->MetronomeSettings1->trigger();
        auto *dialog = form->findChild<MetronomeDialog *>();
        QVERIFY(dialog);
        dialog->reject();
    }
    QTRY_COMPARE(log->made.load(), 1);
    QVERIFY(log->madeOffTheUiThread);
    // Warm, but silent: no click before the start.
    QCOMPARE(log->starts.load(), 0);
    QTRY_COMPARE(log->alive.load(), 1);

    form->BeatCount->setValue(120);
    press(form->ClickBtn);
    QVERIFY(form->metronomeOn());
    QCOMPARE(log->made.load(), 1);
    QCOMPARE(log->starts.load(), 1);
    QVERIFY(!sound->hasWarmOutput());
    QVERIFY(sound->usesAudioOutput());
    // Stop ends the output at once.
    press(form->ClickBtn);
    QVERIFY(!form->metronomeOn());
    QCOMPARE(log->playing.load(), 0);
    QCOMPARE(sound->beeps, 0);
    QVERIFY(sound->notices.isEmpty());
}

void tst_ClickWarmUp::deadWarmOutputFallsBackAsBefore_data()
{
    QTest::addColumn<int>("deadOutputs");
    QTest::addColumn<bool>("beeps");
    QTest::newRow("server back by the start") << 1 << false;
    QTest::newRow("server gone for good") << 2 << true;
}

void tst_ClickWarmUp::deadWarmOutputFallsBackAsBefore()
{
    QFETCH(int, deadOutputs);
    QFETCH(bool, beeps);
    auto log = std::make_shared<OutputLog>();
    log->deadOutputs = deadOutputs;
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = giveLoggedSound(form, log);
    setStoredClickOnFlash(form, true);
    showAndPassTheFirstFrame(harness);
    QTRY_COMPARE(log->made.load(), 1);
    // A warm output that died tells nobody: the user has not asked for a click yet.
    QVERIFY(!sound->warmOutputReady());
    QTest::qWait(50);
    QCOMPARE(sound->beeps, 0);
    QVERIFY(sound->notices.isEmpty());

    form->BeatCount->setValue(120);
    press(form->ClickBtn);
    // The dead one is dropped and a fresh one opened for the run.
    QCOMPARE(log->made.load(), 2);
    QCOMPARE(log->alive.load(), 1);
    QCOMPARE(log->starts.load(), 1);
    // The press's own beat beeps only when the fresh output is dead too, and the user is told
    // once.
    QCOMPARE(sound->beeps > 0, beeps);
    QCOMPARE(sound->notices.size(), beeps ? 1 : 0);
    press(form->ClickBtn);
    QCOMPARE(log->playing.load(), 0);
}

void tst_ClickWarmUp::stopWarmsTheNextStart_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("option ticked") << true;
    QTest::newRow("option unticked") << false;
}

void tst_ClickWarmUp::stopWarmsTheNextStart()
{
    QFETCH(bool, ticked);
    auto log = std::make_shared<OutputLog>();
    FormHarness harness(QStringLiteral(","), false);
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = giveLoggedSound(form, log);
    setStoredClickOnFlash(form, true);
    showAndPassTheFirstFrame(harness);
    QTRY_COMPARE(log->made.load(), 1);
    form->BeatCount->setValue(120);
    press(form->ClickBtn);
    QCOMPARE(log->playing.load(), 1);
    if (!ticked)
        form->CBClickOnFlash->trigger();

    press(form->ClickBtn);
    QCOMPARE(log->playing.load(), 0);
    if (!ticked) {
        // Nobody wants the click: nothing is made, nothing stays open.
        QTest::qWait(200);
        QVERIFY(!sound->hasWarmOutput());
        QCOMPARE(log->made.load(), 1);
        QCOMPARE(log->alive.load(), 0);
        return;
    }
    // Made off the UI thread, silent until the next start, which takes it as it is.
    QVERIFY(sound->hasWarmOutput());
    // Counted as its making begins: ready once the factory has handed it over.
    QTRY_COMPARE(log->made.load(), 2);
    QTRY_VERIFY(sound->warmOutputReady());
    QVERIFY(sound->hasWarmOutput());
    QCOMPARE(log->alive.load(), 1);
    QCOMPARE(log->starts.load(), 1);
    press(form->ClickBtn);
    QCOMPARE(log->made.load(), 2);
    QCOMPARE(log->starts.load(), 2);
    QCOMPARE(log->playing.load(), 1);
    press(form->ClickBtn);
    QCOMPARE(sound->beeps, 0);
}

QTEST_MAIN(tst_ClickWarmUp)
#include "tst_clickwarmup.moc"
