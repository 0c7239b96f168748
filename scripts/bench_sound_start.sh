#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The metronome's first click and its underruns, at the listener's end. A private PulseAudio
# with a null sink (its log at debug level, where the server notes every underrun of a stream)
# is recorded throughout with parec, every piece of the recording stamped with the steady clock
# as it arrives (bench_ui_metronomesound record), so that a press and the first frame of the
# click it starts are on one clock.
#   - First click: the window's metronome started with its key, Ctrl+M, 2 starts in each of
#     10 processes (the first after the window's first frame made the output ready, the second
#     after a stop did), with no stress-ng, under stress-ng --cpu 2 and under
#     stress-ng --cpu 4 --io 2; gtick, a Debian peer, started 10 times with its key under Xvfb,
#     the same way.
#   - Underruns: takes of 60 s of the window's metronome at 120 BPM under each of those loads;
#     the server's count of underruns of the stream, and the clicks dropped or doubled in the
#     recording.
#   - klick (Debian) plays through JACK only, which this machine has no device for; its
#     click-track export is measured instead.
# Metrilo runs without the privilege of real-time scheduling (setpriv drops CAP_SYS_NICE);
# the server asks for it, as a desktop's does. The figures replace the section "First click
# and underruns" below the marker line of docs/performance.md.
# Usage: scripts/bench_sound_start.sh [build directory, default build-bench] [seconds, 60]
#        [parts, default "starts gtick runs klick"] [takes per load, default 2]
set -euo pipefail
. "$(dirname "$0")/report_section.sh"
cd "$(dirname "$0")/.."

build="${1:-build-bench}"
seconds="${2:-60}"
parts="${3:-starts gtick runs klick}"
takes="${4:-2}"
output=docs/performance.md
marker='<!-- sections below are written by other scripts and kept by perf_report.sh -->'
rate=48000
sink=metrilo_bench
# The loads, by name: no stress-ng, and the two of the desktop measurements.
loads=(idle cpu2 cpu4io2)
declare -A stressors=([cpu2]="--cpu 2" [cpu4io2]="--cpu 4 --io 2")

for tool in pulseaudio parec pactl stress-ng sox; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/deps.sh)" >&2; exit 1; }
done
bench="$build/bench/bench_ui_metronomesound"
if [ ! -x "$bench" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_BENCH=ON
    cmake --build "$build" --target bench_ui_metronomesound metrilo_audio
fi
bench="$(cd "$(dirname "$bench")" && pwd)/bench_ui_metronomesound"
module="$(cd "$build/app" && pwd)/libmetrilo_audio.so"
# Without the privilege of real-time scheduling, as a desktop user runs it.
unprivileged=()
if command -v setpriv >/dev/null && setpriv --bounding-set -sys_nice true 2>/dev/null; then
    unprivileged=(setpriv --bounding-set -sys_nice)
fi

work="$(mktemp -d)"
pids=()
stress_pid=""
cleanup() {
    [ -z "$stress_pid" ] || kill "$stress_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
say() { echo "bench_sound_start: $*" >&2; }
# What a row says of the load it ran under, besides the machine's own.
label() { if [ "$1" = idle ]; then echo "no stress-ng"; else echo "stress-ng ${stressors[$1]}"; fi; }

dir="$work/pulseaudio"
mkdir -p -m 700 "$dir"
(
    export HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config"
    export XDG_STATE_HOME="$dir/state" PULSE_RUNTIME_PATH="$dir/rt"
    unset DBUS_SESSION_BUS_ADDRESS
    exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes --high-priority=yes --realtime=yes --log-target=stderr \
        --log-level=debug \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        --load="module-null-sink sink_name=$sink rate=$rate channels=1" 2>"$dir/log"
) &
pids+=($!)
export PULSE_SERVER="unix:$dir/native"
for _ in $(seq 100); do
    [ -S "$dir/native" ] && pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
# One recording for the whole run, in pieces of 2 ms: the null sink renders no further ahead
# than its listeners ask, so a piece arrives within about 2 ms of its frames' time.
parec --device="$sink.monitor" --raw --format=s16le --rate=$rate --channels=1 \
    --latency-msec=2 | "$bench" record "$work/take.raw" "$work/take.times" &
pids+=($!)
sleep 1
# A server just started sets up its first playback stream slowly, for any client (paplay of
# 50 ms took 0.93 s, then 0.06 s); a desktop's server has long done so. A short stream of
# silence pays that before anything is timed.
head -c $((rate / 10)) /dev/zero \
    | pacat --device="$sink" --raw --format=s16le --rate=$rate --channels=1

load() { cut -d' ' -f1 /proc/loadavg; }
start_stress() { # load name
    [ "$1" = idle ] && return
    # shellcheck disable=SC2086
    stress-ng ${stressors[$1]} --quiet &
    stress_pid=$!
    sleep 2
}
stop_stress() {
    [ -n "$stress_pid" ] || return 0
    kill "$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
    stress_pid=""
}
underruns() { grep -c "underrun of 'Metronome'" "$dir/log" || true; }

# Median, min and max of the numbers on standard input ("n/a" when there are none).
summary() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a n/a n/a 0"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f %.1f %.1f %d\n", m, v[1], v[NR], NR }'
}

