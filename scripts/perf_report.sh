#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures Metrilo as the working tree stands and writes docs/performance.md: start-up to the
# first painted frame and peak memory, one keystroke's recalculation, the metronome's timing and
# the wave reader, each figure a median with a ratio against a baseline measured in the same run.
#
# Usage: scripts/perf_report.sh [--quick] [--build DIR] [--output FILE] [--runs N]
#   --quick        300 metronome beats per configuration instead of 2000 (the metronome part
#                  then takes about 1.5 minutes instead of about 10)
#   --build DIR    build directory (default build-perf), configured Release with the benchmarks
#   --output FILE  the report (default docs/performance.md)
#   --runs N       start-up runs of each program (default 30, at least 20)
set -euo pipefail
cd "$(dirname "$0")/.."

command_line="scripts/perf_report.sh${*:+ $*}"
build=build-perf
output=docs/performance.md
runs=30
beats=2000
quick=0
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 beats=300 ;;
    --build) build="$2"; shift ;;
    --output) output="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: $0 [--quick] [--build DIR] [--output FILE] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done
if [ "$runs" -lt 20 ]; then
    echo "--runs must be at least 20" >&2
    exit 2
fi

say() { echo "perf_report: $*" >&2; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
# quantile Q: the Q-quantile (0.5 the median) of the numbers on standard input, interpolated.
quantile() {
    sort -g | awk -v q="$1" '{ v[NR] = $1 }
        END { p = 1 + q * (NR - 1); i = int(p); print v[i] + (p - i) * (v[i + 1] - v[i]) }'
}
median() { quantile 0.5; }
# ratio A B: A / B with two decimals, "–" when B is zero.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "–"; else printf "%.2f", a / b }'
}
fixed() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%.*f", d, v }'; }

started_at=$(date '+%Y-%m-%d %H:%M %Z')
started_s=$(date +%s)
load_start=$(loadavg)

say "installing what is missing"
scripts/deps.sh sox hyperfine time jq

targets=(metrilo bench_ui_barewindow bench_ui_keystroke bench_ui_keystrokebaseline
    bench_platform_metronome bench_core_waveinfo bench_core_numbertext bench_core_waveduration)
say "configuring and building $build (Release, benchmarks on)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j2 >/dev/null
bench="$build/bench"
log="$build/perf_report.log"
: >"$log"

work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; [ $status -eq 0 ] || say "failed; see $log"' EXIT
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
# The program stores its options at every close: keep them away from the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen

# 1. Start-up to the first painted frame and peak memory -------------------------------------
# scripts/bench_startup.sh holds the method (how both programs are started and ended).
say "start-up: $runs runs each of the bare window and Metrilo (scripts/bench_startup.sh)"
scripts/bench_startup.sh "$build" "$runs" >"$work/startup.txt" 2>>"$log"
read -r bare_ms bare_mib < <(awk '/bare window/ { print $3, $7 }' "$work/startup.txt")
read -r app_ms app_mib < <(awk '$1 == "metrilo" { print $2, $6 }' "$work/startup.txt")
# The ratios as the script computes them, from the unrounded medians.
read -r time_ratio rss_ratio < <(awk '$1 == "ratio" { print $2, $5 }' "$work/startup.txt")
if [ -z "$bare_ms" ] || [ -z "$app_ms" ] || [ -z "$rss_ratio" ]; then
    say "unexpected output of scripts/bench_startup.sh:"
    cat "$work/startup.txt" >&2
    exit 1
fi

# 2. One keystroke's recalculation ------------------------------------------------------------
rounds=11
say "keystroke: $rounds rounds of 20000 keystrokes, Metrilo and the plain QLineEdit in turn"
: >"$work/keys-app" && : >"$work/keys-bare"
for _ in $(seq "$rounds"); do
    for b in keystroke:app keystrokebaseline:bare; do
        "$bench/bench_ui_${b%:*}" 2>>"$log" | awk '/median/ { print $2, $5 }' >>"$work/keys-${b#*:}"
    done
done
key_app=$(cut -d' ' -f1 "$work/keys-app" | median)
key_app_p90=$(cut -d' ' -f2 "$work/keys-app" | median)
key_bare=$(cut -d' ' -f1 "$work/keys-bare" | median)
key_bare_p90=$(cut -d' ' -f2 "$work/keys-bare" | median)
"$bench/bench_core_numbertext" --benchmark_filter='ConvertTempoText|ParseDecimal' \
    --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>>"$log" >"$work/numbertext.json"
