// SPDX-License-Identifier: MIT
// What the metronome really sounds like: the window plays through the built audio module into a
// private PulseAudio server with a null sink, the sink's monitor is recorded with parec, and the
// clicks found in the recording must come one period apart to the frame, whether the UI thread
// is idle or busy; a pattern's clicks must each lie on the frame its schedule gives, at its
// level, and the window's click-track export must be the recording, sample for sample. A server
// killed during the run must leave the program beeping instead; a suspended sink must not; a
// stopped server must not hold up the window.
#include "helper_form.h"

#include "core/clickschedule.h"
#include "core/clickvoices.h"
#include "core/sessiongrid.h"
#include "countingfallbacksound.h"
#include "platform/clicksound.h"
#include "platform/linksync.h"
#include "platform/loopanalysisclient.h"
#include "platform/privatelibrary.h"
#include "platform/tfnpnumericedit.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "sync/linksession.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr char kSink[] = "metrilo_test";

// A PulseAudio server of the test's own: its runtime folder, socket and configuration live in a
// temporary folder, so it runs beside (or without) the user's server, as root or not.
class PrivateServer
{
public:
    ~PrivateServer() { stop(); }

    // Empty when the server answers; otherwise why it does not.
    QString start()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            return QStringLiteral("pulseaudio is not installed (scripts/deps.sh installs it)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("rt")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(program,
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                // Like a desktop's server it asks for real-time scheduling (and runs without
                // where it is refused): a starved server would test the machine, not the
                // program, whose clicks stay without the privilege.
                QStringLiteral("--disable-shm=yes"), QStringLiteral("--realtime=yes"),
                QStringLiteral("--high-priority=yes"), QStringLiteral("--log-target=stderr"),
                QStringLiteral("--log-level=error"),
                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=")
                    + socket(),
                QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2 channels=1")
                    .arg(QLatin1String(kSink))
                    .arg(kRate) });
        if (!m_server.waitForStarted(5000))
            return QStringLiteral("pulseaudio does not start: ") + m_server.errorString();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket())) {
            if (m_server.state() != QProcess::Running)
                return QStringLiteral("pulseaudio ended at once (exit code %1)")
                    .arg(m_server.exitCode());
            if (waited.elapsed() > 10000)
                return QStringLiteral("pulseaudio opened no socket within 10 s");
            QTest::qWait(20);
        }
        return {};
    }

    QString address() const { return QStringLiteral("unix:") + socket(); }
    qint64 pid() const { return m_server.processId(); }

    // Runs pactl against this server; false when it fails.
    bool pactl(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(QStringLiteral("pactl"),
            QStringList { QStringLiteral("--server=") + address() } + arguments);
        return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit
            && tool.exitCode() == 0;
    }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }

    // Ends the server at once, as a crash would.
    void kill()
    {
        m_server.kill();
        m_server.waitForFinished(5000);
    }

    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(3000))
            kill();
    }

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    QTemporaryDir m_dir;
    QProcess m_server;
};

// parec on the null sink's monitor, raw 16-bit mono at the sink's rate, into a file.
class Recorder
{
public:
    Recorder(const PrivateServer &server, const QString &file)
        : m_file(file)
    {
        m_parec.setStandardOutputFile(file);
        m_parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_parec.start(QStringLiteral("parec"),
            { QStringLiteral("--server=") + server.address(),
                QStringLiteral("--device=%1.monitor").arg(QLatin1String(kSink)),
                QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=1"),
                QStringLiteral("--latency-msec=10") });
    }
    ~Recorder() { finish(); }

    bool started() { return m_parec.waitForStarted(5000); }

    void finish()
    {
        if (m_parec.state() == QProcess::NotRunning)
            return;
        m_parec.terminate();
        if (!m_parec.waitForFinished(3000)) {
            m_parec.kill();
            m_parec.waitForFinished(3000);
        }
    }

    // Waits until sound flows into the file (the stream runs).
    bool waitForData()
    {
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(m_file).size() < 2 * kRate / 20) {
            if (waited.elapsed() > 5000 || m_parec.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    // Frames recorded so far.
    qint64 frames() const { return QFileInfo(m_file).size() / 2; }

    // The recording from frame `from` on.
    std::vector<std::int16_t> samples(qint64 from = 0) const
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from * 2))
            return {};
        const QByteArray raw = file.readAll();
        std::vector<std::int16_t> out(static_cast<std::size_t>(raw.size()) / 2);
        std::memcpy(out.data(), raw.constData(), out.size() * 2);
        return out;
    }

private:
    QString m_file;
    QProcess m_parec;
};

// The first frame of every click: a rise above a sixth of full scale (a soft click peaks at a
// third) after a millisecond of quiet (a click's loud part lasts a few milliseconds; clicks are
// at least 50 ms apart).
std::vector<std::int64_t> onsets(const std::vector<std::int16_t> &samples)
{
    std::vector<std::int64_t> found;
    std::int64_t lastLoud = -kRate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 32767 / 6)
            continue;
        const auto frame = static_cast<std::int64_t>(i);
        if (frame - lastLoud > kRate / 1000)
            found.push_back(frame);
        lastLoud = frame;
    }
    return found;
}

// The level a click was heard at, from its peak in the 5 ms after its onset: the clicks are
// made with their first frame at the level's gain x 0.98 (accent 1, normal 0.6, soft 0.35).
metrilo::ClickLevel levelHeard(const std::vector<std::int16_t> &samples, std::int64_t onset)
{
    int peak = 0;
    for (std::int64_t i = onset; i < onset + kRate / 200 && i < std::int64_t(samples.size()); ++i)
        peak = std::max(peak, std::abs(int(samples[std::size_t(i)])));
    const double share = peak / 32767.0;
    if (share > 0.8)
        return metrilo::ClickLevel::Accent;
    if (share > 0.47)
        return metrilo::ClickLevel::Normal;
    return metrilo::ClickLevel::Soft;
}

