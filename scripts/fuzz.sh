#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang in build-fuzz (coverage, ASan and UBSan throughout),
# writes their seed corpora, and runs each target in turn for the given number of seconds.
# Crashing inputs, and inputs that take more than 2 s, go to build-fuzz/artifacts/; a summary
# line per target follows at the end.
#
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60)
# Environment: JOBS (parallel build jobs, default 2), TARGETS (default: all six targets),
#   FUZZ_ARGS (further libFuzzer options).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: $0 [seconds-per-target]" >&2
    exit 2
fi
jobs="${JOBS:-2}"
targets=(${TARGETS:-fuzz_waveinfo fuzz_parsedecimal fuzz_numericedit fuzz_numericedit_widget
    fuzz_loopanalysis fuzz_looptags})

# Options of single targets, after the common ones (a later option wins). The numeric edit's
# targets see slowness (a paste that grows quadratically trips -timeout) and take inputs long
# enough for pastes of thousands of characters, grown quickly (-len_control).
target_options() {
    case "$1" in
    fuzz_numericedit) echo "-max_len=32768 -len_control=20" ;;
    fuzz_numericedit_widget) echo "-max_len=8192 -len_control=20" ;;
    esac
}
build=build-fuzz

# clang and its sanitizer and fuzzer runtimes from Debian's archive.
scripts/deps.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMETRILO_FUZZ=ON -DMETRILO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" make_seeds make_loop_seeds make_tag_seeds \
    -j"$jobs"

"$build/fuzz/make_seeds" "$build/corpus"
mkdir -p "$build/corpus/fuzz_loopanalysis"
"$build/fuzz/make_loop_seeds" "$build/corpus/fuzz_loopanalysis"
"$build/fuzz/make_tag_seeds" "$build/corpus/fuzz_looptags"
mkdir -p "$build/artifacts" "$build/logs"

# Inputs long enough for a pasted million digits and for long chains of chunks (libFuzzer
# would otherwise stop at 4,096 bytes or at the longest seed).
max_len_of() {
    case "$1" in
    fuzz_waveinfo | fuzz_parsedecimal) echo 1048576 ;;
    *) echo "" ;;
    esac
}

# Seconds one input may take before it counts as a hang: 2 for the text and header readers; the
# loop analysis decodes and analyses whole files under the sanitizers, a few seconds of sound
# included.
timeout_of() {
    case "$1" in
    fuzz_loopanalysis) echo 25 ;;
    *) echo 2 ;;
    esac
}

summary=()
for target in "${targets[@]}"; do
    max_len=$(max_len_of "$target")
    log="$build/logs/$target.log"
    before=$(find "$build/artifacts" -name "$target-*" | sort)
    echo "== $target: $seconds s"
    status=0
    # QT_QPA_PLATFORM for the numeric edit; harmless for the others.
    LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        QT_QPA_PLATFORM=offscreen "$build/fuzz/$target" "$build/corpus/$target" \
        -max_total_time="$seconds" -print_final_stats=1 -timeout="$(timeout_of "$target")" \
        ${max_len:+-max_len=$max_len} \
        -artifact_prefix="$build/artifacts/$target-" $(target_options "$target") ${FUZZ_ARGS:-} \
        >"$log" 2>&1 || status=$?
    tail -n 25 "$log"
    after=$(find "$build/artifacts" -name "$target-*" | sort)
    new=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
    elapsed=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' \
        | tr -dc 0-9 || true)
    findings=$(printf '%s' "$new" | grep -c . || true)
    line="$target: ${executions:-?} executions"
    [ -n "$elapsed" ] && line+=" in ${elapsed} s"
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1 || true)
    corpus=$(find "$build/corpus/$target" -type f | wc -l)
    line+=", corpus $corpus, peak RSS ${rss:-?} MB, $findings finding(s), exit $status (log $log)"
    if [ "$findings" -gt 0 ]; then
        line+="; new: $(printf '%s ' $new)"
    fi
    summary+=("$line")
done

echo
echo "== summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