core_ns() {
    jq -r --arg n "$1" '.benchmarks[] | select(.run_name == $n and .aggregate_name == "median")
        | .real_time' "$work/numbertext.json"
}
convert_us=$(awk -v ns="$(core_ns BM_ConvertTempoText)" 'BEGIN { print ns / 1000 }')
parse_us=$(awk -v ns="$(core_ns BM_ParseDecimal)" 'BEGIN { print ns / 1000 }')

# 3. The metronome ----------------------------------------------------------------------------
say "metronome: $beats beats per timer and configuration"
"$bench/bench_platform_metronome" --beats "$beats" >"$work/metronome.md" 2>>"$log"

# 4. The wave reader --------------------------------------------------------------------------
say "wave reader: ours against soxi -D"
wave="$work/wave"
"$bench/bench_core_waveduration" --make "$wave"
files=(tiny.wav declares-3gb.wav one-second.wav sparse-3gb.wav)
"$bench/bench_core_waveduration" --calls 20000 "${files[@]/#/$wave/}" >"$work/inprocess.txt"
"$bench/bench_core_waveinfo" --benchmark_format=json 2>>"$log" >"$work/waveinfo.json"
hyperfine_commands=()
for f in "${files[@]}"; do
    hyperfine_commands+=("$bench/bench_core_waveduration $wave/$f" "soxi -D $wave/$f")
done
# hyperfine runs one command after the other: rounds over all of them even out the load.
wave_rounds=5
for r in $(seq "$wave_rounds"); do
    hyperfine -N --warmup 10 --runs 100 --style none --export-csv "$work/perprocess-$r.csv" \
        "${hyperfine_commands[@]}" >/dev/null 2>>"$log"
done

load_end=$(loadavg)
elapsed_min=$(( ($(date +%s) - started_s + 30) / 60 ))

# The report ----------------------------------------------------------------------------------
say "writing $output"
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
changed=$(git status --porcelain --untracked-files=no 2>/dev/null | wc -l)
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
compiler=$(c++ --version | head -n 1)
sox_version=$(dpkg-query -W -f='${Version}' sox 2>/dev/null || echo unknown)