starts_rows=()
metrilo_starts() { # load name
    local presses="$work/presses-$1" before after cold warm
    : >"$presses"
    start_stress "$1"
    before=$(load)
    for _ in $(seq 10); do
        QT_QPA_PLATFORM=offscreen "${unprivileged[@]}" "$bench" starts 120 2 "$module" \
            >>"$presses"
    done
    after=$(load)
    stop_stress
    sleep 0.5
    "$bench" firstclick "$work/take.raw" "$work/take.times" "$presses" >"$work/latency-$1"
    # Each process's first start takes the output made ready after the first frame; the second
    # the one made ready by the stop before it.
    cold=$(awk 'NR % 2 == 1' "$work/latency-$1" | grep -v none | summary)
    warm=$(awk 'NR % 2 == 0' "$work/latency-$1" | grep -v none | summary)
    read -r m lo hi n <<<"$cold"
    starts_rows+=("| Metrilo, first start of the process | $(label "$1") | $before / $after | $n | $m | $lo | $hi |")
    read -r m lo hi n <<<"$warm"
    starts_rows+=("| Metrilo, start after a stop | $(label "$1") | $before / $after | $n | $m | $lo | $hi |")
    say "Metrilo starts $1: cold $cold, warm $warm; missing: $(grep -c none "$work/latency-$1" || true)"
}

gtick_starts() { # load name
    local presses="$work/gtick-presses-$1" home="$work/gtick" before after
    command -v gtick >/dev/null && command -v xvfb-run >/dev/null && command -v xdotool >/dev/null \
        || { starts_rows+=("| gtick | $(label "$1") | | not installed (scripts/deps.sh gtick) | | | |"); return; }
    mkdir -p "$home"
    printf 'SampleFilename = <default>\nSoundDevice = <pulseaudio>\nMinBPM = 30\n%s\n' \
        'MaxBPM = 1000' >"$home/.gtickrc"
    printf 'Speed = 120\nVolume = 100\nMeter = 1\nAccents = 1\nVisualTick = 0\n' >>"$home/.gtickrc"
    start_stress "$1"
    before=$(load)
    HOME="$home" xvfb-run -a dbus-run-session -- bash -c '
        gtick >/dev/null 2>&1 & pid=$!
        window=$(xdotool search --sync --onlyvisible --class gtick | tail -n 1)
        sleep 1
        xdotool windowfocus --sync "$window"
        for _ in $(seq 10); do
            echo "press $("$1" now)"
            xdotool key ctrl+s
            sleep 1.2
            xdotool key ctrl+s
            sleep 0.8
        done
        kill $pid' _ "$bench" >"$presses"
    after=$(load)
    stop_stress
    sleep 0.5
    read -r m lo hi n < <("$bench" firstclick "$work/take.raw" "$work/take.times" "$presses" \
        | grep -v none | summary)
    starts_rows+=("| gtick 0.5.5, key press to click | $(label "$1") | $before / $after | $n | $m | $lo | $hi |")
    say "gtick starts $1: $m ms median of $n"
}

