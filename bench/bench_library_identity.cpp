// SPDX-License-Identifier: MIT
// What a rerun pays to tell an unchanged file from a changed one: IdentifyFile (stat, and XXH3
// of the whole file up to 1 MiB, of 16 blocks of 64 KiB beyond) against XXH3 of every byte, on
// files in the page cache from 4 KB (a one-shot) to 256 MB (a long recording).
#include "library/fileidentity.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string sampleFile(std::int64_t bytes)
{
    const std::string path = (std::filesystem::temp_directory_path()
        / ("metrilo-identity-" + std::to_string(bytes) + ".bin"))
                                 .string();
    if (!std::filesystem::exists(path)
        || std::filesystem::file_size(path) != static_cast<std::uintmax_t>(bytes)) {
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 2654435761u >> 13);
        std::ofstream out(path, std::ios::binary);
        for (std::int64_t left = bytes; left > 0;) {
            const auto chunk
                = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
            out.write(block.data(), chunk);
            left -= chunk;
        }
    }
    return path;
}

void sampledIdentity(benchmark::State &state)
{
    const std::string path = sampleFile(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(metrilo::IdentifyFile(path.c_str()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void wholeFileHash(benchmark::State &state)
{
    const std::string path = sampleFile(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(metrilo::HashWholeFile(path.c_str()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(sampledIdentity)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->Arg(50 << 20)
    ->Arg(256 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeFileHash)
    ->Arg(4096)
    ->Arg(1 << 20)
    ->Arg(50 << 20)
    ->Arg(256 << 20)
    ->Unit(benchmark::kMicrosecond);
