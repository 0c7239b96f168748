#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up to the first painted frame and peak memory of Metrilo against a bare Qt window of
# the same size started the same way (bench/bench_ui_barewindow), on the offscreen platform.
# Prints the medians of N runs each and the ratios.
# Usage: scripts/bench_startup.sh [build directory, default build-bench] [runs, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-bench}"
runs="${2:-20}"

if [ ! -x "$build/app/metrilo" ] || [ ! -x "$build/bench/bench_ui_barewindow" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_BENCH=ON
    cmake --build "$build" --target metrilo bench_ui_barewindow
fi

export QT_QPA_PLATFORM=offscreen
export METRILO_EXIT_AFTER_FIRST_PAINT=1
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints "<wall ms median> <peak RSS KiB median>" for the program.
measure() {
    local program="$1" times="" rss=""
    "$program" >/dev/null 2>&1 # warm the file cache
    for _ in $(seq "$runs"); do
        local start end out
        start=$(date +%s%N)
        out=$(/usr/bin/time -f "%M" "$program" 2>&1 >/dev/null | tail -n 1)
        end=$(date +%s%N)
        times+="$(( (end - start) / 1000 ))"$'\n'
        rss+="$out"$'\n'
    done
    local t m
    t=$(printf '%s' "$times" | median)
    m=$(printf '%s' "$rss" | median)
    echo "$t $m"
}

read -r bare_us bare_kib < <(measure "$build/bench/bench_ui_barewindow")
read -r app_us app_kib < <(measure "$build/app/metrilo")

awk -v bt="$bare_us" -v bm="$bare_kib" -v at="$app_us" -v am="$app_kib" -v n="$runs" 'BEGIN {
    printf "start-up to first paint, median of %d runs (offscreen)\n", n
    printf "  bare window  %8.1f ms   peak RSS %8.1f MiB\n", bt / 1000, bm / 1024
    printf "  metrilo      %8.1f ms   peak RSS %8.1f MiB\n", at / 1000, am / 1024
    printf "  ratio        %8.2f      peak RSS %8.2f      (goal <= 1.3 each)\n", at / bt, am / bm
}'