run_rows=()
metrilo_run() { # load name
    local from before after count analysis
    start_stress "$1"
    from=$(stat -c %s "$work/take.raw")
    count=$(underruns)
    before=$(load)
    QT_QPA_PLATFORM=offscreen "${unprivileged[@]}" "$bench" play 120 "$seconds" idle "$module" \
        >/dev/null
    after=$(load)
    stop_stress
    sleep 0.5
    count=$(($(underruns) - count))
    tail -c +"$((from + 1))" "$work/take.raw" >"$work/run.raw"
    # onsets p50 p99 max drift dropped doubled
    read -r onsets p50 p99 max _ dropped doubled < <("$bench" analyze "$work/run.raw" 500)
    run_rows+=("| $(label "$1") | $before / $after | $onsets | $count | $dropped | $doubled | $p50 | $max |")
    say "run $1: $onsets clicks, $count underruns, $dropped dropped, jitter max $max ms"
}

klick_row=""
klick_export() {
    command -v klick >/dev/null || { klick_row="klick is not installed (scripts/deps.sh klick)"; return; }
    klick -W "$work/klick.wav" -r $rate 30 4/4 120 >/dev/null 2>&1 || true
    if [ ! -s "$work/klick.wav" ]; then
        klick_row="klick -W wrote no file here"
        return
    fi
    sox "$work/klick.wav" -t raw -e signed -b 16 -c 1 "$work/klick.raw"
    read -r onsets p50 _ max _ dropped _ < <("$bench" analyze "$work/klick.raw" 500)
    klick_row="klick 0.12.2's export (klick -W, 30 measures of 4/4 at 120 BPM): $onsets clicks, jitter median $p50 ms, max $max ms, $dropped dropped."
    say "$klick_row"
}

wanted() { [[ " $parts " == *" $1 "* ]]; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for name in "${loads[@]}"; do
    if wanted starts; then metrilo_starts "$name"; fi
done
for name in "${loads[@]}"; do
    if wanted gtick; then gtick_starts "$name"; fi
done
for name in "${loads[@]}"; do
    if wanted runs; then for _ in $(seq "$takes"); do metrilo_run "$name"; done; fi
done
if wanted klick; then klick_export; fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

section="$work/section.md"
{
    echo "## First click and underruns"
    echo
    echo "Written by scripts/bench_sound_start.sh on $(date -u '+%Y-%m-%d %H:%M UTC'); load average"
    echo "$load_before before, $load_after after. The 2 cores are shared with other work (builds"
    echo "and tests running in parallel), so the load average beside each row is the machine's"
    echo "whole load; the load column names the stress-ng added on top. Metrilo runs at niceness"
    echo "$(nice) without real-time scheduling"
    echo "${unprivileged[*]:+(${unprivileged[*]})}; the private PulseAudio server asks for it, as a"
    echo "desktop's does."
    echo
    echo "First click: from the key press (the steady clock just before the key event; for gtick"
    echo "just before xdotool is run) to the first frame of the first click in the recording of"
    echo "the null sink, in ms. The recording's frames are put on the same clock by the arrival of"
    echo "its 2 ms pieces, so each figure is good to about 2 ms."
    echo
    echo "| player | load | load average before / after | starts | median | min | max |"
    echo "|---|---|---|---:|---:|---:|---:|"
    printf '%s\n' "${starts_rows[@]}"
    echo
    echo "Underruns: takes of $seconds s at 120 BPM through the audio module, one row each;"
    echo "underruns as the server logs them for the stream, clicks dropped or doubled in the"
    echo "recording, jitter in ms against the 500 ms period."
    echo
    echo "| load | load average before / after | clicks | underruns | dropped | doubled | jitter p50 | max |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${run_rows[@]}"
    echo
    echo "$klick_row It plays through JACK only; without a sound card, its playback cannot reach"
    echo "the null sink here, so its first click and underruns are not measured."
} >"$section"

replace_section "$output" "$marker" "## First click and underruns" "$section"
say "done: $output"
