// SPDX-License-Identifier: MIT
// The wave reader as a small command, so that it can be timed per process next to another
// program that prints a wave file's duration (scripts/perf_report.sh), and timed in process.
//
// Usage:
//   bench_core_waveduration FILE...             prints each duration in seconds, "%.6f", one a
//                                               line; exit 1 when a file is not read
//   bench_core_waveduration --calls N FILE...   reads each file N times in this process and
//                                               prints "FILE median-ns p90-ns duration"
//   bench_core_waveduration --make DIR          writes the test files into DIR: tiny.wav (48
//                                               bytes), declares-3gb.wav (60 bytes declaring
//                                               3,000,000,000 data bytes), one-second.wav
//                                               (176,400 bytes of data) and sparse-3gb.wav
//                                               (the same header, 3,000,000,044 bytes long,
//                                               sparse where the file system allows)
//
// Links Google Benchmark like every core benchmark but has its own main.
#include "core/waveinfo.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string le16(std::uint16_t v)
{
    return { static_cast<char>(v & 0xFF), static_cast<char>(v >> 8) };
}

std::string le32(std::uint32_t v)
{
    return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16));
}

// 16-bit stereo at 44,100 Hz; `writtenData` zero bytes follow the header.
std::string waveFile(std::uint32_t declaredDataSize, std::uint32_t writtenData)
{
    const std::string format = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    const std::string body = "WAVE" + std::string("fmt ") + le32(16) + format + "data"
        + le32(declaredDataSize) + std::string(writtenData, '\0');
    return "RIFF" + le32(static_cast<std::uint32_t>(36 + declaredDataSize)) + body;
}

bool write(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int makeFiles(const fs::path &dir)
{
    constexpr std::uint32_t kDeclared = 3000000000u;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path sparse = dir / "sparse-3gb.wav";
    if (!write(dir / "tiny.wav", waveFile(4, 4))
        || !write(dir / "declares-3gb.wav", waveFile(kDeclared, 16))
        || !write(dir / "one-second.wav", waveFile(176400, 176400))
        || !write(sparse, waveFile(kDeclared, 0))) {
        std::fprintf(stderr, "cannot write the files into %s\n", dir.c_str());
        return 1;
    }
    // Extending the file leaves a hole: the data reads as zeros and takes no disk space.
    fs::resize_file(sparse, std::uintmax_t { 44 } + kDeclared, ec);
    if (ec) {
        std::fprintf(stderr, "cannot extend %s: %s\n", sparse.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

int printDurations(int argc, char **argv, int first)
{
    int result = 0;
    for (int i = first; i < argc; ++i) {
        metrilo::TWaveInfo info;
        if (metrilo::ReadWaveInfo(argv[i], info)) {
            std::printf("%.6Lf\n", info.Duration);
        } else {
            std::fprintf(stderr, "%s: not a wave file\n", argv[i]);
            result = 1;
        }
    }
    return result;
}

int timeInProcess(long calls, int argc, char **argv, int first)
{
    using Clock = std::chrono::steady_clock;
    constexpr long kWarmUp = 200;
    for (int i = first; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::vector<double> nanos;
        nanos.reserve(static_cast<std::size_t>(calls));
        metrilo::TWaveInfo info;
        for (long k = 0; k < kWarmUp + calls; ++k) {
            const auto start = Clock::now();
            const bool ok = metrilo::ReadWaveInfo(path, info);
            const auto end = Clock::now();
            if (!ok) {
                std::fprintf(stderr, "%s: not a wave file\n", argv[i]);
                return 1;
            }
            if (k >= kWarmUp)
                nanos.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
        std::sort(nanos.begin(), nanos.end());
        std::printf("%s %.0f %.0f %.6Lf\n", argv[i], nanos[nanos.size() / 2],
            nanos[nanos.size() * 9 / 10], info.Duration);
    }
    return 0;
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s FILE...\n       %s --calls N FILE...\n       %s --make DIR\n",
        program, program, program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage(argv[0]);
    if (std::strcmp(argv[1], "--make") == 0)
        return argc == 3 ? makeFiles(argv[2]) : usage(argv[0]);
    if (std::strcmp(argv[1], "--calls") == 0) {
        if (argc < 4)
            return usage(argv[0]);
        const long calls = std::strtol(argv[2], nullptr, 10);
        return calls > 0 ? timeInProcess(calls, argc, argv, 3) : usage(argv[0]);
    }
    return printDurations(argc, argv, 1);
}
