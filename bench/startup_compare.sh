#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up of the program against a yardstick, as users start it: on X11 (the xcb platform, under
# Xvfb when no display is given), each process ending right after its first frame has been
# flushed (METRILO_EXIT_AFTER_FIRST_PAINT=frame). In one run of alternating pairs it measures
#   warm: wall time from the start of the process to its end, files in the page cache;
#   cold: the same with the files out of the page cache before every run: the whole cache
#         dropped where /proc/sys/vm/drop_caches can be written (root on a machine of its own),
#         else every file the two programs open evicted from it (posix_fadvise DONTNEED, found
#         with strace; pages that another running process maps stay, for both alike);
#   peak: the largest resident set of the process (/usr/bin/time -f %M), from the warm runs.
# It prints the medians, the median of the pair-by-pair ratios and the load average before and
# after. The yardstick is the one-label Qt program of our own tree (bench_ui_barewindow --text),
# so both are built by the same compiler against the same Qt; another build of the program (an
# older commit, say) can stand in its place.
#
# Usage: bench/startup_compare.sh [-n PAIRS] [-c COLD_PAIRS] [-e] [-i] [-s]
#                                 [PROGRAM [YARDSTICK [ARG...]]]
#   PROGRAM    default build-bench/app/metrilo (built with the benchmarks when missing)
#   YARDSTICK  default build-bench/bench/bench_ui_barewindow --text
#   -n PAIRS   warm pairs, default 30;  -c COLD_PAIRS  cold pairs, default 10 (0: none)
#   -e         cold runs evict the programs' files even where the whole cache could be dropped
#   -i         also count each one's instructions to the first frame (valgrind's callgrind, the
#              whole process): a figure that the machine's load does not move
#   -s         run everything under a session bus of its own (dbus-run-session), as on a desktop;
#              without one, Qt's accessibility bridge finds no bus (Metrilo then starts none)
# Cold runs that drop the whole machine's page cache slow other work down for a moment.
# With the defaults it takes about a minute and a half on two cores (-i adds half a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/private_display.sh

pairs=30
cold_pairs=10
instructions=0
evict_only=0
session_bus=0
arguments=("$@")
while getopts "n:c:eis" option; do
    case "$option" in
    n) pairs="$OPTARG" ;;
    c) cold_pairs="$OPTARG" ;;
    e) evict_only=1 ;;
    i) instructions=1 ;;
    s) session_bus=1 ;;
    *) sed -n '2,29p' "$0" >&2 && exit 2 ;;
    esac
done
shift $((OPTIND - 1))

if [ "$session_bus" -eq 1 ] && [ -z "${METRILO_BENCH_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || {
        echo "dbus-run-session is missing: apt-get install dbus" >&2
        exit 1
    }
    export METRILO_BENCH_SESSION_BUS=1
    exec dbus-run-session -- "$0" "${arguments[@]}"
fi