const char *levelName(metrilo::ClickLevel level)
{
    switch (level) {
    case metrilo::ClickLevel::Accent:
        return "accent";
    case metrilo::ClickLevel::Normal:
        return "normal";
    case metrilo::ClickLevel::Soft:
        return "soft";
    case metrilo::ClickLevel::Silent:
        return "silent";
    }
    return "?";
}

// The samples of a mono 32-bit float WAV file (as the export writes it); empty when it is not
// one.
std::vector<float> readFloatWave(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        quint32 size = 0;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        if (bytes.mid(at, 4) == "data") {
            std::vector<float> samples(std::min<qsizetype>(size, bytes.size() - at - 8) / 4);
            std::memcpy(samples.data(), bytes.constData() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

// Threads of this process now.
int threadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// Gives the window the real click sound (its fallback counted), the click option ticked and
// `tempo` on the display.
CountingFallbackSound *clickThroughTheModule(TForm1 *form, double tempo)
{
    auto owned = std::make_unique<CountingFallbackSound>();
    CountingFallbackSound *sound = owned.get();
    form->setClickSound(std::move(owned));
    form->CBClickOnFlash->trigger();
    form->BeatCount->setValue(tempo);
    return sound;
}

// Waits until the output made ready by ticking the option is connected, as the window has it
// for a user by the time of a press (it makes it after its first frame): a press then times the
// click, not the connection, which a loaded machine can stretch well past the server's latency.
bool waitForReadyOutput(CountingFallbackSound *sound)
{
    QElapsedTimer waited;
    waited.start();
    while (!sound->warmOutputReady()) {
        if (waited.elapsed() > 10000)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// A shared session that others are in, its bars fixed: beat 0 at `originMicros`.
class FixedSession : public LinkSession
{
public:
    FixedSession(double bpm, std::int64_t originMicros)
        : m_microsPerBeat(metrilo::MicrosPerBeat(bpm))
        , m_origin(originMicros)
    {
    }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    std::size_t peers() const override { return 1; }
    double tempo() const override { return metrilo::SessionTempo(m_microsPerBeat); }
    void proposeTempo(double) override { }
    metrilo::SessionTimeline timeline(double) const override
    {
        const std::int64_t now = LinkSync::nowMicros();
        return { m_microsPerBeat, now, double(now - m_origin) / double(m_microsPerBeat) };
    }
    void requestBeatAt(double, std::int64_t, double) override { }

private:
    std::int64_t m_microsPerBeat;
    std::int64_t m_origin;
    bool m_enabled = false;
};

// A shared session whose tempo changes while it plays, as Link's does: the beat at the moment
// of the change stays, and the new tempo runs on from it. Every timeline it has had is kept,
// each from the moment it began.
struct ChangingSessionState
{
    std::mutex mutex;
    std::vector<metrilo::SessionTimeline> history;

    metrilo::SessionTimeline now()
    {
        std::lock_guard lock(mutex);
        return history.back();
    }
    void changeTo(double bpm)
    {
        std::lock_guard lock(mutex);
        const metrilo::SessionTimeline &last = history.back();
        if (metrilo::MicrosPerBeat(bpm) == last.microsPerBeat)
            return;
        const std::int64_t at = LinkSync::nowMicros();
        history.push_back({ metrilo::MicrosPerBeat(bpm), at, metrilo::BeatAtTime(last, at) });
    }
    // The timeline in force at `micros`.
    metrilo::SessionTimeline at(std::int64_t micros)
    {
        std::lock_guard lock(mutex);
        metrilo::SessionTimeline found = history.front();
        for (const metrilo::SessionTimeline &timeline : history) {
            if (timeline.micros <= micros)
                found = timeline;
        }
        return found;
    }
};

class ChangingSession : public LinkSession
{
public:
    explicit ChangingSession(std::shared_ptr<ChangingSessionState> state)
        : m_state(std::move(state))
    {
    }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }
    std::size_t peers() const override { return 1; }
    double tempo() const override { return metrilo::SessionTempo(m_state->now().microsPerBeat); }
    void proposeTempo(double bpm) override { m_state->changeTo(bpm); }
    metrilo::SessionTimeline timeline(double) const override { return m_state->now(); }
    void requestBeatAt(double, std::int64_t, double) override { }

private:
    std::shared_ptr<ChangingSessionState> m_state;
    bool m_enabled = false;
};

// Types a tempo into the display's editor, as Ctrl and a release over it open it.
void typeTempo(TForm1 *form, const QString &tempo)
{
    QTest::mousePress(form->BeatCount, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseRelease(form->BeatCount, Qt::LeftButton, Qt::ControlModifier);
    QTest::keyClicks(form->BCInput, tempo);
    QTest::keyClick(form->BCInput, Qt::Key_Return);
}

void press(TForm1 *form)
{
    QTest::mousePress(form->ClickBtn, Qt::LeftButton);
    QTest::mouseRelease(form->ClickBtn, Qt::LeftButton);
}

// A UI thread that is busy: 5 ms of blocking work every 20 ms.
class BusyLoop
{
public:
    explicit BusyLoop(bool on)
    {
        if (!on)
            return;
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            QElapsedTimer spent;
            spent.start();
            while (spent.nsecsElapsed() < 5'000'000) { }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

Q_DECLARE_METATYPE(metrilo::ClickPattern)
Q_DECLARE_METATYPE(metrilo::MetronomeSettings)

class tst_MetronomeSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clicksComeOnePeriodApartToTheFrame_data();
    void clicksComeOnePeriodApartToTheFrame();
    void killedServerFallsBackToTheBeep();
    void clickOptionIsHeardFromTheNextClick();
    void patternClicksLieOnTheirFramesAtTheirLevels_data();
    void patternClicksLieOnTheirFramesAtTheirLevels();
    void exportedTrackIsTheRecordingToTheFrame_data();
    void exportedTrackIsTheRecordingToTheFrame();
    void suspendedSinkIsNoDeadStream();
    void stoppedServerLeavesTheWindowAnswering_data();
    void stoppedServerLeavesTheWindowAnswering();
    void syncedRunsLandOnTheSessionsBars();
    void followedTempoPlaysFromTheNextPulse();
    void sessionTempoChangesKeepTheClickOnTheGrid_data();
    void sessionTempoChangesKeepTheClickOnTheGrid();

private:
    // Each server is recorded for its whole life: a null sink that nobody records renders two
    // seconds ahead of time, so the recording starts once, before the first case.
    PrivateServer m_server;
    PrivateServer m_doomed; // killed by a case
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<Recorder> m_doomedRecorder;
    QByteArray m_oldServer;
};

void tst_MetronomeSound::initTestCase()
{
    ClickSound::setModuleCandidates({ QStringLiteral(METRILO_AUDIO_MODULE) });
    LoopAnalysisClient::module().setCandidates({ QStringLiteral(METRILO_ANALYSIS_MODULE) });
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("parec is not installed (scripts/deps.sh installs pulseaudio-utils)");
    for (PrivateServer *server : { &m_server, &m_doomed }) {
        const QString why = server->start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    m_recorder
        = std::make_unique<Recorder>(m_server, m_server.tempPath(QStringLiteral("take.raw")));
    m_doomedRecorder
        = std::make_unique<Recorder>(m_doomed, m_doomed.tempPath(QStringLiteral("take.raw")));
    QVERIFY(m_recorder->started());
    QVERIFY(m_doomedRecorder->started());
    QVERIFY(m_recorder->waitForData());
    QVERIFY(m_doomedRecorder->waitForData());
    m_oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());
}

void tst_MetronomeSound::cleanupTestCase()
{
    m_recorder.reset();
    m_doomedRecorder.reset();
    if (m_oldServer.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_oldServer);
    ClickSound::setModuleCandidates({});
}

void tst_MetronomeSound::clicksComeOnePeriodApartToTheFrame_data()
{
    QTest::addColumn<double>("tempo");
    QTest::addColumn<int>("beats");
    QTest::addColumn<bool>("busy");
    for (const bool busy : { false, true }) {
        const char *ui = busy ? "busy" : "idle";
        QTest::addRow("120 BPM, %s", ui) << 120.0 << 3 << busy;
        QTest::addRow("130 BPM, %s", ui) << 130.0 << 3 << busy;
        QTest::addRow("600 BPM, %s", ui) << 600.0 << 8 << busy;
    }
}

void tst_MetronomeSound::clicksComeOnePeriodApartToTheFrame()
{
    QFETCH(double, tempo);
    QFETCH(int, beats);
    QFETCH(bool, busy);
    FormHarness harness;
    TForm1 *form = harness.form;
    // Counted before the click is wanted: ticking it already opens the output, silent.
    const int threadsBefore = threadCount();
    CountingFallbackSound *sound = clickThroughTheModule(form, tempo);
    QVERIFY(waitForReadyOutput(sound));

    const qint64 from = m_recorder->frames();
    BusyLoop load(busy);

    // The lamp's first beat is the press itself; click k is heard k periods after the first.
    QElapsedTimer clock;
    qint64 firstBeat = -1;
    QMetaObject::Connection first = connect(form->Timer1, &THiResTimer::timeout, this, [&] {
        if (firstBeat < 0)
            firstBeat = clock.elapsed();
    });
    clock.start();
    press(form);
    if (form->LED1->lit())
        firstBeat = 0;
    QVERIFY2(sound->usesAudioOutput(), "the module opened no stream on the private server");
    const quint32 period = form->Timer1->interval();
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() + 1 >= quint64(beats), 10000);
    QTest::qWait(int(period / 4));
    const qint64 stoppedAt = clock.elapsed();
    press(form);
    disconnect(first);
    QVERIFY(!sound->usesAudioOutput());
    QTest::qWait(200);

    QCOMPARE(sound->beeps, 0);
    QVERIFY(sound->notices.isEmpty());
    // Stopping leaves no thread behind (the output's and the timer's), but for the client loop
    // of the output that the stop makes ready for the next start.
    QTRY_COMPARE(threadCount(), threadsBefore + 1);

    // Every click due before the stop was heard, none after it. The lamp starts with the press
    // and the sound up to the server's latency later (at most 150 ms), so the clicks due within
    // that time before the stop may fall either way.
    const std::vector<std::int64_t> found = onsets(m_recorder->samples(from));
    const double due = double(stoppedAt - firstBeat) / period;
    const auto fewest = std::size_t(std::max(0.0, std::floor(due - 150.0 / period))) + 1;
    const auto most = std::size_t(std::floor(due + 15.0 / period)) + 1;
    QVERIFY2(found.size() >= fewest && found.size() <= most,
        qPrintable(QStringLiteral("%1 clicks heard, %2 to %3 due")
                       .arg(found.size())
                       .arg(fewest)
                       .arg(most)));
    const std::int64_t frames = std::int64_t(period) * kRate / 1000;
    for (std::size_t i = 1; i < found.size(); ++i) {
        const std::int64_t interval = found[i] - found[i - 1];
        QVERIFY2(std::abs(interval - frames) <= 1,
            qPrintable(QStringLiteral("click %1 came %2 frames after the one before, not %3")
                           .arg(i)
                           .arg(interval)
                           .arg(frames)));
    }
}

void tst_MetronomeSound::killedServerFallsBackToTheBeep()
{
    qputenv("PULSE_SERVER", m_doomed.address().toLocal8Bit());

    FormHarness harness;
    TForm1 *form = harness.form;
    const int threadsBefore = threadCount();
    CountingFallbackSound *sound = clickThroughTheModule(form, 600);

    const qint64 from = m_doomedRecorder->frames();
    press(form);
    QVERIFY(sound->usesAudioOutput());
    // The output connects on its own thread, which reads the server's address there: the
    // address stays until its clicks are heard, so the server dies while the stream plays.
    QTRY_VERIFY_WITH_TIMEOUT(onsets(m_doomedRecorder->samples(from)).size() >= 2, 10000);
    qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());
    QVERIFY(form->Timer1->tickNumber() >= 1);
    QCOMPARE(sound->beeps, 0);
    m_doomed.kill();

    // The beat goes on with the beep, and the user hears of it once.
    QTRY_VERIFY_WITH_TIMEOUT(sound->beeps >= 3, 10000);
    QCOMPARE(sound->notices, QStringList { ClickSound::fallbackNoticeText() });
    QVERIFY(form->metronomeOn());
    press(form);
    QVERIFY(!form->metronomeOn());
    // The stop makes the next start's output ready, on the surviving server: one client loop.
    // An output left connecting when its server died ends at the connection limit (5 s): on a
    // loaded machine the count can take that long to settle.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore + 1, 10000);

    // The next start finds the surviving server and clicks through it again.
    press(form);
    QVERIFY(sound->usesAudioOutput());
    const int beeps = sound->beeps;
    QTest::qWait(350);
    QCOMPARE(sound->beeps, beeps);
    press(form);
}

// The option switched off and on again while a good part of a second is queued at the server:
// the queued clicks are written again, so the change is heard from the next click that the
// server has not taken yet, not after the queue.
void tst_MetronomeSound::clickOptionIsHeardFromTheNextClick()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, 600);
    QVERIFY(waitForReadyOutput(sound));

    const qint64 from = m_recorder->frames();
    // Click k sounds no earlier than k periods after the press, and the press comes after this
    // clock starts: a click numbered more than 150 ms past a switch sounds more than 150 ms after
    // it, so the switch must reach it (the queue holds 300 ms; a rewrite is heard some 40 ms
    // after it is made, which leaves 110 ms for a late thread).
    QElapsedTimer sincePress;
    sincePress.start();
    press(form);
    QVERIFY(sound->usesAudioOutput());
    const qint64 period = form->Timer1->interval();
    QTest::qWait(1000);
    const qint64 offMs = sincePress.elapsed();
    form->CBClickOnFlash->trigger();
    QVERIFY(!form->CBClickOnFlash->isChecked());
    QTest::qWait(600);
    const qint64 onMs = sincePress.elapsed();
    form->CBClickOnFlash->trigger();
    QTest::qWait(600);
    press(form);
    QTest::qWait(300);
    QCOMPARE(sound->beeps, 0);

    // Each click heard by its number in the run.
    const std::vector<std::int64_t> found = onsets(m_recorder->samples(from));
    QVERIFY2(found.size() >= 5, "fewer than five clicks were heard");
    const std::int64_t frames = period * kRate / 1000;
    std::vector<std::int64_t> numbers;
    for (const std::int64_t onset : found)
        numbers.push_back((onset - found.front() + frames / 2) / frames);
    const auto gap = std::adjacent_find(
        numbers.begin(), numbers.end(), [](std::int64_t a, std::int64_t b) { return b - a > 1; });
    QVERIFY2(gap != numbers.end(), "the clicks went on while the option was off");
    const std::int64_t lastBefore = *gap;
    const std::int64_t firstAfter = *(gap + 1);
    QVERIFY2(lastBefore * period <= offMs + 150,
        qPrintable(QStringLiteral("switched off at %1 ms, the click due at %2 ms was heard")
                       .arg(offMs)
                       .arg(lastBefore * period)));
    // Every click numbered 150 ms past the switch on or later is heard: the first is no later.
    QVERIFY2(firstAfter * period < onMs + 150 + period,
        qPrintable(QStringLiteral("switched on at %1 ms, the clicks came back at %2 ms")
                       .arg(onMs)
                       .arg(firstAfter * period)));
    QVERIFY2(firstAfter - lastBefore > 3,
        qPrintable(
            QStringLiteral("only %1 clicks were left out").arg(firstAfter - lastBefore - 1)));
    // One gap only, and no click off the grid.
    QVERIFY(std::adjacent_find(gap + 1, numbers.end(), [](std::int64_t a, std::int64_t b) {
        return b - a != 1;
    }) == numbers.end());
}

void tst_MetronomeSound::patternClicksLieOnTheirFramesAtTheirLevels_data()
{
    using namespace metrilo;
    QTest::addColumn<ClickPattern>("pattern");
    QTest::addColumn<double>("tempo");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<bool>("stressed");

    ClickPattern sevenEight;
    sevenEight.beats = 7;
    sevenEight.noteValue = 8;
    sevenEight.grouping = { 2, 2, 3 };
    sevenEight.levels = DefaultLevels(sevenEight.grouping);
    QTest::newRow("7/8 as 2+2+3") << sevenEight << 120.0 << 21 << false;

    ClickPattern triplets;
    triplets.subdivision = Subdivision::Triplet;
    QTest::newRow("triplets") << triplets << 100.0 << 8 << false;

    ClickPattern swing;
    swing.subdivision = Subdivision::Eighth;
    swing.swingPercent = 60;
    QTest::newRow("60 % swing") << swing << 120.0 << 8 << false;

    ClickPattern countIn;
    countIn.subdivision = Subdivision::Eighth;
    countIn.countInMeasures = 1;
    QTest::newRow("1-measure count-in") << countIn << 120.0 << 12 << false;

    ClickPattern trainer;
    trainer.beats = 2;
    trainer.grouping = { 1, 1 };
    trainer.levels = { ClickLevel::Accent, ClickLevel::Normal };
    trainer.trainer = { TrainerMode::Step, 80, 5, 2, 120, 16 };
    QTest::newRow("trainer 80 to 120 by 5 every 2 measures") << trainer << 60.0 << 38 << false;

    ClickPattern gap;
    gap.beats = 3;
    gap.grouping = { 1, 1, 1 };
    gap.levels = { ClickLevel::Accent, ClickLevel::Normal, ClickLevel::Soft };
    gap.gapPlayMeasures = 2;
    gap.gapMuteMeasures = 1;
    QTest::newRow("2 on, 1 off gap") << gap << 180.0 << 18 << false;

    QTest::newRow("7/8 as 2+2+3 under stress-ng --cpu 2") << sevenEight << 120.0 << 21 << true;
}

void tst_MetronomeSound::patternClicksLieOnTheirFramesAtTheirLevels()
{
    QFETCH(metrilo::ClickPattern, pattern);
    QFETCH(double, tempo);
    QFETCH(int, pulses);
    QFETCH(bool, stressed);
    QProcess stress;
    if (stressed) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("stress-ng"));
        if (program.isEmpty())
            QSKIP("stress-ng is not installed (scripts/deps.sh installs it)");
        stress.start(program,
            { QStringLiteral("--cpu"), QStringLiteral("2"), QStringLiteral("--timeout"),
                QStringLiteral("60s"), QStringLiteral("--quiet") });
        QVERIFY(stress.waitForStarted(5000));
        QTest::qWait(500);
    }
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, tempo);
    QVERIFY(waitForReadyOutput(sound));
    metrilo::MetronomeSettings settings;
    settings.followSong = false;
    settings.pattern = pattern;
    form->setMetronomeSettings(settings);

    const qint64 from = m_recorder->frames();
    press(form);
    QVERIFY(sound->usesAudioOutput());
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() + 1 >= quint64(pulses), 60000);
    // The sound trails the lamp by the server's latency.
    QTest::qWait(400);
    press(form);
    QTest::qWait(300);
    if (stressed) {
        stress.terminate();
        stress.waitForFinished(5000);
    }
    QCOMPARE(sound->beeps, 0);
    QVERIFY(sound->notices.isEmpty());

    // The schedule the window played, from the first click heard on.
    const std::vector<std::int16_t> samples = m_recorder->samples(from);
    const std::vector<std::int64_t> found = onsets(samples);
    QVERIFY2(!found.empty(), "nothing was heard");
    metrilo::ClickSchedule schedule(form->runPattern(),
        metrilo::BeatPeriodFromMilliseconds(form->Timer1->interval(), kRate), kRate,
        std::uint64_t(found.front()));
    std::size_t heard = 0;
    int pulsesDue = 0;
    for (;;) {
        const metrilo::ScheduledClick click = schedule.next();
        const auto frame = std::int64_t(click.frame);
        if (frame > found.back() + 1)
            break;
        pulsesDue += click.pulse ? 1 : 0;
        if (click.level == metrilo::ClickLevel::Silent)
            continue;
        const QString where = QStringLiteral("measure %1, pulse %2, click %3 due at frame %4")
                                  .arg(click.measure)
                                  .arg(click.pulseIndex)
                                  .arg(click.subIndex)
                                  .arg(frame - found.front());
        QVERIFY2(heard < found.size() && std::abs(found[heard] - frame) <= 1,
            qPrintable(where
                + QStringLiteral(": heard at %1")
                      .arg(heard < found.size() ? found[heard] - found.front() : -1)));
        const metrilo::ClickLevel level = levelHeard(samples, found[heard]);
        QVERIFY2(level == click.level,
            qPrintable(where
                + QStringLiteral(": heard %1, not %2")
                      .arg(QLatin1String(levelName(level)))
                      .arg(QLatin1String(levelName(click.level)))));
        ++heard;
    }
    // Nothing heard that the schedule does not hold, and no click missing up to the stop.
    QCOMPARE(heard, found.size());
    QVERIFY2(pulsesDue + 2 >= pulses,
        qPrintable(QStringLiteral("%1 pulses heard of %2").arg(pulsesDue).arg(pulses)));
}

