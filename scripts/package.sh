#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package build-pkg/metrilo_<version>_amd64.deb (Release) and checks it: the
# file list, the desktop entry (desktop-file-validate), the AppStream metainfo (appstreamcli
# validate --no-net) and, when present, lintian.
# With --install-test it then installs the package with apt-get (which brings its dependencies),
# starts the installed program on a virtual X display, checks that it finds its help file and
# update library in the installed folders, starts it through its desktop entry, and removes the
# package again. That part needs root (or sudo).
# Usage: scripts/package.sh [--install-test]
set -euo pipefail
cd "$(dirname "$0")/.."

install_test=0
for argument in "$@"; do
    case "$argument" in
    --install-test) install_test=1 ;;
    *)
        echo "Usage: scripts/package.sh [--install-test]" >&2
        exit 2
        ;;
    esac
done

build=build-pkg
# dpkg-shlibdeps (dpkg-dev) works out the package's dependencies; the rest check it.
scripts/deps.sh dpkg-dev desktop-file-utils appstream lintian

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_TESTS=OFF \
    -DMETRILO_BUILD_BENCH=OFF -DMETRILO_WERROR=ON
cmake --build "$build" -j2
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/metrilo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "Missing package: $deb" >&2; exit 1; }

echo "== $deb"
dpkg-deb --info "$deb"
echo "== Contents"
dpkg-deb --contents "$deb"

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb --extract "$deb" "$contents"

echo "== desktop-file-validate"
desktop-file-validate "$contents/usr/share/applications/metrilo.desktop"
echo "desktop entry: valid"

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml

echo "== RPATH of the installed binaries (none expected)"
for binary in "$contents/usr/bin/metrilo" "$contents"/usr/lib/libbrxupdt.so; do
    if readelf -d "$binary" | grep -E 'RPATH|RUNPATH'; then
        echo "$binary carries a search path" >&2
        exit 1
    fi
done
echo "none"

echo "== lintian (advice only)"
lintian --tag-display-limit 0 "$deb" || true

[ "$install_test" -eq 1 ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
scripts/deps.sh xvfb xauth xdotool strace libgtk-3-bin

echo "== apt-get install ./$deb"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -q "./$deb"
trap '$sudo apt-get remove -y -q metrilo >/dev/null || true; rm -rf "$contents"' EXIT

echo "== metrilo --version"
[ "$(command -v metrilo)" = /usr/bin/metrilo ]
[ "$(metrilo --version)" = "metrilo $version" ]
metrilo --version

# The installed program under a virtual X display with a home of its own: F1 shows a help
# topic (reading the help file), the menu's "Check for newer version" loads the update library.
home=$(mktemp -d)
chmod 755 "$home"
export METRILO_TEST_HOME="$home"
xvfb-run -a -s "-screen 0 800x600x24" bash -euo pipefail -c '
    export HOME="$METRILO_TEST_HOME" XDG_CONFIG_HOME="$METRILO_TEST_HOME/config"
    export XDG_RUNTIME_DIR="$METRILO_TEST_HOME/run" QT_QPA_PLATFORM=xcb
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    log="$HOME/files.log"
    strace -f -qq -e trace=openat -o "$log" /usr/bin/metrilo >"$HOME/out.log" 2>&1 &
    tracer=$!
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "Metrilo calculator" 2>/dev/null \
            | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "The window did not appear." >&2; cat "$HOME/out.log" >&2; exit 1; }
    echo "window shown"
    xdotool windowfocus --sync "$window"
    xdotool key F1
    sleep 1
    xdotool key Escape
    xdotool mousemove --window "$window" 140 200 click 3
    sleep 0.5
    xdotool key v
    sleep 2
    program=$(pgrep -P "$tracer" || true)
    [ -n "$program" ] && kill "$program"
    wait "$tracer" || true
    status=0
    if grep -E "\"/usr/share/metrilo/metrilo.hlp\", O_RDONLY.*= [0-9]+$" "$log"; then
        echo "help file: found in /usr/share/metrilo"
    else
        echo "help file: not opened from /usr/share/metrilo" >&2
        grep -i "hlp" "$log" >&2 || true
        status=1
    fi
    if grep -E "\"/usr/lib/libbrxupdt.so\", O_RDONLY.*= [0-9]+$" "$log"; then
        echo "update library: found in /usr/lib"
    else
        echo "update library: not opened from /usr/lib" >&2
        grep -i "brxupdt" "$log" >&2 || true
        status=1
    fi
    exit "$status"
'

# The desktop entry: launched as a desktop would (gtk-launch), the program starts and ends by
# itself after its first painted frame.
echo "== gtk-launch metrilo"
xvfb-run -a -s "-screen 0 800x600x24" bash -euo pipefail -c '
    export HOME="$METRILO_TEST_HOME" XDG_CONFIG_HOME="$METRILO_TEST_HOME/config"
    export XDG_RUNTIME_DIR="$METRILO_TEST_HOME/run" QT_QPA_PLATFORM=xcb
    export METRILO_EXIT_AFTER_FIRST_PAINT=1
    log="$HOME/launch.log"
    timeout 60 strace -f -q -e trace=execve -e signal=none -o "$log" gtk-launch metrilo
    pid=$(grep -E "execve\(\"/usr/bin/metrilo\", \[\"metrilo\"\]" "$log" | head -n 1 \
        | cut -d" " -f1)
    [ -n "$pid" ] || { echo "gtk-launch did not start /usr/bin/metrilo" >&2; cat "$log" >&2; exit 1; }
    grep -E "execve\(\"/usr/bin/metrilo\"" "$log"
    grep -E "^$pid +\+\+\+ exited with 0 \+\+\+" "$log"
    echo "desktop entry: started /usr/bin/metrilo, which painted and ended normally"
'
rm -rf "$home"

echo "== apt-get remove metrilo"
$sudo apt-get remove -y -q metrilo
trap 'rm -rf "$contents"' EXIT
[ ! -e /usr/bin/metrilo ] && echo "removed"
