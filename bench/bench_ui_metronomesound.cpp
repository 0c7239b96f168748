// SPDX-License-Identifier: MIT
// What the metronome sounds like, measured at the listener's end (scripts/bench_sound.sh).
//
//   bench_ui_metronomesound play <BPM> <seconds> <idle|busy> <audio module>
//       Runs the real window's metronome with the click option ticked through the audio module
//       on the default sound server (PULSE_SERVER), optionally with a UI thread blocked 5 ms
//       every 20 ms, and prints every lamp beat: "lamp <beat number> <steady-clock ns>".
//   bench_ui_metronomesound starts <BPM> <starts> <audio module>
//       Starts and stops the window's metronome `starts` times with its key, Ctrl+M, as the
//       user presses it (each run 1.2 s, then 0.8 s of quiet), and prints the steady-clock time
//       of each press: "press <ns>". The first start of the process also loads the module.
//   bench_ui_metronomesound record <raw file> <times file>
//       Copies a recording from standard input (parec --raw) into the raw file and writes,
//       for every piece read, "<steady-clock ns> <frames so far>" into the times file.
//   bench_ui_metronomesound firstclick <raw file> <times file> <press file>
//       For each press, the time from the press to the first frame of the first click after
//       it, in ms, one a line: the recording's frames are put on the steady clock by the
//       earliest arrival of each piece (frame n at c + n / rate, c the smallest arrival minus
//       frames / rate).
//   bench_ui_metronomesound now
//       Prints the steady clock in ns, for a script that presses a peer's keys.
//   bench_ui_metronomesound analyze <raw s16le mono 48 kHz file> <period ms> [lamp file]
//       Finds the clicks in a recording and prints one line of figures: onsets, jitter
//       p50/p99/max in ms (each interval against the nominal period), drift at the end in ms,
//       dropped and doubled beats; with a lamp file also the spread (max - min) of the
//       lamp-to-sound offsets in ms.
#include "platform/clicksound.h"
#include "platform/thirestimer.h"
#include "platform/tled.h"
#include "platform/tleddisplay.h"
#include "ui/main.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 48000;

// A left press and release on the button, as the user gives them.
void clickButton(QWidget *button)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int play(int argc, char **argv)
{
    if (argc < 6)
        return 2;
    const double tempo = std::atof(argv[2]);
    const int seconds = std::atoi(argv[3]);
    const bool busy = std::strcmp(argv[4], "busy") == 0;
    QApplication app(argc, argv);
    // The user's options are neither read nor written (the window is never closed).
    QStandardPaths::setTestModeEnabled(true);
    ClickSound::setModuleCandidates({ QString::fromLocal8Bit(argv[5]) });

    TForm1 form;
    form.CBClickOnFlash->setChecked(true);
    form.BeatCount->setValue(tempo);
    // Beat number and steady-clock time of each lamp beat.
    std::vector<std::pair<quint64, std::int64_t>> lamps;
    QObject::connect(form.Timer1, &THiResTimer::timeout, &form, [&] {
        if (form.LED1->lit())
            lamps.emplace_back(form.Timer1->tickNumber(), steadyNanoseconds());
    });
    QTimer load;
    load.setInterval(20);
    QObject::connect(&load, &QTimer::timeout, [] {
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < 5'000'000) { }
    });
    if (busy)
        load.start();

    clickButton(form.ClickBtn);
    // Without a reported latency the first beat lit the lamp inside the press.
    if (form.LED1->lit() && lamps.empty())
        lamps.emplace_back(0, steadyNanoseconds());
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    clickButton(form.ClickBtn);
    for (const auto &[beat, t] : lamps)
        std::printf(
            "lamp %llu %lld\n", static_cast<unsigned long long>(beat), static_cast<long long>(t));
    std::printf(
        "fallback %llu\n", static_cast<unsigned long long>(form.clickSound()->fallbackBeeps()));
    return 0;
}

