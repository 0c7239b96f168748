#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Batch analysis of a whole sample library: first runs with 1 and 2 jobs, reruns on the
# unchanged library from the result cache, peak memory for 1,000 and for all files, and
# `aubio tempo` (aubio-tools) and `bpm` (bpm-tools, fed by sox) over the same files side by
# side; then the real loops of scripts/loop_corpus.sh. Prints a Markdown section for
# docs/performance.md on stdout, with the machine's load beside every figure (progress on
# stderr).
#
# Usage: bench/library_bench.sh [build-folder]   (default build; needs app/metrilo built)
# Environment: COUNT (files in the generated library, default 100000), LIBRARY (its folder,
#   default /tmp/metrilo-library-bench, made by bench/make_library.py when missing and kept for
#   the next run), FIRST (files of the first-run timings, default 2000), SIDE (files of the
#   side-by-side run, default 200), REPEAT (runs of each timing, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
metrilo="$(pwd)/$build/app/metrilo"
count="${COUNT:-100000}"
library="${LIBRARY:-/tmp/metrilo-library-bench}"
first="${FIRST:-2000}"
side="${SIDE:-200}"
repeat="${REPEAT:-3}"
[ -x "$metrilo" ] || { echo "missing $metrilo: build it first" >&2; exit 2; }
command -v aubio >/dev/null && command -v bpm >/dev/null && command -v sox >/dev/null \
    || { echo "needs aubio-tools, bpm-tools and sox" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The real loops stay where scripts/loop_corpus.sh keeps them; the result cache is never the
# user's own.
export METRILO_CORPUS_CACHE="${METRILO_CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/metrilo/corpus}"
export XDG_CACHE_HOME="$work/xdg"

if [ "$(find "$library" -name '*.wav' 2>/dev/null | wc -l)" -lt "$count" ]; then
    echo "writing $count files into $library" >&2
    rm -rf "$library"
    mkdir -p "$library"
    python3 bench/make_library.py "$library" "$count"
fi
find "$library" -name "*.wav" | sort | sed -n "1,${count}p" >"$work/all.list"
head -n 1000 "$work/all.list" >"$work/1k.list"
head -n "$first" "$work/all.list" >"$work/first.list"
head -n "$side" "$work/all.list" >"$work/side.list"

load() { cut -d' ' -f1 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run: "seconds peak-KB load-before load-after cpu-seconds"; the cache file is $1 ("-":
# none).
timed() {
    local cache="$1"
    shift
    local before
    before=$(load)
    local cacheArgs=(--no-cache)
    [ "$cache" = - ] || cacheArgs=(--cache "$cache")
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$metrilo" --analyze --json "${cacheArgs[@]}" "$@" \
        >"$work/out" 2>"$work/err" || true
    read -r seconds kb user system <"$work/time"
    echo "$seconds $kb $before $(load) $(echo "$user + $system" | bc)"
}

files() { wc -l <"$1"; }

echo "first runs, $first files" >&2
: >"$work/first1"
: >"$work/first2"
for r in $(seq "$repeat"); do
    for jobs in 1 2; do
        rm -f "$work/first.sqlite"*
        timed "$work/first.sqlite" --jobs "$jobs" --files-from "$work/first.list" \
            >>"$work/first$jobs"
    done
done
rate() { awk -v n="$2" '{ print n / $1 }' "$1" | median; }
loads() { awk '{ print $3 "-" $4 }' "$1" | paste -sd' '; }
cpu() { awk -v n="$2" '{ print $5 * 1000 / n }' "$1" | median; }
r1=$(rate "$work/first1" "$first")
r2=$(rate "$work/first2" "$first")

echo "first run of all $count files, 2 jobs (fills the cache)" >&2
rm -f "$work/all.sqlite"*
full=$(timed "$work/all.sqlite" --jobs 2 --files-from "$work/all.list")
grep -c '"file"' "$work/out" >"$work/fulllines"
rm -f "$work/1k.sqlite"*
small=$(timed "$work/1k.sqlite" --jobs 2 --files-from "$work/1k.list")

echo "reruns on the unchanged library" >&2
: >"$work/rerun"
for r in $(seq "$repeat"); do
    timed "$work/all.sqlite" --files-from "$work/all.list" >>"$work/rerun"
done
cp "$work/out" "$work/rerun.out"
: >"$work/rerun1k"
for r in $(seq "$repeat"); do
    timed "$work/1k.sqlite" --files-from "$work/1k.list" >>"$work/rerun1k"
done
rerunMs=$(awk -v n="$count" '{ print $1 * 1000 / n }' "$work/rerun" | median)
rerunKb=$(awk '{ print $2 }' "$work/rerun" | median)
rerun1kMs=$(awk '{ print $1 * 1000 / 1000 }' "$work/rerun1k" | median)
rerun1kKb=$(awk '{ print $2 }' "$work/rerun1k" | median)
fullKb=$(echo "$full" | cut -d' ' -f2)
smallKb=$(echo "$small" | cut -d' ' -f2)

echo "side by side, $side files" >&2
sideBefore=$(load)
ours=$(timed - --jobs 1 --files-from "$work/side.list" | cut -d' ' -f1)
start=$(date +%s.%N)
while IFS= read -r file; do aubio tempo -i "$file" >/dev/null 2>&1 || true; done <"$work/side.list"
aubioSeconds=$(echo "$(date +%s.%N) - $start" | bc)
start=$(date +%s.%N)
while IFS= read -r file; do
    sox "$file" -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm >/dev/null 2>&1 || true
done <"$work/side.list"
bpmSeconds=$(echo "$(date +%s.%N) - $start" | bc)
sideAfter=$(load)
perFile() { awk -v s="$1" -v n="$side" 'BEGIN { printf "%.2f", s * 1000 / n }'; }

corpus=""
if samples=$(scripts/loop_corpus.sh 2>/dev/null); then
    find "$samples/beats" "$samples/bassloops" -type f | sort >"$work/corpus.list"
    rm -f "$work/corpus.sqlite"*
    c1=$(timed "$work/corpus.sqlite" --jobs 1 --files-from "$work/corpus.list")
    c2=$(timed - --jobs 2 --files-from "$work/corpus.list")
    cr=$(timed "$work/corpus.sqlite" --files-from "$work/corpus.list")
    corpus=$(files "$work/corpus.list")
fi

cat <<REPORT
## Batch analysis of a sample library

\`bench/library_bench.sh\` on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(date -u +%Y-%m-%d).
The machine was shared with other builds and tests while this ran: the load average (1 min) is
given before and after each figure; on 2 cores, anything above 2 means the runs were waiting
for a core. The library: $count generated files (\`bench/make_library.py\`: half a second of
8 kHz 8-bit mono each, every one distinct, 1,000 to a folder), named by a list from \`find\`
(\`--files-from\`). Medians of $repeat runs; JSON Lines output.

| what | figure | load |
|---|---|---|
| first run, $first files, 1 job | $r1 files/s | $(loads "$work/first1") |
| first run, $first files, 2 jobs | $r2 files/s ($(awk -v a="$r2" -v b="$r1" 'BEGIN { printf "%.2f", a / b }')x) | $(loads "$work/first2") |
| CPU time a file, first run, 1 / 2 jobs | $(cpu "$work/first1" "$first") / $(cpu "$work/first2" "$first") ms | |
| first run, all $count files, 2 jobs | $(echo "$full" | awk -v n="$count" '{ printf "%.0f files/s, %.1f s", n / $1, $1 }') | $(echo "$full" | awk '{ print $3 "-" $4 }') |
| rerun, unchanged, $count files | $rerunMs ms a file | $(loads "$work/rerun") |
| rerun, unchanged, 1,000 files | $rerun1kMs ms a file | $(loads "$work/rerun1k") |
| peak RSS, first run, 1,000 / $count files | $smallKb / $fullKb KB ($(awk -v a="$fullKb" -v b="$smallKb" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')) | $(echo "$small" | awk '{ print $3 "-" $4 }'), $(echo "$full" | awk '{ print $3 "-" $4 }') |
| peak RSS, rerun, 1,000 / $count files | $rerun1kKb / $rerunKb KB ($(awk -v a="$rerunKb" -v b="$rerun1kKb" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')) | |
| lines of the full run / the rerun | $(cat "$work/fulllines") / $(grep -c '"file"' "$work/rerun.out") | |

Side by side over the first $side files, one file at a time (load $sideBefore-$sideAfter):

| tool | ms a file |
|---|---|
| metrilo --analyze --jobs 1 --no-cache (one process for all) | $(perFile "$ours") |
| aubio tempo (one process a file) | $(perFile "$aubioSeconds") |
| sox ... \| bpm (two processes a file) | $(perFile "$bpmSeconds") |
REPORT
if [ -n "$corpus" ]; then
    cat <<REPORT

The real loops (\`scripts/loop_corpus.sh\`, $corpus files of lmms-common's beats and bass
loops, up to a few seconds each):

| run | seconds | peak RSS KB | load |
|---|---|---|---|
| first, 1 job | $(echo "$c1" | awk '{ print $1 " | " $2 " | " $3 "-" $4 }') |
| first, 2 jobs | $(echo "$c2" | awk '{ print $1 " | " $2 " | " $3 "-" $4 }') |
| rerun from the cache | $(echo "$cr" | awk '{ print $1 " | " $2 " | " $3 "-" $4 }') |
REPORT
fi