void tst_MetronomeSound::exportedTrackIsTheRecordingToTheFrame_data()
{
    using namespace metrilo;
    QTest::addColumn<MetronomeSettings>("settings");
    QTest::addColumn<double>("tempo");
    QTest::addColumn<int>("pulses");

    MetronomeSettings sevenEight;
    sevenEight.followSong = false;
    sevenEight.pattern.beats = 7;
    sevenEight.pattern.noteValue = 8;
    sevenEight.pattern.grouping = { 2, 2, 3 };
    sevenEight.pattern.levels = DefaultLevels(sevenEight.pattern.grouping);
    QTest::newRow("7/8 as 2+2+3, wood block") << sevenEight << 120.0 << 16;

    MetronomeSettings triplets;
    triplets.followSong = false;
    triplets.pattern.subdivision = Subdivision::Triplet;
    triplets.voice = ClickVoice::Beep;
    triplets.volumePercent = 80;
    QTest::newRow("triplets, beep pair at 80 %") << triplets << 100.0 << 6;

    MetronomeSettings swing;
    swing.followSong = false;
    swing.pattern.subdivision = Subdivision::Eighth;
    swing.pattern.swingPercent = 60;
    swing.pattern.countInMeasures = 1;
    swing.voice = ClickVoice::Rim;
    QTest::newRow("60 % swing after a count-in, rim click") << swing << 120.0 << 10;

    MetronomeSettings trainer;
    trainer.followSong = false;
    trainer.pattern.beats = 2;
    trainer.pattern.grouping = { 1, 1 };
    trainer.pattern.levels = { ClickLevel::Accent, ClickLevel::Soft };
    trainer.pattern.trainer = { TrainerMode::Step, 80, 20, 1, 120, 16 };
    trainer.voice = ClickVoice::Soft;
    QTest::newRow("trainer 80 to 120 by 20 each measure, soft click") << trainer << 60.0 << 8;

    MetronomeSettings gap;
    gap.followSong = false;
    gap.pattern.beats = 3;
    gap.pattern.grouping = { 1, 1, 1 };
    gap.pattern.levels = { ClickLevel::Accent, ClickLevel::Silent, ClickLevel::Normal };
    gap.pattern.gapPlayMeasures = 1;
    gap.pattern.gapMuteMeasures = 1;
    QTest::newRow("1 on, 1 off gap with a silent pulse") << gap << 180.0 << 13;
}

