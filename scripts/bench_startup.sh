#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up to the first painted frame and peak memory of Metrilo against a bare Qt window of
# the same size started the same way (bench/bench_ui_barewindow), on the offscreen platform.
# Both end the process right after the first frame is flushed. Prints the medians of N
# alternating runs each, the ratios and the load average.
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
# Both programs end the process right after their first frame has been flushed (no closing,
# no options written), so both are measured to the same point.
export METRILO_EXIT_AFTER_FIRST_PAINT=frame
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

median() {
    sort -n | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One run of a command: prints "<wall µs> <peak RSS KiB>".
run_once() {
    local start end rss
    start=$(date +%s%N)
    rss=$(/usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1)
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $rss"
}

bare="$build/bench/bench_ui_barewindow"
app="$build/app/metrilo"
"$bare" >/dev/null 2>&1 || true # warm the file cache
"$app" >/dev/null 2>&1 || true
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The runs alternate, so a busy moment of the shared machine falls on both programs alike.
bare_t="" bare_m="" text_t="" text_m="" app_t="" app_m=""
for _ in $(seq "$runs"); do
    read -r t m < <(run_once "$bare")
    bare_t+="$t"$'\n' bare_m+="$m"$'\n'
    read -r t m < <(run_once "$bare" --text)
    text_t+="$t"$'\n' text_m+="$m"$'\n'
    read -r t m < <(run_once "$app")
    app_t+="$t"$'\n' app_m+="$m"$'\n'
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

bare_us=$(printf '%s' "$bare_t" | median)
bare_kib=$(printf '%s' "$bare_m" | median)
text_us=$(printf '%s' "$text_t" | median)
text_kib=$(printf '%s' "$text_m" | median)
app_us=$(printf '%s' "$app_t" | median)
app_kib=$(printf '%s' "$app_m" | median)

awk -v bt="$bare_us" -v bm="$bare_kib" -v tt="$text_us" -v tm="$text_kib" -v at="$app_us" \
    -v am="$app_kib" -v n="$runs" -v lb="$load_before" -v la="$load_after" 'BEGIN {
    printf "start-up to the first painted frame, median of %d alternating runs (offscreen)\n", n
    printf "measured: wall time from starting the process until it ends right after its first\n"
    printf "frame is flushed (loading, window creation, first paint; no closing), and peak RSS\n"
    printf "  bare window  %8.1f ms   peak RSS %8.1f MiB\n", bt / 1000, bm / 1024
    printf "  metrilo      %8.1f ms   peak RSS %8.1f MiB\n", at / 1000, am / 1024
    printf "  ratio        %8.2f      peak RSS %8.2f      (goal <= 1.3 each)\n", at / bt, am / bm
    printf "for reference, the same empty window with one line of text "
    printf "(fixed start-up cost of fonts):\n"
    printf "  text window  %8.1f ms   peak RSS %8.1f MiB\n", tt / 1000, tm / 1024
    printf "  metrilo/text %8.2f      peak RSS %8.2f\n", at / tt, am / tm
    printf "load average before %s, after %s\n", lb, la
}'
