#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs Metrilo under valgrind's memcheck from start to its first painted frame and closes it,
# then reports the leaks whose stack passes through our own code (core/, platform/, about/,
# ui/, app/, brxupdt/) and every memory error. Leaks wholly inside Qt and the libraries under
# it are counted in valgrind's summary but not held against us; scripts/valgrind.supp keeps
# the known reports of the X11 libraries out.
#
# Usage: scripts/valgrind.sh [--platform offscreen|xcb] [--build-type Debug|RelWithDebInfo]
#        scripts/valgrind.sh --log memcheck.log
#   --platform    Qt platform (default offscreen; xcb runs on a virtual X display)
#   --build-type  build of build-valgrind (default Debug)
#   --log         only read a memcheck log written before (with --fullpath-after=<repo>/)
# Environment: JOBS (parallel build jobs, default 2). Exit status 1 when a leak through our
# code or a memory error was found.
set -euo pipefail
cd "$(dirname "$0")/.."

# Prints valgrind's leak summary of a memcheck log, every definite or indirect leak record whose
# stack has a frame in our sources, and every memory error; fails when there is any of those.
summarise() {
    { grep -E "(definitely|indirectly|possibly) lost:|suppressed:|ERROR SUMMARY" "$1" || true; } |
        sed 's/^==[0-9]*== *//'
    awk -v ours='\\((core|platform|about|ui|app|brxupdt)/' '
    function flush() {
        if (record != "" && (kind == "error" || (kind == "leak" && own)))
            printf "%s\n", record
        if (kind == "leak" && own) ourLeaks++
        if (kind == "error") errors++
        record = ""; kind = ""; own = 0
    }
    { line = $0; sub(/^==[0-9]+== ?/, "", line) }
    line ~ /are (definitely|indirectly) lost in loss record/ {
        flush(); kind = "leak"; record = line; next
    }
    line ~ /are (possibly lost|still reachable) in loss record/ { flush(); next }
    line ~ /^(Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised)/ ||
    line ~ /^(Syscall param|Source and destination overlap|Argument .* of function)/ ||
    line ~ /^(Jump to the invalid address|Process terminating)/ {
        flush(); kind = "error"; record = line; next
    }
    line ~ /^ +(at|by) / {
        if (kind != "") { record = record "\n" line; if (line ~ ours) own = 1 }
        next
    }
    line ~ /^ *$/ { flush(); next }
    END {
        flush()
        printf "leak records through our code: %d\nmemory errors: %d\n", ourLeaks + 0, errors + 0
        exit (ourLeaks + errors > 0) ? 1 : 0
    }
    ' "$1"
}

platform=offscreen
build_type=Debug
log_only=''
while [ $# -gt 0 ]; do
    case "$1" in
    --platform)
        platform="$2"
        shift 2
        ;;
    --build-type)
        build_type="$2"
        shift 2
        ;;
    --log)
        log_only="$2"
        shift 2
        ;;
    -h | --help)
        sed -n '3,15p' "$0"
        exit 0
        ;;
    *)
        echo "unknown argument: $1" >&2
        exit 2
        ;;
    esac
done

if [ -n "$log_only" ]; then
    summarise "$log_only"
    exit
fi

extra=(valgrind)
[ "$platform" = xcb ] && extra+=(xvfb xauth)
scripts/deps.sh "${extra[@]}"

build=build-valgrind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DMETRILO_WERROR=ON >/dev/null
cmake --build "$build" --parallel "${JOBS:-2}" --target metrilo

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime" "$work/config" "$work/logs"
chmod 700 "$work/runtime"

# The program stores its options when it closes: keep them out of the user's folder.
# A window that never paints would keep it running: ten minutes is far beyond a start.
run=(env QT_QPA_PLATFORM="$platform" METRILO_EXIT_AFTER_FIRST_PAINT=1
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
    timeout 600 valgrind --leak-check=full --show-leak-kinds=definite,indirect,possible
    --errors-for-leak-kinds=definite --num-callers=50 --fullpath-after="$PWD/"
    --child-silent-after-fork=yes
    --suppressions="$PWD/scripts/valgrind.supp" --log-file="$work/logs/memcheck.%p.log"
    "$build/app/metrilo")
if [ "$platform" = xcb ]; then
    run=(xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}")
fi
echo "== valgrind memcheck: $build/app/metrilo ($build_type, $platform), first paint, close"
program_status=0
"${run[@]}" || program_status=$?

status=0
[ "$program_status" -eq 0 ] || {
    echo "the program ended with status $program_status"
    status=1
}

for log in "$work"/logs/memcheck.*.log; do
    # Only the logs of the program itself (a wrapper's child may leave one too).
    grep -q "Command: .*app/metrilo" "$log" || continue
    echo "-- $(basename "$log")"
    summarise "$log" || status=1
done

if [ "$status" -eq 0 ]; then
    echo "no leak through our code, no memory error"
fi
exit $status