// The window's metronome started and stopped by its key, `starts` times.
int starts(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const double tempo = std::atof(argv[2]);
    const int count = std::atoi(argv[3]);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    ClickSound::setModuleCandidates({ QString::fromLocal8Bit(argv[4]) });
    // Built and shown as the program does it, and active, so that its keys reach it.
    TForm1 form;
    form.FormCreate();
    form.CBClickOnFlash->setChecked(true);
    form.BeatCount->setValue(tempo);
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        return 1;
    QEventLoop loop;
    const auto wait = [&loop](int milliseconds) {
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    wait(300);
    std::vector<std::int64_t> presses;
    for (int i = 0; i < count; ++i) {
        presses.push_back(steadyNanoseconds());
        QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
        wait(1200);
        QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
        wait(800);
    }
    for (const std::int64_t t : presses)
        std::printf("press %lld\n", static_cast<long long>(t));
    std::printf(
        "fallback %llu\n", static_cast<unsigned long long>(form.clickSound()->fallbackBeeps()));
    return 0;
}

int record(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    std::FILE *raw = std::fopen(argv[2], "wb");
    std::FILE *times = std::fopen(argv[3], "w");
    if (!raw || !times)
        return 1;
    std::vector<char> piece(1 << 16);
    std::int64_t bytes = 0;
    for (;;) {
        const ssize_t got = ::read(0, piece.data(), piece.size());
        if (got <= 0)
            break;
        const std::int64_t at = steadyNanoseconds();
        std::fwrite(piece.data(), 1, static_cast<std::size_t>(got), raw);
        bytes += got;
        std::fprintf(
            times, "%lld %lld\n", static_cast<long long>(at), static_cast<long long>(bytes / 2));
    }
    std::fclose(raw);
    std::fclose(times);
    return 0;
}

std::vector<std::int16_t> readRaw(const char *name)
{
    QFile file(QString::fromLocal8Bit(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = file.readAll();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

// The first frame of every click: a rise above a tenth of full scale after 5 ms of quiet.
std::vector<std::int64_t> findOnsets(const std::vector<std::int16_t> &samples)
{
    std::vector<std::int64_t> onsets;
    std::int64_t lastLoud = -kRate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 3277)
            continue;
        const auto frame = static_cast<std::int64_t>(i);
        if (frame - lastLoud > kRate / 200)
            onsets.push_back(frame);
        lastLoud = frame;
    }
    return onsets;
}

int firstClick(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const std::vector<std::int64_t> onsets = findOnsets(readRaw(argv[2]));
    // Frame n left the server no later than the piece that held it arrived.
    std::ifstream times(argv[3]);
    double origin = 1e300; // ns of frame 0
    long long at = 0;
    long long frames = 0;
    while (times >> at >> frames)
        origin = std::min(origin, double(at) - double(frames) * 1e9 / kRate);
    std::ifstream presses(argv[4]);
    std::string word;
    long long press = 0;
    while (presses >> word) {
        if (word != "press") {
            presses.ignore(1 << 20, '\n');
            continue;
        }
        presses >> press;
        const double pressFrame = (double(press) - origin) * kRate / 1e9;
        const auto next = std::find_if(onsets.begin(), onsets.end(),
            [&](std::int64_t onset) { return double(onset) >= pressFrame; });
        if (next == onsets.end())
            std::printf("none\n");
        else
            std::printf("%.1f\n", (double(*next) - pressFrame) * 1000 / kRate);
    }
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * values.size())) - 1;
    return values[std::min(index, values.size() - 1)];
}

int analyze(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray raw = file.readAll();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    const double period = std::atof(argv[3]) * kRate / 1000; // nominal, in frames

    // A click: a rise above a tenth of full scale after 5 ms of quiet.
    std::vector<std::int64_t> onsets;
    std::int64_t lastLoud = -kRate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 3277)
            continue;
        const auto frame = static_cast<std::int64_t>(i);
        if (frame - lastLoud > kRate / 200)
            onsets.push_back(frame);
        lastLoud = frame;
    }
    std::vector<double> jitter;
    int dropped = 0;
    int doubled = 0;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const double interval = static_cast<double>(onsets[i] - onsets[i - 1]);
        const long beats = std::lround(interval / period);
        if (beats < 1) {
            ++doubled;
            continue;
        }
        dropped += static_cast<int>(beats - 1);
        jitter.push_back(std::abs(interval - beats * period) * 1000 / kRate);
    }
    double drift = 0;
    if (onsets.size() > 1) {
        const double span = static_cast<double>(onsets.back() - onsets.front());
        drift = (span - std::lround(span / period) * period) * 1000 / kRate;
    }
    std::printf("%zu %.3f %.3f %.3f %.3f %d %d", onsets.size(), percentile(jitter, 0.5),
        percentile(jitter, 0.99), percentile(jitter, 1.0), drift, dropped, doubled);

    if (argc >= 5) {
        // The recording's start is unknown, so only the offsets' spread is meaningful.
        // Lamp beat k goes with click k; ticks merged on a busy UI thread leave gaps.
        QFile lampFile(QString::fromLocal8Bit(argv[4]));
        std::vector<double> offsets;
        if (lampFile.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : lampFile.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() != 3 || fields[0] != "lamp")
                    continue;
                const auto beat = fields[1].toULongLong();
                if (beat < onsets.size())
                    offsets.push_back(onsets[beat] * 1000.0 / kRate - fields[2].toDouble() / 1e6);
            }
        }
        if (offsets.size() < 2)
            std::printf(" n/a");
        else
            std::printf(" %.3f",
                *std::max_element(offsets.begin(), offsets.end())
                    - *std::min_element(offsets.begin(), offsets.end()));
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "play") == 0)
        return play(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "analyze") == 0)
        return analyze(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "starts") == 0)
        return starts(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "record") == 0)
        return record(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "firstclick") == 0)
        return firstClick(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "now") == 0) {
        std::printf("%lld\n", static_cast<long long>(steadyNanoseconds()));
        return 0;
    }
    std::fprintf(stderr,
        "usage: %s play <BPM> <seconds> <idle|busy> <module>\n"
        "       %s starts <BPM> <starts> <module>\n"
        "       %s record <raw file> <times file>\n"
        "       %s firstclick <raw file> <times file> <press file>\n"
        "       %s now\n"
        "       %s analyze <raw file> <period ms> [lamp file]\n",
        argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