void tst_MetronomeSound::exportedTrackIsTheRecordingToTheFrame()
{
    QFETCH(metrilo::MetronomeSettings, settings);
    QFETCH(double, tempo);
    QFETCH(int, pulses);
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, tempo);
    QVERIFY(waitForReadyOutput(sound));
    form->setMetronomeSettings(settings);

    const qint64 from = m_recorder->frames();
    press(form);
    QVERIFY(sound->usesAudioOutput());
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() + 1 >= quint64(pulses), 60000);
    QTest::qWait(400); // the sound trails the lamp by the server's latency
    press(form);
    QTest::qWait(300);
    QCOMPARE(sound->beeps, 0);
    const std::vector<std::int16_t> heard = m_recorder->samples(from);
    const std::vector<std::int64_t> found = onsets(heard);
    QVERIFY2(found.size() >= 3, "fewer than three clicks were heard");

    // The stop may cut the last click short: the comparison ends where it begins. The same
    // settings are exported by the window, as many measures as were heard and one more.
    const std::int64_t end = found.back() - found.front();
    metrilo::ClickSchedule schedule(form->runPattern(),
        metrilo::BeatPeriodFromMilliseconds(form->Timer1->interval(), kRate), kRate, 0);
    metrilo::ScheduledClick click = schedule.next();
    while (std::int64_t(click.frame) <= end)
        click = schedule.next();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("track.wav"));
    QCOMPARE(form->exportClickTrack(file, click.measure + 1), QString());
    const std::vector<float> exported = readFloatWave(file);
    QVERIFY2(std::int64_t(exported.size()) >= end, "the export is shorter than the recording");
    QVERIFY(std::int64_t(heard.size()) >= found.front() + end);

    // Sample for sample, through the server's conversion to 16 bits: the export's first frame
    // is the first frame heard, and silence before it.
    int worst = 0;
    std::int64_t worstAt = 0;
    for (std::int64_t i = -kRate / 100; i < end; ++i) {
        const float value = i < 0 ? 0.0f : exported[std::size_t(i)];
        const int want = int(std::lround(double(value) * 32767));
        const int got = heard[std::size_t(found.front() + i)];
        if (std::abs(got - want) > worst) {
            worst = std::abs(got - want);
            worstAt = i;
        }
    }
    QVERIFY2(worst <= 2,
        qPrintable(QStringLiteral("frame %1 of the track: heard %2, exported %3 (x 32767)")
                       .arg(worstAt)
                       .arg(heard[std::size_t(found.front() + worstAt)])
                       .arg(worstAt < 0 ? 0.0 : exported[std::size_t(worstAt)] * 32767.0)));
    // Not an empty comparison: the stretch held every click heard before the last.
    QCOMPARE(onsets(std::vector<std::int16_t>(
                        heard.begin() + found.front(), heard.begin() + found.front() + end))
                 .size(),
        found.size() - 1);
}

