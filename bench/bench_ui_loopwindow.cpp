// SPDX-License-Identifier: MIT
// "Insert tempo of loop" on large files, as the window runs it: how long the window goes
// without handling events while a file is analysed (the longest gap between ticks of a 5 ms
// timer), and how soon Cancel in the progress box gives the window back.
//
// Files, made in the temporary folder: a 3-minute stereo loop at 44.1 kHz (31 MB), and a
// 3.3 GB WAV of 64 channels at 96 kHz in 32-bit float whose data is a hole (silence that takes
// no disk room), read only as far as the analysis's bound of samples.
// Usage: bench_ui_loopwindow [runs]   (default 5)
#include "platform/errorreporter.h"
#include "platform/loopanalysisclient.h"
#include "platform/privatelibrary.h"
#include "platform/tfnpnumericedit.h"
#include "ui/main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Appends the lowest bytes of the value, least significant first: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00. Higher bytes that do not fit the width are dropped.
void putLittleEndian(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Builds the 44-byte header of a wave file with a single data chunk. Format 1 is integer PCM and 3
// is floating point. The sizes are 32-bit fields, so dataBytes + 36 must stay below 4 GiB; the
// larger file here, at 3.3 GB, does.
QByteArray waveHeader(int format, int channels, int rate, int bits, quint64 dataBytes)
{
    QByteArray header("RIFF");
    // The RIFF size leaves out its own 8 bytes: of the 44 header bytes 36 remain, plus the data.
    putLittleEndian(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, static_cast<quint64>(format), 2);
    putLittleEndian(header, static_cast<quint64>(channels), 2);
    putLittleEndian(header, static_cast<quint64>(rate), 4);
    // Bytes per second, then bytes per frame: 176400 and 4 for 16-bit stereo at 44.1 kHz, 24576000
    // and 256 for 64 float channels at 96 kHz.
    putLittleEndian(header, static_cast<quint64>(rate) * channels * bits / 8, 4);
    putLittleEndian(header, static_cast<quint64>(channels * bits / 8), 2);
    putLittleEndian(header, static_cast<quint64>(bits), 2);
    header += "data";
    putLittleEndian(header, dataBytes, 4);
    return header;
}

// 3 minutes at 120 BPM: a decaying click on every beat.
bool writeClickLoop(const QString &path)
{
    constexpr int kRate = 44100;
    constexpr int kFrames = 180 * kRate;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(waveHeader(1, 2, kRate, 16, quint64(kFrames) * 4));
    QByteArray data;
    data.reserve(kFrames * 4);
    for (int i = 0; i < kFrames; ++i) {
        // Frames since the last beat. Half a second is 22050 frames, so the count restarts 120
        // times a minute.
        const int sinceBeat = i % (kRate / 2);
        // The click falls to about a third of its level every 400 frames, some 9 ms, and has died
        // away long before the next beat. The peak of 20000 stays within 16 bits. Both channels
        // get the same sample.
        const auto value
            = static_cast<qint16>(20000 * std::exp(-sinceBeat / 400.0) * std::sin(i * 0.3));
        putLittleEndian(data, static_cast<quint16>(value), 2);
        putLittleEndian(data, static_cast<quint16>(value), 2);
    }
    return file.write(data) == data.size();
}

bool writeHugeSparse(const QString &path)
{
    // Rounded down to whole frames of 64 channels x 4 bytes = 256 bytes. This gives 12890625
    // frames, about 134 s at 96 kHz.
    constexpr quint64 kDataBytes = 3'300'000'000ULL / 256 * 256;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray header = waveHeader(3, 64, 96000, 32, kDataBytes);
    // Growing the file sets its length without writing the samples, which then read back as zeros.
    return file.write(header) == header.size()
        && file.resize(static_cast<qint64>(header.size() + kDataBytes));
}

// Takes a copy, so the caller's values keep their order. The list must not be empty. For an even
// count it returns the upper of the two middle values: the third of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The first field of /proc/loadavg, the average over one minute, or -1 where that file cannot be
// opened.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

// Times of one insert in milliseconds. A cancelToReturnMs of -1 means that Cancel was not pressed.
struct Run
{
    double totalMs = 0;
    double longestGapMs = 0;
    double longestGapEndMs = 0; // when the longest gap ended, from the start of the insert
    double cancelToReturnMs = -1;
};

// One insert; with `cancelAfterMs` >= 0 Cancel is pressed that long after the progress box
// shows.
Run insertOnce(TForm1 &form, const QString &file, int cancelAfterMs)
{
    Run run;
    QElapsedTimer clock;
    // Starting at 0 makes the time from the start of the insert to the first tick count as a gap
    // too.
    qint64 lastTick = 0;
    qint64 cancelledAt = -1;
    QTimer ticks;
    // The ticks arrive only while the insert lets events through, so the distance between two of
    // them shows how long the window was blocked. About 5 ms is the undisturbed value.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if ((now - lastTick) / 1e6 > run.longestGapMs) {
            run.longestGapMs = (now - lastTick) / 1e6;
            run.longestGapEndMs = now / 1e6;
        }
        lastTick = now;
        if (cancelAfterMs < 0 || cancelledAt >= 0)
            return;
        auto *progress = form.findChild<QProgressDialog *>(QStringLiteral("LoopProgress"));
        // The delay is measured from the start of the insert, with 300 ms allowed for the box to
        // appear: for 100 the click comes at the first tick later than 400 ms that finds the box
        // visible.
        if (progress && progress->isVisible() && now > (300LL + cancelAfterMs) * 1000000) {
            // Noted before the click, so the work the click sets off directly is part of the
            // latency. It also keeps later ticks from clicking again.
            cancelledAt = clock.nsecsElapsed();
            progress->findChild<QPushButton *>()->click();
        }
    });
    // The clock must run before the first tick reads it.
    clock.start();
    ticks.start(5);
    form.insertTempoOfLoop(file);
    const qint64 end = clock.nsecsElapsed();
    run.totalMs = end / 1e6;
    if (cancelledAt >= 0)
        run.cancelToReturnMs = (end - cancelledAt) / 1e6;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument that is not a number gives 0 and is raised to one run, so the lists of totals
    // and gaps are never empty.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    LoopAnalysisClient::module().setCandidates({ QStringLiteral(METRILO_ANALYSIS_MODULE) });
    ErrorReporter::setSink(
        [](const QString &message) { std::fprintf(stderr, "error: %s\n", qPrintable(message)); });
    // Removes the folder and both files when main returns. The form is declared later and so is
    // destroyed first.
    QTemporaryDir dir;
    const QString loop = dir.filePath(QStringLiteral("three-minutes.wav"));
    const QString huge = dir.filePath(QStringLiteral("huge-64ch-96k.wav"));
    if (!writeClickLoop(loop) || !writeHugeSparse(huge)) {
        std::fprintf(stderr, "the files could not be written\n");
        return 1;
    }

    TForm1 form;
    form.setDecimalSeparatorSource([] { return QStringLiteral(","); });
    form.setMessageBoxSink([](const QString &, const QString &text) {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    });
    form.FormCreate();
    form.show();
    QApplication::processEvents();

    std::printf("loop insert in the window, %d runs each, medians (load average at start)\n", runs);
    {
        // The same timer with nothing to do: what the machine's load alone gives.
        std::vector<double> gaps;
        // Read before the runs, as in the sections below, because the measuring itself raises the
        // load.
        const double load = loadAverage();
        for (int i = 0; i < runs; ++i) {
            double longest = 0;
            QElapsedTimer clock;
            qint64 lastTick = 0;
            QTimer ticks;
            QObject::connect(&ticks, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                longest = std::max(longest, (now - lastTick) / 1e6);
                lastTick = now;
            });
            QEventLoop wait;
            // Ends the wait after 1.5 s; until then the tick timer is the only thing this function
            // has running in the loop.
            QTimer::singleShot(1500, &wait, &QEventLoop::quit);
            clock.start();
            ticks.start(5);
            wait.exec();
            gaps.push_back(longest);
        }
        std::printf("  %-22s 1.5 s of nothing          longest event gap %6.1f ms (worst %6.1f)"
                    "   load %.2f\n",
            "idle window", median(gaps), *std::max_element(gaps.begin(), gaps.end()), load);
    }
    {
        // The first insert also loads the module and makes the first progress box.
        const double load = loadAverage();
        const Run first = insertOnce(form, loop, -1);
        std::printf("  %-22s whole analysis %8.1f ms   longest event gap %6.1f ms, ending at"
                    " %.0f ms   load %.2f\n",
            "first insert", first.totalMs, first.longestGapMs, first.longestGapEndMs, load);
    }
    for (const QString &file : { loop, huge }) {
        std::vector<double> totals;
        std::vector<double> gaps;
        const double load = loadAverage();
        for (int i = 0; i < runs; ++i) {
            const Run run = insertOnce(form, file, -1);
            totals.push_back(run.totalMs);
            gaps.push_back(run.longestGapMs);
            // The variable only has to exist; its value is not looked at.
            if (std::getenv("BENCH_VERBOSE"))
                std::printf("    run %d: %.1f ms, longest gap %.1f ms ending at %.0f ms\n", i,
                    run.totalMs, run.longestGapMs, run.longestGapEndMs);
        }
        // TimeEdit shows what the last run of this file left there, which lets a reader see that
        // the analysis gave a result.
        std::printf("  %-22s whole analysis %8.1f ms   longest event gap %6.1f ms (worst %6.1f)"
                    "   TimeEdit %s   load %.2f\n",
            qPrintable(QFileInfo(file).fileName()), median(totals), median(gaps),
            *std::max_element(gaps.begin(), gaps.end()), qPrintable(form.TimeEdit->text()), load);
    }
    for (const QString &file : { loop, huge }) {
        std::vector<double> latencies;
        std::vector<double> gaps;
        const double load = loadAverage();
        for (int i = 0; i < runs; ++i) {
            // Asks for Cancel at about 400 ms after the start of the insert.
            const Run run = insertOnce(form, file, 100);
            // A run that ended before the click has -1 here, which would pull the median down. It
            // is left out of the latencies, but its gap still counts.
            if (run.cancelToReturnMs >= 0)
                latencies.push_back(run.cancelToReturnMs);
            gaps.push_back(run.longestGapMs);
        }
        // Neither median nor max_element can be used on an empty list, so a file whose runs all
        // finished first gets a line of its own.
        if (latencies.empty()) {
            std::printf("  %-22s finished before Cancel could be pressed\n",
                qPrintable(QFileInfo(file).fileName()));
            continue;
        }
        std::printf("  %-22s Cancel to window back %6.1f ms (worst %6.1f, %zu of %d cancelled)"
                    "   longest event gap %6.1f ms   load %.2f\n",
            qPrintable(QFileInfo(file).fileName()), median(latencies),
            *std::max_element(latencies.begin(), latencies.end()), latencies.size(), runs,
            median(gaps), load);
    }
    return 0;
}
