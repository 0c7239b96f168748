// SPDX-License-Identifier: MIT
// The loop analysis measured from outside the window (bench/loop_bench.sh drives it):
//   make FOLDER N         writes N generated loops and FOLDER/manifest.tsv (file, bpm, measures,
//                         signature); the set cycles through formats, signatures, tempos
//                         70-180 with decimals, 1-8 measures, swing and 44.1/48 kHz
//   one FILE [RUNS]       the median time of one file's analysis, in ms
//   batch THREADS MANIFEST  wall time to analyse every file of the manifest on THREADS threads
//   check MANIFEST        per file: our BPM and measures against the truth; the share right
//   rss FILE              analyses the file once and prints the peak resident memory
//   loop FILE BPM N/D MEASURES RATE   writes one stereo FLAC loop
//   long FILE SECONDS     writes a stereo 44.1 kHz FLAC of a loop repeated, block by block
#include "analysis/loopanalyzer.h"
#include "loopfixture.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// One manifest row. The `one` and `rss` modes build an entry from a bare path, so the default 4/4
// is the signature analysed there.
struct Entry
{
    std::string file;
    double bpm = 0;
    int measures = 0;
    int numerator = 4;
    int denominator = 4;
};

// Whitespace separates the fields, so a path must not contain spaces. A line that does not parse
// in full is dropped, and a manifest that cannot be opened gives an empty list.
std::vector<Entry> readManifest(const std::string &path)
{
    std::vector<Entry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        char slash = 0;
        // `slash` takes the one character between the numbers: "7/8" reads as 7, '/', 8.
        if (fields >> e.file >> e.bpm >> e.measures >> e.numerator >> slash >> e.denominator)
            entries.push_back(e);
    }
    return entries;
}

// Only the path and the measure length in quarter notes reach the analysis: 7/8 gives 7 * 4.0 / 8
// = 3.5. The true BPM and measure count stay out of the request, so `check` compares against an
// independent result.
LoopAnalysisReport analyse(const Entry &e)
{
    LoopAnalysisRequest request;
    request.beatsPerMeasure = e.numerator * 4.0 / e.denominator;
    return AnalyzeLoopFile(e.file.c_str(), e.file, request);
}