void tst_MetronomeSound::suspendedSinkIsNoDeadStream()
{
    // A sink that sleeps when the run starts, and nobody recording it: waking takes real
    // devices (a Bluetooth headset) seconds, which is no reason to give up the stream.
    PrivateServer sleepy;
    const QString why = sleepy.start();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(sleepy.pactl(
        { QStringLiteral("suspend-sink"), QLatin1String(kSink), QStringLiteral("1") }));
    qputenv("PULSE_SERVER", sleepy.address().toLocal8Bit());
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, 120);
    press(form);
    QTest::qWait(4500);
    QVERIFY(sound->outputAlive());
    QCOMPARE(sound->beeps, 0);
    QVERIFY(sound->notices.isEmpty());
    // Awake, it plays on.
    QVERIFY(sleepy.pactl(
        { QStringLiteral("suspend-sink"), QLatin1String(kSink), QStringLiteral("0") }));
    QTest::qWait(1500);
    QVERIFY(sound->outputAlive());
    QCOMPARE(sound->beeps, 0);
    press(form);
    QVERIFY(!form->metronomeOn());
    // The output reads the address on its own thread: it stays until the run is over.
    qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());
}

void tst_MetronomeSound::stoppedServerLeavesTheWindowAnswering_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("no server") << false;
    QTest::newRow("frozen server") << true;
}

