// SPDX-License-Identifier: MIT
// What the metronome really sounds like: the window plays through the built audio module into a
// private PulseAudio server with a null sink, the sink's monitor is recorded with parec, and the
// clicks found in the recording must come one period apart to the frame, whether the UI thread
// is idle or busy. A server killed during the run must leave the program beeping instead.
#include "helper_form.h"

#include "countingfallbacksound.h"
#include "platform/clicksound.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"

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

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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
                QStringLiteral("--disable-shm=yes"), QStringLiteral("--realtime=no"),
                QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr"),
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

// The first frame of every click: a rise above a third of full scale after a millisecond of
// quiet (a click rings for 6 ms; clicks are at least 50 ms apart).
std::vector<std::int64_t> onsets(const std::vector<std::int16_t> &samples)
{
    std::vector<std::int64_t> found;
    std::int64_t lastLoud = -kRate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 32767 / 3)
            continue;
        const auto frame = static_cast<std::int64_t>(i);
        if (frame - lastLoud > kRate / 1000)
            found.push_back(frame);
        lastLoud = frame;
    }
    return found;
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

class tst_MetronomeSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clicksComeOnePeriodApartToTheFrame_data();
    void clicksComeOnePeriodApartToTheFrame();
    void killedServerFallsBackToTheBeep();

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
    CountingFallbackSound *sound = clickThroughTheModule(form, tempo);

    const qint64 from = m_recorder->frames();
    const int threadsBefore = threadCount();
    BusyLoop load(busy);

    // The lamp waits for the sound, so the first lamp beat (tick 0, or the press itself when
    // the output tells no latency) is when the first click is heard, and click k is heard
    // k periods later.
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
    // Stopping leaves no thread behind (the output's and the timer's).
    QCOMPARE(threadCount(), threadsBefore);

    // Every click due before the stop was heard, none after it. A click due within 15 ms of
    // the stop may fall either way: the lamp follows the latency the server reported.
    const std::vector<std::int64_t> found = onsets(m_recorder->samples(from));
    const double due = double(stoppedAt - firstBeat) / period;
    const auto fewest = std::size_t(std::floor(due - 15.0 / period)) + 1;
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
    CountingFallbackSound *sound = clickThroughTheModule(form, 600);
    const int threadsBefore = threadCount();

    press(form);
    qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());
    QVERIFY(sound->usesAudioOutput());
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer1->tickNumber() >= 3, 10000);
    QCOMPARE(sound->beeps, 0);
    m_doomed.kill();

    // The beat goes on with the beep, and the user hears of it once.
    QTRY_VERIFY_WITH_TIMEOUT(sound->beeps >= 3, 10000);
    QCOMPARE(sound->notices, QStringList { ClickSound::fallbackNoticeText() });
    QVERIFY(form->metronomeOn());
    press(form);
    QVERIFY(!form->metronomeOn());
    QCOMPARE(threadCount(), threadsBefore);

    // The next start finds the surviving server and clicks through it again.
    press(form);
    QVERIFY(sound->usesAudioOutput());
    const int beeps = sound->beeps;
    QTest::qWait(350);
    QCOMPARE(sound->beeps, beeps);
    press(form);
}

QTEST_MAIN(tst_MetronomeSound)
#include "tst_metronomesound.moc"
