# shellcheck shell=bash
# Sourced by the start-up scripts that run the program on an X server of their own.
# start_private_display
# Starts Xvfb on the first free display from :90 (1280 x 1024 x 24, no TCP), waits for its
# socket, and sets xvfb_pid and DISPLAY (exported). The caller kills xvfb_pid when it is done.
start_private_display() {
    local number
    for number in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
    done
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    # shellcheck disable=SC2034 # read by the caller
    xvfb_pid=$!
    export DISPLAY=":$number"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$number" ] && break
        sleep 0.1
    done
}
