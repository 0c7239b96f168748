#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Metrilo under AddressSanitizer (with UBSan) in build-asan and under ThreadSanitizer in
# build-tsan, then runs every test under ASan and the timing tests under TSan.
#
# Usage: scripts/sanitize.sh [-R regex] [--only address|thread]
#   -R regex   tests to run under TSan (default: thirestimer|metronome|tform1_counter)
#   --only     run one of the two sanitizers
# Environment: JOBS (parallel build jobs, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

tsan_regex='thirestimer|metronome|tform1_counter'
only=''
while [ $# -gt 0 ]; do
    case "$1" in
    -R)
        tsan_regex="$2"
        shift 2
        ;;
    --only)
        only="$2"
        shift 2
        ;;
    -h | --help)
        sed -n '3,10p' "$0"
        exit 0
        ;;
    *)
        echo "unknown argument: $1" >&2
        exit 2
        ;;
    esac
done
jobs="${JOBS:-2}"

configure() { # build-dir sanitizer
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETRILO_WERROR=ON \
        -DMETRILO_BUILD_TESTS=ON -DMETRILO_SANITIZE="$2" >/dev/null
}

# Runs a command with address-space randomisation off where that is possible: ThreadSanitizer
# of this compiler cannot map its shadow memory beside the high-entropy layouts of newer kernels.
norandom() {
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        setarch "$(uname -m)" -R "$@"
    else
        "$@"
    fi
}

status=0

if [ -z "$only" ] || [ "$only" = address ]; then
    echo "== AddressSanitizer + UBSan: build-asan, all tests"
    configure build-asan address
    cmake --build build-asan --parallel "$jobs"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    (cd build-asan && ctest --output-on-failure --parallel "$jobs") || status=1
fi

if [ -z "$only" ] || [ "$only" = thread ]; then
    echo "== ThreadSanitizer: build-tsan, tests matching '$tsan_regex'"
    configure build-tsan thread
    # Build only the executables of the chosen tests; a test without a target of its own name
    # (or none found at all) builds everything.
    mapfile -t names < <(cd build-tsan && ctest -N -R "$tsan_regex" |
        sed -n 's/^ *Test *#[0-9]*: *//p')
    targets=()
    for name in "${names[@]}"; do
        name="${name%_NOT_BUILT}" # a GoogleTest executable not yet built stands in as one test
        if ninja -C build-tsan -t query "$name" >/dev/null 2>&1; then
            [[ " ${targets[*]} " == *" $name "* ]] || targets+=("$name")
        else
            targets=()
            break
        fi
    done
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build build-tsan --parallel "$jobs" --target "${targets[@]}"
    else
        cmake --build build-tsan --parallel "$jobs"
    fi
    # Qt itself is not instrumented, so the hand-over between the test library's watchdog thread
    # and the main thread (its wait condition, the memory freed when the run ends) is invisible
    # to the sanitizer and reported as a race. Only the test library's own threading is left
    # out; our code is checked in full.
    cat >build-tsan/tsan.supp <<'SUPP'
race:QWaitCondition::~QWaitCondition
called_from_lib:libQt6Test.so.6
SUPP
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/build-tsan/tsan.supp"
    (cd build-tsan && norandom ctest --output-on-failure -R "$tsan_regex") || status=1
fi

exit $status
