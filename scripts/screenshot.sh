#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes docs/screenshot.png: starts a virtual X display, runs Metrilo on it, waits for the
# window and captures it.
# Usage: scripts/screenshot.sh [program] [output.png] [metronome-settings|loop-alternatives]
#   program  the built Metrilo (default build/app/metrilo; built by ./run.sh)
#   metronome-settings  captures the "Metronome settings..." dialog (opened with its key, the
#            preset 7/8 (2+2+3) picked by typing its name) instead of the window
# METRILO_SCREEN sets the virtual screen (default 800x600x24, 1024x800x24 for the dialogs),
# e.g. METRILO_SCREEN=1280x1024x24 QT_SCALE_FACTOR=2 for a large screen at twice the size.
#   loop-alternatives  captures the loop's result box: the program writes a click track of 4
#            bars at 140 BPM with eighths, opens it as a loop and lists the answer and its
#            alternatives
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:-build/app/metrilo}"
output="${2:-docs/screenshot.png}"
what="${3:-window}"
screen=800x600x24
[ "$what" = metronome-settings ] && screen=1024x800x24 # the dialog is taller than 600
[ "$what" = loop-alternatives ] && screen=1024x800x24
screen="${METRILO_SCREEN:-$screen}"

scripts/deps.sh xvfb xdotool imagemagick x11-utils

if [ ! -x "$program" ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build --target metrilo
fi

xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
loopfile=""
if [ "$what" = loop-alternatives ]; then
    loopfile="$(mktemp -d)/click-140.wav"
fi
trap 'cleanup; [ -n "$loopfile" ] && rm -rf "$(dirname "$loopfile")"' EXIT
if [ -n "$loopfile" ]; then
    "$program" --click-track "$loopfile" --bpm 140 --measures 4 --subdivision eighth \
        --rate 44100 >/dev/null
fi

# A virtual display on the first free number that answers.
display=99
while :; do
    if [ ! -e "/tmp/.X11-unix/X$display" ] && [ ! -e "/tmp/.X$display-lock" ]; then
        Xvfb ":$display" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break 2
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
    display=$((display + 1))
    if [ "$display" -gt 199 ]; then
        echo "No virtual display could be started." >&2
        exit 1
    fi
done
export DISPLAY=":$display"

QT_QPA_PLATFORM=xcb "$program" ${loopfile:+"$loopfile"} >/dev/null 2>&1 &
app_pid=$!

# Prints the first visible window of this name, waiting up to TRIES tenths of a second;
# nothing when none appears.
visible_window() { # name tries
    local id=""
    for _ in $(seq "$2"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    printf '%s' "$id"
}

window=$(visible_window "Metrilo calculator" 100)
if [ -z "$window" ]; then
    echo "The window did not appear." >&2
    exit 1
fi
# No window manager runs here: give the window the focus so its title bar shows the active
# colours, and let the first frames settle.
xdotool windowfocus "$window" 2>/dev/null || true
sleep 1

if [ "$what" = metronome-settings ]; then
    xdotool key --window "$window" ctrl+shift+m
    dialog=$(visible_window "Metronome settings" 50)
    if [ -z "$dialog" ]; then
        echo "The dialog did not appear." >&2
        exit 1
    fi
    xdotool windowfocus "$dialog" 2>/dev/null || true
    # The preset 7/8 (2+2+3), typed into the list the dialog opens on; eighth subdivisions.
    xdotool key --window "$dialog" 7 slash 8 space parenleft 2 Return
    xdotool key --window "$dialog" alt+b Down alt+s
    sleep 1
    window="$dialog"
fi
if [ "$what" = loop-alternatives ]; then
    box=$(visible_window "Tempo of loop" 100)
    if [ -z "$box" ]; then
        echo "The loop's result box did not appear." >&2
        exit 1
    fi
    xdotool windowfocus "$box" 2>/dev/null || true
    # The second reading chosen, as the Down key leaves it.
    xdotool key --window "$box" Down
    sleep 1
    window="$box"
fi
eval "$(xdotool getwindowgeometry --shell "$window")"
mkdir -p "$(dirname "$output")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output"
echo "Wrote $output (${WIDTH}x${HEIGHT})"
