// SPDX-License-Identifier: MIT
#include "core/numbertext.h"
#include "core/tempo.h"

#include <benchmark/benchmark.h>

#include <array>

using namespace metrilo;

namespace {

// A spread of magnitudes: plain, rounded to zero, exponent form and full 18 digits.
constexpr std::array<Extended, 6> kValues { 123.45678L, 0.0004L, 30720000.0L, 9999999.6L,
    6.66666666666666667L, 1234567.89L };

// Each pass formats the next value and wraps after the last, so the reported time is a mean over
// all the magnitudes.
void BM_FormatFixedPrecision7(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFixed(kValues[i], 7, 3, ","));
        i = (i + 1) % kValues.size();
    }
}
BENCHMARK(BM_FormatFixedPrecision7);

// Same values and decimals as the run at precision 7, so the gap between the two is the cost of
// the extra digits.
void BM_FormatFixedPrecision18(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFixed(kValues[i], 18, 3, ","));
        i = (i + 1) % kValues.size();
    }
}
BENCHMARK(BM_FormatFixedPrecision18);

void BM_ParseDecimal(benchmark::State &state)
{
    // Covers a decimal comma, an exponent, surrounding blanks with a minus sign, a long number and
    // zero.
    constexpr std::array<std::string_view, 5> kTexts { "120,000", "3,072E7", "  -0,001 ",
        "12345678,125", "0,000" };
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseDecimal(kTexts[i], ","));
        i = (i + 1) % kTexts.size();
    }
}
BENCHMARK(BM_ParseDecimal);

void BM_ConvertTempoText(benchmark::State &state)
{
    // The time grows by 0.001 a pass, so no two neighbouring calls get the same input.
    double time = 2.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertTempoText(4, 3.5, time, ","));
        time += 0.001;
    }
}
BENCHMARK(BM_ConvertTempoText);

void BM_SongLengthText(benchmark::State &state)
{
    // Moves by 0.1 a pass: ten passes go from 128.5 to about 129.5.
    double bpm = 128.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SongLengthText(64, 4.0, bpm));
        bpm += 0.1;
    }
}
BENCHMARK(BM_SongLengthText);

void BM_NoteLengthTexts(benchmark::State &state)
{
    double bpm = 100.0;
    for (auto _ : state) {
        // The result goes to DoNotOptimize so that the compiler cannot drop the call as unused.
        benchmark::DoNotOptimize(NoteLengthTexts(4.0, bpm, 1.0 / 12, ","));
        bpm += 0.1;
    }
}
BENCHMARK(BM_NoteLengthTexts);

} // namespace
