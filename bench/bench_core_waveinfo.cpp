// SPDX-License-Identifier: MIT
// Reading a wave file's duration costs the same whatever the data size: a tiny file, a file
// that declares 3,000,000,000 data bytes in 60 bytes, a real one-second file with its data,
// and a sparse file of 3,000,000,044 bytes with that header. A file of 80,000,000 bytes whose
// header region is one empty chunk every 8 bytes ("RIFF", size 0xFFFFFFFF, "WAVE", zeros;
// sparse) is refused after the reader's budget of chunk headers, at a cost of the same order.
#include "core/waveinfo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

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

std::string waveFile(std::uint32_t declaredDataSize, std::uint32_t writtenData)
{
    const std::string format = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    std::string body = "WAVE" + std::string("fmt ") + le32(16) + format + "data"
        + le32(declaredDataSize) + std::string(writtenData, '\0');
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The files live in one temporary folder for the whole run.
class BenchFiles
{
public:
    BenchFiles()
    {
        std::string pattern = (fs::temp_directory_path() / "metrilo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_dir = pattern;
        tiny = write("tiny.wav", waveFile(4, 4));
        declared = write("declared.wav", waveFile(3000000000u, 16));
        oneSecond = write("one-second.wav", waveFile(176400, 176400));
        sparse3gb = write("sparse-3gb.wav", waveFile(3000000000u, 0));
        fs::resize_file(sparse3gb, 3000000044u);
        emptyChunks = write("empty-chunks.wav", "RIFF" + le32(0xFFFFFFFFu) + "WAVE");
        fs::resize_file(emptyChunks, 80000000u);
    }

    ~BenchFiles()
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path tiny;
    fs::path declared;
    fs::path oneSecond;
    fs::path sparse3gb;
    fs::path emptyChunks;

private:
    fs::path write(const char *name, const std::string &bytes)
    {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path m_dir;
};

const BenchFiles &files()
{
    static const BenchFiles instance;
    return instance;
}

// `wave`: whether the file must read as a wave file (else it must be refused).
void readAndCheck(
    benchmark::State &state, const fs::path &path, std::uintmax_t expectedSize, bool wave = true)
{
    if (fs::file_size(path) != expectedSize) {
        state.SkipWithError("unexpected file size");
        return;
    }
    for (auto _ : state) {
        metrilo::TWaveInfo info;
        const bool ok = metrilo::ReadWaveInfo(path, info);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(info.Duration);
        if (ok != wave) {
            state.SkipWithError(wave ? "file not read" : "file read as a wave file");
            return;
        }
    }
}

void BM_ReadWaveInfo_Tiny(benchmark::State &state)
{
    readAndCheck(state, files().tiny, 48);
}

void BM_ReadWaveInfo_Declares3GB_In60Bytes(benchmark::State &state)
{
    readAndCheck(state, files().declared, 60);
}

void BM_ReadWaveInfo_OneSecondOfData(benchmark::State &state)
{
    readAndCheck(state, files().oneSecond, 44 + 176400);
}

void BM_ReadWaveInfo_Sparse3GB(benchmark::State &state)
{
    readAndCheck(state, files().sparse3gb, 3000000044u);
}

void BM_ReadWaveInfo_EmptyChunks80MB(benchmark::State &state)
{
    readAndCheck(state, files().emptyChunks, 80000000u, false);
}

} // namespace

BENCHMARK(BM_ReadWaveInfo_Tiny)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadWaveInfo_Declares3GB_In60Bytes)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadWaveInfo_OneSecondOfData)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadWaveInfo_Sparse3GB)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadWaveInfo_EmptyChunks80MB)->Repetitions(15)->ReportAggregatesOnly(true);