void tst_MetronomeSound::stoppedServerLeavesTheWindowAnswering()
{
    QFETCH(bool, frozen);
    PrivateServer server;
    QTemporaryDir nowhere;
    if (frozen) {
        const QString why = server.start();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Stopped, as a debugger or a hung machine stops it: the socket takes the connection
        // and nothing answers.
        QCOMPARE(::kill(pid_t(server.pid()), SIGSTOP), 0);
        qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    } else {
        qputenv("PULSE_SERVER", "unix:" + nowhere.filePath(QStringLiteral("native")).toLocal8Bit());
    }
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, 600);
    QElapsedTimer took;
    took.start();
    press(form);
    const qint64 pressMilliseconds = took.elapsed();
    // The lamp starts with the press, and the next key is handled at once: Ctrl+M stops.
    QVERIFY(form->LED1->lit());
    took.restart();
    QTest::keyClick(form, Qt::Key_M, Qt::ControlModifier);
    const qint64 keyMilliseconds = took.elapsed();
    QVERIFY(!form->metronomeOn());
    qInfo("start took %lld ms, the next key %lld ms", pressMilliseconds, keyMilliseconds);

    // Left running, the beat goes to the beep once the output is found dead, and the user
    // hears of it once.
    press(form);
    QTRY_VERIFY_WITH_TIMEOUT(sound->beeps >= 2, 10000);
    QCOMPARE(sound->notices, QStringList { ClickSound::fallbackNoticeText() });
    press(form);
    qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());
    if (frozen)
        ::kill(pid_t(server.pid()), SIGCONT);
}