{
    echo "# Metrilo performance report"
    echo
    echo "Written by"
    echo
    echo "    $command_line"
    echo
    echo "Rerun it to measure the tree as it stands. Every figure is a median, and each ratio"
    echo "divides it by a baseline measured in the same run."
    echo
    echo "| | |"
    echo "|---|---|"
    echo "| date | $started_at, $elapsed_min min |"
    echo "| machine | $(nproc) CPUs, $cpu, $(uname -sr) |"
    echo "| load average (1, 5, 15 min) | at start $load_start; at end $load_end |"
    echo "| tree | commit $commit with $changed tracked files changed in the working tree |"
    echo "| build | Release, $compiler, Qt $qt, offscreen platform |"
    echo
    echo "The machine may be shared: a load average near or above the CPU count means other"
    echo "work ran at the same time, which widens the spread but touches a figure and its"
    echo "baseline alike."
    echo
    echo "## 1. Start-up to the first painted frame, and peak memory"
    echo
    echo "scripts/bench_startup.sh starts each program $runs times as a process on the offscreen"
    echo "platform; each ends after its first paint (\`METRILO_EXIT_AFTER_FIRST_PAINT\`)."
    echo "Baseline: \`bench_ui_barewindow\`, an empty QWidget of Metrilo's size started and"
    echo "ended the same way. Wall time from start to end of the process; peak resident memory"
    echo "from \`/usr/bin/time -f %M\`. The options Metrilo stores go to a temporary folder."
    echo
    echo "| program | start-up to first paint (ms) | peak RSS (MiB) |"
    echo "|---|---:|---:|"
    echo "| bare Qt window (baseline) | $bare_ms | $bare_mib |"
    echo "| Metrilo | $app_ms | $app_mib |"
    echo "| ratio Metrilo / bare | $time_ratio | $rss_ratio |"
    echo
    echo "The script's own output, which says how the programs are ended:"
    echo
    echo '```'
    cat "$work/startup.txt"
    echo '```'
    echo
    echo "## 2. One keystroke's recalculation"
    echo
    echo "A digit typed over the selected text of \`BPMEdit\` (a key event sent to the edit):"
    echo "the edit's typing rules, \`BPMEditChange\`, the core conversion and the write of"
    echo "\`TimeEdit\` with its own change handler (bench_ui_keystroke). Baseline: the same"
    echo "harness on two plain QLineEdits, the first's textChanged writing the second"
    echo "(bench_ui_keystrokebaseline). Each program times 20,000 keystrokes after 500 warm-up"
    echo "ones; the two ran $rounds times in turn and the table gives the median of the $rounds"
    echo "medians. The core calls alone come from bench_core_numbertext (Google Benchmark,"
    echo "median of 10 repetitions)."
    echo
    echo "| measurement | median (µs) | p90 (µs) | ratio to the plain QLineEdit |"
    echo "|---|---:|---:|---:|"
    echo "| Metrilo: digit into \`BPMEdit\`, \`TimeEdit\` rewritten | $(fixed "$key_app" 2) |" \
        "$(fixed "$key_app_p90" 2) | $(ratio "$key_app" "$key_bare") |"
    echo "| plain QLineEdit writing a second one (baseline) | $(fixed "$key_bare" 2) |" \
        "$(fixed "$key_bare_p90" 2) | 1.00 |"
    echo "| core call alone: \`ConvertTempoText\` | $(fixed "$convert_us" 3) | – |" \
        "$(ratio "$convert_us" "$key_bare") |"
    echo "| core call alone: \`ParseDecimal\` | $(fixed "$parse_us" 3) | – |" \
        "$(ratio "$parse_us" "$key_bare") |"
    echo
    echo "Per-keystroke medians of each round (µs), Metrilo: $(cut -d' ' -f1 "$work/keys-app" |
        paste -sd' ' | sed 's/ /, /g'); plain QLineEdit: $(cut -d' ' -f1 "$work/keys-bare" |
        paste -sd' ' | sed 's/ /, /g')."
    echo
    echo "## 3. The metronome: \`THiResTimer\` against a precise \`QTimer\`"
    echo
    if [ "$quick" -eq 1 ]; then
        echo "**Quick run: $beats beats per timer and configuration** (\`--quick\`); the full run"
        echo "takes 2000."
    else
        echo "$beats beats per timer and configuration."
    fi
    echo "Both timers run side by side in one event loop of bench_platform_metronome, with the"
    echo "UI thread idle and busy (a 5 ms blocking handler every 20 ms). Lateness of a beat: the"
    echo "time it is handled on the UI thread minus its grid point start + k × interval."
    echo "Baseline: \`QTimer\` with \`Qt::PreciseTimer\` in the same loop at the same time."
    echo "Ratio: ours / QTimer; below 1 our beats are handled closer to their grid points."
    echo
    echo "| tempo | UI thread | median late, ours (ms) | QTimer (ms) | ratio |" \
        "p99 late, ours (ms) | QTimer (ms) | ratio | drift at last beat, ours / QTimer (ms) |" \
        "grid points missed, ours / QTimer |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    awk -F'|' '
        function trim(s) { gsub(/^ +| +$/, "", s); return s }
        function ratio(a, b) { return b + 0 == 0 ? "–" : sprintf("%.2f", a / b) }
        $4 ~ /THiResTimer/ { tempo = trim($2); ui = trim($3); m = trim($6); p = trim($7);
            d = trim($9); x = trim($10); next }
        $4 ~ /QTimer/ {
            printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s / %s |\n", tempo, ui,
                m, trim($6), ratio(m, trim($6)), p, trim($7), ratio(p, trim($7)), d, trim($9),
                x, trim($10)
        }' "$work/metronome.md"
    echo
    echo "The benchmark's own table:"
    echo
    cat "$work/metronome.md"
    echo
    echo "## 4. The wave reader"
    echo
    echo "Four files written by \`bench_core_waveduration --make\` (16-bit stereo, 44,100 Hz):"
    echo "a tiny one with one sample; one of 60 bytes whose header declares 3,000,000,000 data"
    echo "bytes; one second of real data (176,444 bytes); and a sparse file of 3,000,000,044"
    echo "bytes with the same header as the second, whose data is a hole (no disk space used)."
    echo "Baselines: the tiny file (the cost must not grow with the declared or real data"
    echo "size), and \`soxi -D\` from Debian's sox $sox_version on the same files."
    echo
    echo "Both print the duration with six decimals:"
    echo
    echo "| file | size (bytes) | on disk (KiB) | ours | \`soxi -D\` | same |"
    echo "|---|---:|---:|---:|---:|---|"
    for f in "${files[@]}"; do
        ours=$("$bench/bench_core_waveduration" "$wave/$f")
        theirs=$(soxi -D "$wave/$f")
        same=no
        [ "$ours" = "$theirs" ] && same=yes
        echo "| $f | $(stat -c %s "$wave/$f") | $(du -k "$wave/$f" | cut -f1) | $ours |" \
            "$theirs | $same |"
    done
    echo
    echo "Per process, like with like: \`bench_core_waveduration FILE\` (our reader as a small"
    echo "command) and \`soxi -D FILE\`, timed by \`hyperfine -N\` (no shell), 100 starts after"
    echo "10 warm-up ones per command, in $wave_rounds rounds over all eight commands; the table"
    echo "gives the median of the $wave_rounds round medians. Process start-up and library"
    echo "loading dominate both."
    echo
    echo "| file | ours (ms) | \`soxi -D\` (ms) | ours / soxi | ours / ours on tiny |" \
        "soxi / soxi on tiny |"
    echo "|---|---:|---:|---:|---:|---:|"
    awk -F',' -v dir="$wave/" '
        FNR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        {
            cmd = $col["command"]; n = split(cmd, words, " "); f = words[n]; sub(dir, "", f)
            key = (cmd ~ /^soxi/ ? "soxi " : "ours ") f
            samples[key, ++count[key]] = $col["median"] * 1000
            if (!(f in seen)) { seen[f] = 1; order[++files] = f }
        }
        function median(key, i, j, n, t, v) {
            n = count[key]
            for (i = 1; i <= n; ++i) v[i] = samples[key, i]
            for (i = 2; i <= n; ++i)
                for (j = i; j > 1 && v[j - 1] > v[j]; --j) {
                    t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
                }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        function ratio(a, b) { return b + 0 == 0 ? "–" : sprintf("%.2f", a / b) }
        END {
            tinyOurs = median("ours tiny.wav"); tinySoxi = median("soxi tiny.wav")
            for (i = 1; i <= files; ++i) {
                f = order[i]; o = median("ours " f); x = median("soxi " f)
                printf "| %s | %.3f | %.3f | %s | %s | %s |\n", f, o, x, ratio(o, x),
                    ratio(o, tinyOurs), ratio(x, tinySoxi)
            }
        }' "$work"/perprocess-*.csv
    echo
    echo "In process, our reader only (\`bench_core_waveduration --calls 20000\`, each call"
    echo "timed alone after 200 warm-up calls; it opens, reads the headers and closes the file)."
    echo "Whether the cost grows with the data shows between one-second.wav (176,400 bytes of"
    echo "real data) and sparse-3gb.wav (3,000,000,000): the step from the two small files to"
    echo "these is the reader's buffered stream filling its first blocks from a file longer than"
    echo "its headers, a fixed cost."
    echo
    echo "| file | median (µs) | p90 (µs) | ratio to tiny |"
    echo "|---|---:|---:|---:|"
    awk -v dir="$wave/" '
        { f = $1; sub(dir, "", f); med[NR] = $2; p90[NR] = $3; name[NR] = f }
        END {
            for (i = 1; i <= NR; ++i)
                printf "| %s | %.3f | %.3f | %.2f |\n", name[i], med[i] / 1000, p90[i] / 1000,
                    med[i] / med[1]
        }' "$work/inprocess.txt"
    echo
    echo "Cross-check with Google Benchmark (bench_core_waveinfo, median of 15 repetitions; its"
    echo "own files: the 60-byte file declaring 3 GB and one second of real data, 176,444 bytes):"
    echo
    echo "| benchmark | median (µs) | ratio to tiny |"
    echo "|---|---:|---:|"
    jq -r '.benchmarks[] | select(.aggregate_name == "median")
        | "\(.run_name | sub("/repeats:[0-9]+$"; "")) \(.real_time)"' "$work/waveinfo.json" |
        awk 'NR == 1 { tiny = $2 } { printf "| %s | %.3f | %.2f |\n", $1, $2 / 1000, $2 / tiny }'

} >"$work/report.md"

mkdir -p "$(dirname "$output")"
# Sections measured by other scripts (the sound, the loop analysis, hostile input) follow the
# marker line; a new run of this script keeps them as they are.
marker='<!-- sections below are written by other scripts and kept by perf_report.sh -->'
{
    echo
    echo "$marker"
    if [ -f "$output" ] && grep -qF "$marker" "$output"; then
        sed -n "/^$marker\$/,\$p" "$output" | tail -n +2
    fi
} >>"$work/report.md"
mv "$work/report.md" "$output"
say "done: $output"
