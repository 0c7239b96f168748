#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What you hear: the metronome recorded at the listener's end, side by side with a peer and
# the limit. For each sound server (a private PulseAudio, then a private PipeWire with its pulse
# layer and WirePlumber), one null sink carries in turn
#   - Metrilo: the window's metronome through the audio module (bench/bench_ui_metronomesound),
#     its UI thread idle or busy (5 ms blocked every 20 ms);
#   - gtick, a Debian peer, started and stopped through its window under Xvfb;
#   - a click track made with sox and played with paplay: the limit;
# at 120, 130 and 600 BPM, each take recorded from the sink's monitor with parec. The figures
# replace the section "What you hear" below the marker line of docs/performance.md.
# Usage: scripts/bench_sound.sh [build directory, default build-bench] [seconds per take, 10]
set -euo pipefail
. "$(dirname "$0")/report_section.sh"
cd "$(dirname "$0")/.."

build="${1:-build-bench}"
seconds="${2:-10}"
output=docs/performance.md
marker='<!-- sections below are written by other scripts and kept by perf_report.sh -->'
rate=48000
sink=metrilo_bench

for tool in pulseaudio parec paplay pactl sox gtick xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/deps.sh)" >&2; exit 1; }
done
bench="$build/bench/bench_ui_metronomesound"
if [ ! -x "$bench" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_BENCH=ON
    cmake --build "$build" --target bench_ui_metronomesound metrilo_audio
fi
module="$(cd "$build/app" && pwd)/libmetrilo_audio.so"

work="$(mktemp -d)"
pids=()
stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
}
cleanup() {
    stop_servers
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
say() { echo "bench_sound: $*" >&2; }

# A server of our own: runtime folder, socket and settings in the temporary folder. Like a
# desktop's server it asks for real-time scheduling (PipeWire does so by itself): this script
# runs under nice, and a starved server would measure the machine, not the players.
server_env() {
    export HOME="$1" XDG_RUNTIME_DIR="$1" XDG_CONFIG_HOME="$1/config" XDG_STATE_HOME="$1/state"
    export PULSE_RUNTIME_PATH="$1/rt"
    unset DBUS_SESSION_BUS_ADDRESS
}

start_pulseaudio() {
    local dir="$work/pulseaudio"
    mkdir -p -m 700 "$dir"
    (
        server_env "$dir"
        exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
            --disable-shm=yes --high-priority=yes --realtime=yes --log-target=stderr \
            --log-level=error \
            --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
            --load="module-null-sink sink_name=$sink rate=$rate channels=1"
    ) &
    pids+=($!)
    export PULSE_SERVER="unix:$dir/native"
    wait_for_socket "$dir/native"
}

# PipeWire needs a session bus for WirePlumber: a private one, ended with the servers.
start_pipewire() {
    local dir="$work/pipewire"
    mkdir -p -m 700 "$dir"
    command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null \
        && command -v dbus-run-session >/dev/null || return 1
    # The inner shell ends its three servers when it is told to end; the bus goes with it.
    (
        server_env "$dir"
        unset PULSE_RUNTIME_PATH # pipewire-pulse would put its socket there
        exec dbus-run-session -- bash -c 'echo $$ >"$1/shell.pid"
            trap "kill \$(jobs -p); exit" TERM
            pipewire & sleep 0.5; wireplumber & pipewire-pulse & wait' _ "$dir" >"$dir/log" 2>&1
    ) &
    for _ in $(seq 50); do [ -s "$dir/shell.pid" ] && break; sleep 0.1; done
    pids+=("$(cat "$dir/shell.pid")")
    export PULSE_SERVER="unix:$dir/pulse/native"
    wait_for_socket "$dir/pulse/native" || return 1
    pactl load-module module-null-sink "sink_name=$sink" "rate=$rate" channels=1 >/dev/null
    pactl set-default-sink "$sink"
}

wait_for_socket() {
    for _ in $(seq 100); do
        [ -S "$1" ] && pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A null sink that nobody records renders seconds ahead of time: one listener stays on it.
keep_listening() {
    parec --device="$sink.monitor" --latency-msec=10 >/dev/null &
    pids+=($!)
    sleep 2.5
}

record() {
    parec --device="$sink.monitor" --raw --format=s16le --rate=$rate --channels=1 \
        --latency-msec=10 >"$1" &
    recorder=$!
    sleep 0.3
}

stop_recording() {
    sleep 0.5
    kill "$recorder"
    wait "$recorder" 2>/dev/null || true
}

# sox: one click padded to a whole period of frames, repeated.
click_track() { # bpm -> prints the file; its period is round(60 / bpm x rate) frames
    local bpm=$1 frames
    frames=$(awk -v b="$bpm" -v r=$rate 'BEGIN { printf "%d", 60 / b * r + 0.5 }')
    local file="$work/track-$bpm.wav"
    if [ ! -f "$file" ]; then
        sox -n -r $rate -c 1 -b 16 "$work/click.wav" synth 288s sine 2200 fade 0 288s 48s
        sox "$work/click.wav" "$work/beat-$bpm.wav" pad 0 $((frames - 288))s
        sox "$work/beat-$bpm.wav" "$file" repeat $((seconds * bpm / 60))
    fi
    echo "$file $frames"
}

play_gtick() { # bpm
    local home="$work/gtick"
    mkdir -p "$home"
    printf 'SampleFilename = <default>\nSoundDevice = <pulseaudio>\nMinBPM = 30\n%s\n' \
        'MaxBPM = 1000' >"$home/.gtickrc"
    printf 'Speed = %s\nVolume = 100\nMeter = 1\nAccents = 1\nVisualTick = 0\n' "$1" \
        >>"$home/.gtickrc"
    # Its own session bus, so that no bus is started for the display and left behind.
    HOME="$home" xvfb-run -a dbus-run-session -- bash -c '
        gtick >/dev/null 2>&1 & pid=$!
        window=$(xdotool search --sync --onlyvisible --class gtick | tail -n 1)
        sleep 1
        xdotool windowfocus --sync "$window" key ctrl+s
        sleep "$1"
        xdotool key ctrl+s
        sleep 0.2
        kill $pid' _ "$seconds"
}

rows=()
spreads=()
# One table row from the analysis line "onsets p50 p99 max drift dropped doubled [spread]".
row() { # server bpm load player analysis...
    local server=$1 bpm=$2 load=$3 player=$4
    shift 4
    rows+=("| $server | $bpm | $load | $player | $1 | $2 | $3 | $4 | $5 | $6 | $7 |")
    say "$server $bpm $load $player: $*"
}

measure_server() { # server name
    local server=$1 bpm load period track frames
    for bpm in 120 130 600; do
        period=$(awk -v b="$bpm" 'BEGIN { p = 60000 / b; r = int(p + 0.5);
            if (r - p == 0.5 && r % 2) r--; print r }') # half to even, as the window
        for load in idle busy; do
            record "$work/take.raw"
            "$bench" play "$bpm" "$seconds" "$load" "$module" >"$work/lamp.txt"
            stop_recording
            # shellcheck disable=SC2046
            set -- $("$bench" analyze "$work/take.raw" "$period" "$work/lamp.txt")
            row "$server" "$bpm" "$load" Metrilo "$@"
            spreads+=("| $server | $bpm | $load | $8 |")
        done
        record "$work/take.raw"
        play_gtick "$bpm"
        stop_recording
        # shellcheck disable=SC2046
        row "$server" "$bpm" idle gtick $("$bench" analyze "$work/take.raw" \
            "$(awk -v b="$bpm" 'BEGIN { print 60000 / b }')")
        read -r track frames < <(click_track "$bpm")
        record "$work/take.raw"
        paplay "$track"
        stop_recording
        # shellcheck disable=SC2046
        row "$server" "$bpm" idle "sox + paplay" $("$bench" analyze "$work/take.raw" \
            "$(awk -v f="$frames" -v r=$rate 'BEGIN { print f * 1000 / r }')")
    done
}

export QT_QPA_PLATFORM=offscreen
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
pipewire_note=""
start_pulseaudio
keep_listening
measure_server "PulseAudio $(pulseaudio --version | awk '{ print $2 }')"
stop_servers
if start_pipewire; then
    keep_listening
    measure_server "PipeWire $(pipewire --version | awk '/libpipewire/ { print $4; exit }')"
else
    pipewire_note="PipeWire could not be started privately here: $(tail -n 3 "$work/pipewire/log" 2>/dev/null | tr '\n' ' ')"
    say "$pipewire_note"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

section="$work/section.md"
{
    echo "## What you hear"
    echo
    echo "Written by scripts/bench_sound.sh on $(date -u '+%Y-%m-%d %H:%M UTC'); load average" \
        "$load_before before, $load_after after (2 cores shared with other work)."
    echo "Each take lasts $seconds s and is recorded from the null sink's monitor (parec, 48 kHz)."
    echo "Jitter is each interval's distance from the nominal period (Metrilo: the window's whole"
    echo "milliseconds; gtick: 60000 / BPM; the sox track: its whole frames), drift the last"
    echo "onset's distance from the grid of the first, in ms. Busy means Metrilo's UI thread is"
    echo "blocked 5 ms every 20 ms; the peers have no UI thread of ours to block, so they run idle."
    echo "One frame is 0.021 ms."
    echo
    echo "| server | BPM | UI | player | onsets | jitter p50 | p99 | max | drift | dropped | doubled |"
    echo "|---|---:|---|---|---:|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
    echo
    echo "Lamp to sound: the spread (max - min, ms) of the offsets between Metrilo's lamp beats"
    echo "(steady clock) and the clicks in the recording; the constant part is unknown, as the"
    echo "recording's start is. The lamp is switched by the UI thread of a process run under"
    echo "nice on a machine at the load above, so a single late beat sets the spread; the sound,"
    echo "placed on the audio thread, is not moved by it (the table above)."
    echo
    echo "| server | BPM | UI | lamp-to-sound spread (ms) |"
    echo "|---|---:|---|---:|"
    printf '%s\n' "${spreads[@]}"
    [ -z "$pipewire_note" ] || { echo; echo "$pipewire_note"; }
} >"$section"

replace_section "$output" "$marker" "## What you hear" "$section"
say "done: $output"