build="build-bench"
program="${1:-$build/app/metrilo}"
if [ $# -ge 2 ]; then
    yardstick=("${@:2}")
else
    yardstick=("$build/bench/bench_ui_barewindow" --text)
fi
if [ $# -eq 0 ] && { [ ! -x "$program" ] || [ ! -x "${yardstick[0]}" ]; }; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_TESTS=OFF \
        -DMETRILO_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --target metrilo bench_ui_barewindow
fi

scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own unless one is given: the runs then share nothing with a desktop.
if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || {
        echo "Xvfb is missing: apt-get install xvfb (or run with DISPLAY set)" >&2
        exit 1
    }
    start_private_display
fi

export QT_QPA_PLATFORM=xcb METRILO_EXIT_AFTER_FIRST_PAINT=frame
# The options the program stores go to a folder of their own.
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# How a cold run starts: "drop" (the whole page cache), "evict" (the programs' files), or none.
cold_method=""
evict_list="$scratch/files"
if [ "$cold_pairs" -gt 0 ]; then
    if [ "$evict_only" -eq 0 ] && [ "$(id -u)" -eq 0 ] && sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
        cold_method=drop
    elif command -v strace >/dev/null && command -v python3 >/dev/null; then
        # Every regular file either program opens or runs, itself and its libraries included.
        opened_files() {
            strace -f -qq -e trace=openat,execve -o "$scratch/trace" "$@" >/dev/null 2>&1 || true
            sed -n 's/^[0-9]* *\(openat\|execve\)(\(AT_FDCWD, \)\?"\([^"]*\)".* = [0-9][0-9]*$/\3/p' \
                "$scratch/trace"
        }
        { opened_files "$program" && opened_files "${yardstick[@]}"; } | sort -u \
            | while read -r file; do if [ -f "$file" ]; then realpath "$file"; fi; done \
            | grep -v -e '^/proc/' -e '^/sys/' -e '^/dev/' | sort -u >"$evict_list"
        cold_method=evict
    fi
fi
evict() {
    python3 - "$evict_list" <<'PYTHON'
import os, sys
for name in open(sys.argv[1]).read().split("\n"):
    try:
        descriptor = os.open(name, os.O_RDONLY)
    except OSError:
        continue
    os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(descriptor)
PYTHON
}

# One run: prints "<wall µs> <peak KiB>".
run_once() {
    local start end peak
    if [ "$1" = cold ]; then
        if [ "$cold_method" = drop ]; then
            sync && echo 3 >/proc/sys/vm/drop_caches
        else
            evict
        fi
    fi
    shift
    start=$(date +%s%N)
    peak=$(/usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1)
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $peak"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Alternating pairs: a busy moment of the shared machine falls on both alike. Every line of
# the table file is "<kind> <program wall> <program peak> <yardstick wall> <yardstick peak>".
table="$scratch/pairs"
measure() {
    local kind="$1" count="$2" a b
    for _ in $(seq "$count"); do
        a=$(run_once "$kind" "$program")
        b=$(run_once "$kind" "${yardstick[@]}")
        echo "$kind $a $b" >>"$table"
    done
}

run_once warm "$program" >/dev/null
run_once warm "${yardstick[@]}" >/dev/null
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
measure warm "$pairs"
[ -n "$cold_method" ] && measure cold "$cold_pairs"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Instructions of the process itself to its first frame (a child it forks is counted apart by
# valgrind and left out here).
count_instructions() {
    local log="$scratch/callgrind.log"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" "$@" >/dev/null
    local pid
    pid=$(sed -n '1s/^==\([0-9]*\)==.*/\1/p' "$log")
    awk -v p="==$pid==" '$1 == p && $2 == "Collected" { gsub(",", "", $4); print $4 }' "$log"
}
if [ "$instructions" -eq 1 ]; then
    command -v valgrind >/dev/null || {
        echo "valgrind is missing: apt-get install valgrind" >&2
        exit 1
    }
    program_instructions=$(count_instructions "$program")
    yardstick_instructions=$(count_instructions "${yardstick[@]}")
fi

column() { awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$table" | median; }
ratio() { awk -v k="$1" -v a="$2" -v b="$3" '$1 == k { print $a / $b }' "$table" | median; }

echo "start-up to the first flushed frame on xcb ($DISPLAY), whole processes"
echo "program:   $program"
echo "yardstick: ${yardstick[*]}"
printf '%-28s %12s %12s %10s\n' "" "program" "yardstick" "ratio"
printf '%-28s %9.1f ms %9.1f ms %10.3f\n' "warm, median of $pairs pairs" \
    "$(column warm 2 | awk '{ print $1 / 1000 }')" "$(column warm 4 | awk '{ print $1 / 1000 }')" \
    "$(ratio warm 2 4)"
if [ -n "$cold_method" ]; then
    printf '%-28s %9.1f ms %9.1f ms %10.3f\n' "cold, median of $cold_pairs pairs" \
        "$(column cold 2 | awk '{ print $1 / 1000 }')" \
        "$(column cold 4 | awk '{ print $1 / 1000 }')" "$(ratio cold 2 4)"
    if [ "$cold_method" = drop ]; then
        echo "cold: the whole page cache dropped before each run"
    else
        reason="drop_caches is not writable here"
        [ "$evict_only" -eq 1 ] && reason="asked for with -e"
        echo "cold: the $(wc -l <"$evict_list") files the programs open evicted from the page" \
            "cache before each run ($reason)"
        # Pages that another process maps cannot be evicted: a cold run is only as cold as this.
        if command -v fincore >/dev/null; then
            evict
            { tr '\n' '\0' <"$evict_list" \
                | xargs -0 fincore --bytes --noheadings --output RES 2>/dev/null || true; } \
                | awk '{ kept += $1 } END { printf "cold: %.1f MiB of them stayed in the cache" \
                    " (mapped by other processes)\n", kept / 1048576 }'
        fi
    fi
elif [ "$cold_pairs" -gt 0 ]; then
    echo "cold: not measured (drop_caches is not writable and strace or python3 is missing)"
fi
printf '%-28s %8.2f MiB %8.2f MiB %10.3f\n' "peak memory (warm runs)" \
    "$(column warm 3 | awk '{ print $1 / 1024 }')" "$(column warm 5 | awk '{ print $1 / 1024 }')" \
    "$(ratio warm 3 5)"
if [ "$instructions" -eq 1 ]; then
    printf '%-28s %12.1f %12.1f %10.3f\n' "instructions (millions)" \
        "$(awk -v n="$program_instructions" 'BEGIN { print n / 1e6 }')" \
        "$(awk -v n="$yardstick_instructions" 'BEGIN { print n / 1e6 }')" \
        "$(awk -v a="$program_instructions" -v b="$yardstick_instructions" 'BEGIN { print a / b }')"
fi
echo "ratio: median of the pair-by-pair ratios program / yardstick"
[ -n "${METRILO_BENCH_SESSION_BUS:-}" ] && echo "under a session bus of its own (dbus-run-session)"
echo "load average (1, 5, 15 min) before $load_before, after $load_after; $(nproc) CPUs"