// Seconds on a clock that system time changes do not move. Only the difference between two calls
// means anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the calling thread alone, so it must be read before and after the work on the same
// thread.
double threadCpu()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every property follows from the index, so the same count gives the same shapes again. Format and
// signature both use i % 4 and therefore go together: WAV with 4/4, FLAC with 3/4, AIFF with 7/8,
// Ogg with 5/8.
int make(const std::string &folder, int count)
{
    struct Format
    {
        int format;
        const char *extension;
    };
    const Format formats[] = { { SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav" },
        { SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac" },
        { SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "aiff" },
        { SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg" } };
    const int signatures[][2] = { { 4, 4 }, { 3, 4 }, { 7, 8 }, { 5, 8 } };
    std::ofstream manifest(folder + "/manifest.tsv");
    for (int i = 0; i < count; ++i) {
        LoopShape shape;
        shape.numerator = signatures[i % 4][0];
        shape.denominator = signatures[i % 4][1];
        // 5 and 8 share no factor, so eight loops in a row get every length once: 1, 6, 3, 8, 5,
        // 2, 7, 4.
        shape.measures = 1 + (i * 5) % 8;
        // Tempos spread over 70..180 with two decimals, kept so the loop is at most 16 s.
        shape.bpm = std::round((70 + std::fmod(i * 37.77, 110.0)) * 100) / 100;
        // Shortening comes before the manifest row is written, so the row holds the final measure
        // count. One measure is always kept.
        while (shape.seconds() > 16 && shape.measures > 1)
            --shape.measures;
        shape.sampleRate = i % 3 == 0 ? 48000 : 44100;
        shape.channels = 2;
        // Swing needs a quarter-note signature: loop 5 (3/4) gets it, loop 10 (7/8) does not.
        shape.swing = i % 5 == 0 && shape.denominator == 4 ? 0.12 : 0;
        const Format &f = formats[i % 4];
        shape.format = f.format;
        char name[64];
        std::snprintf(name, sizeof name, "/loop%04d.%s", i, f.extension);
        const std::string path = folder + name;
        if (!writeLoop(path, shape)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        // The stream's default six significant digits are enough for a tempo such as 107.77. A row
        // is added only once its loop has been written.
        manifest << path << '\t' << shape.bpm << '\t' << shape.measures << '\t' << shape.numerator
                 << '/' << shape.denominator << '\n';
    }
    return 0;
}

} // namespace

// A mode runs only when its argument count fits as well; anything else falls through to the usage
// line and exit code 2.
int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4)
        return make(argv[2], std::atoi(argv[3]));
    if (mode == "one" && argc >= 3) {
        const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
        std::vector<double> times;
        std::vector<double> cpuTimes; // the thread's own CPU time: what a shared machine steals
        Entry e { argv[2] };
        for (int i = 0; i < runs; ++i) {
            const double start = now();
            const double cpuStart = threadCpu();
            const LoopAnalysisReport report = analyse(e);
            times.push_back((now() - start) * 1000);
            cpuTimes.push_back((threadCpu() - cpuStart) * 1000);
            if (!report.error.empty()) {
                std::fprintf(stderr, "%s\n", report.error.c_str());
                return 1;
            }
        }
        // The two lists are sorted separately, so the median wall and CPU times may come from
        // different runs. With the default 21 runs the median is element 10.
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        std::printf(
            "%.2f ms wall, %.2f ms CPU\n", times[times.size() / 2], cpuTimes[cpuTimes.size() / 2]);
        return 0;
    }
    if (mode == "batch" && argc == 4) {
        const int threads = std::max(1, std::atoi(argv[2]));
        const std::vector<Entry> entries = readManifest(argv[3]);
        // Shared work counter: each increment hands out one index, so a thread that finishes early
        // takes the next file. Every worker stops on its first index past the end.
        std::atomic<std::size_t> next { 0 };
        const double start = now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < entries.size(); i = next++)
                    analyse(entries[i]);
            });
        }
        // The workers use this block's locals by reference and must finish before it ends. Joining
        // first also puts all their CPU time into the usage read below.
        for (std::thread &w : workers)
            w.join();
        rusage usage {};
        // Covers the whole process, including reading the manifest, which the wall time leaves
        // out.
        getrusage(RUSAGE_SELF, &usage);
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        std::printf("%.3f s wall, %.3f s CPU\n", now() - start, cpu);
        return 0;
    }
    if (mode == "check" && argc == 3) {
        const std::vector<Entry> entries = readManifest(argv[2]);
        int right = 0;
        for (const Entry &e : entries) {
            const LoopAnalysisReport report = analyse(e);
            // The measure count must match exactly and the tempo within 0.01 BPM: for a true
            // 107.77, 107.775 passes and 107.79 fails.
            const bool ok = report.error.empty() && report.tempo.steady()
                && report.tempo.best.measures == e.measures
                && std::fabs(report.tempo.best.bpm - e.bpm) <= 0.01;
            right += ok ? 1 : 0;
            std::printf("%s\t%.3f\t%d\t%s\n", e.file.c_str(), report.tempo.best.bpm,
                report.tempo.best.measures, ok ? "right" : "WRONG");
        }
        std::printf("right %d of %zu\n", right, entries.size());
        return 0;
    }
    if (mode == "rss" && argc == 3) {
        const LoopAnalysisReport report = analyse(Entry { argv[2] });
        rusage usage {};
        // The peak covers the process's whole life, hence a single analysis per run.
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s seconds %.3f excerpt %d peak RSS %ld kB\n",
            report.error.empty() ? "ok" : report.error.c_str(), report.seconds, report.excerpt,
            usage.ru_maxrss);
        return 0;
    }
    if (mode == "loop" && argc == 7) {
        LoopShape shape;
        shape.bpm = std::atof(argv[3]);
        std::sscanf(argv[4], "%d/%d", &shape.numerator, &shape.denominator);
        shape.measures = std::atoi(argv[5]);
        shape.sampleRate = std::atoi(argv[6]);
        shape.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        return writeLoop(argv[2], shape) ? 0 : 1;
    }
    if (mode == "long" && argc == 4) {
        // One 4/4 bar at 120 BPM lasts 2 s, or 88,200 frames. It is rendered once and written
        // repeatedly, so memory does not grow with the requested length.
        const LoopShape bar { 120, 4, 4, 1, 44100, 2, 0, 0 };
        const std::vector<float> one = renderLoop(bar);
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(argv[2], SFM_WRITE, &info);
        if (!file)
            return 1;
        const auto total = static_cast<sf_count_t>(std::atof(argv[3]) * 44100);
        for (sf_count_t written = 0; written < total;) {
            // The last block is cut to fit: 5 s is 220,500 frames, written as 88,200, 88,200 and
            // 44,100.
            const sf_count_t n = std::min<sf_count_t>(total - written, bar.frames());
            sf_writef_float(file, one.data(), n);
            written += n;
        }
        return sf_close(file) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: see the comment at the top of bench_analysis_loop.cpp\n");
    return 2;
}
