#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up to the first flushed frame of two builds of the program side by side (e.g. before and
# after a change), alternating runs on the offscreen platform; prints the medians, the ratio and
# the load average, and which of the loop analysis's libraries each program maps at start.
# Usage: bench/startup_compare.sh OLD-PROGRAM NEW-PROGRAM [runs, default 30]
set -euo pipefail
old="$1"
new="$2"
runs="${3:-30}"
export QT_QPA_PLATFORM=offscreen METRILO_EXIT_AFTER_FIRST_PAINT=frame
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
once() {
    local start end
    start=$(date +%s%N)
    "$1" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
once "$old" >/dev/null
once "$new" >/dev/null
before=$(cut -d' ' -f1-3 /proc/loadavg)
old_t="" new_t=""
for _ in $(seq "$runs"); do
    old_t+="$(once "$old")"$'\n'
    new_t+="$(once "$new")"$'\n'
done
after=$(cut -d' ' -f1-3 /proc/loadavg)
o=$(printf '%s' "$old_t" | median)
n=$(printf '%s' "$new_t" | median)
echo "runs $runs each, alternating; load average before $before, after $after"
echo "old $o us, new $n us, new/old $(awk -v a="$n" -v b="$o" 'BEGIN { printf "%.3f", a / b }')"
for program in "$old" "$new"; do
    linked=$(ldd "$program" | grep -c -E 'sndfile|aubio|FLAC|vorbis|opus|mpg123' || true)
    echo "$program: $linked of libsndfile/aubio/codec libraries linked"
done