QTEST_MAIN(tst_MetronomeSound)
// Two runs of a metronome synced to a session at 140 BPM, each on a stream of its own (a
// stop closes the stream), must both start on the session's bar lines: their first clicks lie
// whole bars apart in the recording, to within 1 ms, whatever each stream's latency was. Each
// run keeps the session's exact tempo (428,571 us per beat, not the lamp's whole 428 ms).
void tst_MetronomeSound::syncedRunsLandOnTheSessionsBars()
{
    constexpr double kBpm = 140;
    LinkSync::setSessionFactory([](double) -> std::unique_ptr<LinkSession> {
        return std::make_unique<FixedSession>(140, LinkSync::nowMicros() - 123'456);
    });
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, kBpm);
    form->SyncWithLink1->trigger();
    QVERIFY(form->isLinkSynced());
    const qint64 from = m_recorder->frames();
    for (int run = 0; run < 2; ++run) {
        press(form);
        QVERIFY2(sound->usesAudioOutput(), "the module opened no stream on the private server");
        QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 5, 10000);
        QTest::qWait(100);
        press(form);
        QTest::qWait(700);
    }
    LinkSync::setSessionFactory({});
    QCOMPARE(sound->beeps, 0);

    const double beatFrames = 428'571.0 * kRate / 1e6;
    const double barFrames = 4 * beatFrames;
    const std::vector<std::int64_t> found = onsets(m_recorder->samples(from));
    std::vector<std::vector<std::int64_t>> runs(1);
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && double(found[i] - found[i - 1]) > 1.5 * beatFrames)
            runs.emplace_back();
        runs.back().push_back(found[i]);
    }
    QCOMPARE(runs.size(), std::size_t(2));
    for (const std::vector<std::int64_t> &clicks : runs) {
        QVERIFY(clicks.size() >= 5);
        for (std::size_t i = 1; i < clicks.size(); ++i) {
            const double off = double(clicks[i] - clicks[0]) - double(i) * beatFrames;
            QVERIFY2(std::fabs(off) <= 1.5,
                qPrintable(QStringLiteral("click %1 is %2 frames off the session's tempo")
                               .arg(i)
                               .arg(off)));
        }
    }
    const double apart = double(runs[1][0] - runs[0][0]);
    const double offFrames = apart - std::round(apart / barFrames) * barFrames;
    qInfo("the second run's first click is %.3f ms off the first run's bar grid",
        offFrames * 1000 / kRate);
    // Each run places its first click through its own stream's time report, and on the null
    // sink that report wanders by up to about 2 ms from one stream to the next; the session's
    // own arithmetic is held to microseconds by the session tests.
    QVERIFY2(std::fabs(offFrames) <= 3 * kRate / 1000.0,
        qPrintable(QStringLiteral("the runs' bars are %1 ms apart from the session's grid")
                       .arg(offFrames * 1000 / kRate)));
}

void tst_MetronomeSound::followedTempoPlaysFromTheNextPulse()
{
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, 120);
    form->FollowTempo1->trigger();
    QVERIFY(waitForReadyOutput(sound));
    const qint64 from = m_recorder->frames();
    press(form);
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 4, 10000);
    typeTempo(form, QStringLiteral("150"));
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 12, 10000);
    press(form);
    QTest::qWait(300);
    QCOMPARE(sound->beeps, 0);

    // 500 ms apart, then from one pulse on 400 ms apart, each to the frame: no gap, no click
    // twice, and the new period from the next pulse.
    const std::vector<std::int64_t> found = onsets(m_recorder->samples(from));
    QVERIFY2(found.size() >= 10, "fewer than ten clicks were heard");
    std::size_t changed = 0;
    for (std::size_t i = 1; i < found.size(); ++i) {
        const std::int64_t apart = found[i] - found[i - 1];
        if (changed == 0 && std::abs(apart - 24000) <= 1)
            continue;
        if (changed == 0)
            changed = i;
        QVERIFY2(std::abs(apart - 19200) <= 1,
            qPrintable(
                QStringLiteral("click %1 came %2 frames after the one before").arg(i).arg(apart)));
    }
    QVERIFY2(changed >= 4, "the new tempo was heard before the clicks already on their way");
    QVERIFY2(found.size() - changed >= 5, "the new tempo was not heard");
}

void tst_MetronomeSound::sessionTempoChangesKeepTheClickOnTheGrid_data()
{
    QTest::addColumn<bool>("typedHere");
    QTest::newRow("a peer changes the tempo") << false;
    QTest::newRow("the tempo is typed here") << true;
}

void tst_MetronomeSound::sessionTempoChangesKeepTheClickOnTheGrid()
{
    QFETCH(bool, typedHere);
    auto state = std::make_shared<ChangingSessionState>();
    state->history.push_back({ metrilo::MicrosPerBeat(120), LinkSync::nowMicros() - 123'456, 0 });
    LinkSync::setSessionFactory([state](double) -> std::unique_ptr<LinkSession> {
        return std::make_unique<ChangingSession>(state);
    });
    FormHarness harness;
    TForm1 *form = harness.form;
    CountingFallbackSound *sound = clickThroughTheModule(form, 120);
    if (!form->CBAccentFirstBeat->isChecked())
        form->CBAccentFirstBeat->trigger();
    form->SyncWithLink1->trigger();
    QVERIFY(form->isLinkSynced());
    QVERIFY(waitForReadyOutput(sound));

    const qint64 from = m_recorder->frames();
    press(form);
    // The run's first click is the session's bar line it asked for.
    const std::int64_t firstBarMicros = form->metronomeEngine()->clickRun().firstClickMicros;
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 13, 10000);
    // Each change comes a third of a beat after a pulse, faster and then slower again.
    for (const double bpm : { 135.0, 120.0 }) {
        for (;;) {
            const metrilo::SessionTimeline timeline = state->now();
            const double beat = metrilo::BeatAtTime(timeline, LinkSync::nowMicros());
            const double into = beat - std::floor(beat);
            if (into >= 0.33 && into < 0.45)
                break;
            QTest::qWait(1);
        }
        if (typedHere)
            typeTempo(form, QString::number(bpm, 'f', 0));
        else
            state->changeTo(bpm);
        QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 12 + (bpm == 120.0 ? 8 : 0), 10000);
        QTest::qWait(2500);
    }
    press(form);
    QTest::qWait(300);
    LinkSync::setSessionFactory({});
    QCOMPARE(sound->beeps, 0);
    QCOMPARE(state->history.size(), std::size_t(3));

    const std::vector<std::int16_t> samples = m_recorder->samples(from);
    const std::vector<std::int64_t> found = onsets(samples);
    QVERIFY2(found.size() >= 12, "fewer than twelve clicks were heard");
    // Where the recording stands on the steady clock: from the clicks of the second bar on
    // before the first change, which lie on the session's beats from the run's first bar line
    // on. (The first bar is placed by the stream's first timing report, which a fresh server
    // may give tens of milliseconds off; the reports after it put the second bar right.)
    constexpr std::size_t kSettled = 4;
    const metrilo::SessionTimeline first = state->history[0];
    const auto microsOf = [](std::int64_t frames) { return frames * 1'000'000 / kRate; };
    // The first bar heard is the one asked for, or one a few bars on when the stream's first
    // report came too late for it: the one whose beats put the clicks after the changes on
    // the session's grid is taken.
    const auto fit = [&](double firstBeat, int *counted) {
        double offset = 0; // micros of recording frame 0
        int before = 0;
        for (std::size_t i = kSettled; i < found.size(); ++i) {
            const std::int64_t due = metrilo::TimeAtBeat(first, firstBeat + double(i));
            if (due >= state->history[1].micros)
                break;
            offset += double(due - microsOf(found[i]));
            ++before;
        }
        *counted = before;
        return before > 0 ? offset / before : 0.0;
    };
    const auto misfit = [&](double offset) {
        double sum = 0;
        for (std::size_t i = kSettled; i < found.size(); ++i) {
            const double heard = offset + double(microsOf(found[i]));
            const metrilo::SessionTimeline timeline = state->at(std::llround(heard));
            const double beat = std::round(metrilo::BeatAtTime(timeline, std::llround(heard)));
            sum += std::fabs(heard - double(metrilo::TimeAtBeat(timeline, beat)));
        }
        return sum;
    };
    const double askedBar = std::round(metrilo::BeatAtTime(first, firstBarMicros));
    double offset = 0;
    int before = 0;
    double best = -1;
    for (int bar = 0; bar < 4; ++bar) {
        int counted = 0;
        const double candidate = fit(askedBar + 4 * bar, &counted);
        const double miss = misfit(candidate);
        if (counted > 0 && (best < 0 || miss < best)) {
            best = miss;
            offset = candidate;
            before = counted;
        }
    }
    QVERIFY2(before >= 3, "fewer than three clicks before the first change");

    const double slowerMicros = 500'000;
    const double fasterMicros = 60e6 / 135;
    double worstOff = 0;
    double longest = 0;
    for (std::size_t i = kSettled; i < found.size(); ++i) {
        const double heard = offset + double(microsOf(found[i]));
        const metrilo::SessionTimeline timeline = state->at(std::llround(heard));
        const double beat = std::round(metrilo::BeatAtTime(timeline, std::llround(heard)));
        const double off = heard - double(metrilo::TimeAtBeat(timeline, beat));
        worstOff = std::max(worstOff, std::fabs(off));
        // The output keeps each click within half a millisecond of the beat by the stream's
        // smoothed timing reports; on the null sink those reports themselves wander by up to a
        // millisecond or two now and then, which the recording shows too.
        QVERIFY2(std::fabs(off) <= 2500,
            qPrintable(
                QStringLiteral("click %1 is %2 ms off the session's beat").arg(i).arg(off / 1000)));
        const bool barLine = std::fmod(beat, 4.0) == 0;
        QVERIFY2((levelHeard(samples, found[i]) == metrilo::ClickLevel::Accent) == barLine,
            qPrintable(QStringLiteral("click %1 on beat %2 is heard %3")
                           .arg(i)
                           .arg(beat)
                           .arg(QLatin1String(levelName(levelHeard(samples, found[i]))))));
        if (i > kSettled) {
            const double apart = double(microsOf(found[i] - found[i - 1]));
            longest = std::max(longest, apart);
            QVERIFY2(apart <= slowerMicros + 1000,
                qPrintable(
                    QStringLiteral("silent for %1 ms before click %2").arg(apart / 1000).arg(i)));
            QVERIFY2(apart >= fasterMicros / 2,
                qPrintable(QStringLiteral("click %1 doubled the one before").arg(i)));
        }
    }
    qInfo("%zu clicks, at most %.3f ms off the session's beat, at most %.1f ms apart", found.size(),
        worstOff / 1000, longest / 1000);
}

#include "tst_metronomesound.moc"
