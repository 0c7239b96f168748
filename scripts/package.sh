#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package build-pkg/metrilo_<version>_amd64.deb (Release, with Debian's
# hardening flags and strip) and checks it: the file list, the desktop entry
# (desktop-file-validate, not even a hint), the AppStream metainfo (appstreamcli validate
# --no-net --pedantic, nothing to say), the manual page, and lintian --pedantic -I (not a
# single tag; the package's own overrides say why each overridden tag is no fault).
# With --install-test it then installs the package with apt-get (which brings its dependencies),
# starts the installed program on a virtual X display, checks that it finds its help file and
# update library in the installed folders, starts it through its desktop entry, removes the
# package again and purges it, checking that nothing of it is left. With --chroot-test it does
# the same in a fresh minimal Debian 12 made by debootstrap (a clean machine; needs the network
# and a few minutes). Both need root (or sudo).
# Usage: scripts/package.sh [--install-test] [--chroot-test]
set -euo pipefail
cd "$(dirname "$0")/.."

install_test=0
chroot_test=0
for argument in "$@"; do
    case "$argument" in
    --install-test) install_test=1 ;;
    --chroot-test) chroot_test=1 ;;
    *)
        echo "Usage: scripts/package.sh [--install-test] [--chroot-test]" >&2
        exit 2
        ;;
    esac
done

build=build-pkg
# dpkg-shlibdeps (dpkg-dev) works out the package's dependencies; the rest check it.
scripts/deps.sh dpkg-dev desktop-file-utils appstream lintian file binutils

# Built with the flags Debian builds its packages with, all hardening on: fortified functions
# (CPPFLAGS), stack protection, and relocations read-only and bound at start (bindnow).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_TESTS=OFF \
    -DMETRILO_BUILD_BENCH=OFF -DMETRILO_WERROR=ON \
    -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_C_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j2
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/metrilo_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "Missing package: $deb" >&2; exit 1; }

# What CPack cannot be told: its ldconfig calls go (the private libraries are opened by path,
# the linker never looks for them), and the binaries are stripped as Debian's dh_strip does,
# comments and notes included. The checksums are made anew for the stripped files.
echo "== Debian's strip, no ldconfig in the maintainer scripts"
tree=$(mktemp -d)
dpkg-deb --raw-extract "$deb" "$tree"
rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
while IFS= read -r -d '' file; do
    case "$(file -b "$file")" in
    *ELF*shared\ object*) strip --remove-section=.comment --remove-section=.note \
        --strip-unneeded "$file" ;;
    *ELF*executable*) strip --remove-section=.comment --remove-section=.note "$file" ;;
    esac
done < <(find "$tree" -path "$tree/DEBIAN" -prune -o -type f -print0)
(cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z \
    | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group --build "$tree" "$deb" >/dev/null
rm -rf "$tree"

echo "== $deb"
dpkg-deb --info "$deb"
echo "== Contents"
dpkg-deb --contents "$deb"

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb --extract "$deb" "$contents"

echo "== desktop-file-validate (hints count as faults)"
report=$(desktop-file-validate "$contents/usr/share/applications/metrilo.desktop" 2>&1) || true
[ -z "$report" ] || { echo "$report" >&2; exit 1; }
echo "desktop entry: valid, nothing to say"

echo "== appstreamcli validate --no-net --pedantic"
appstreamcli validate --no-net --pedantic "$contents"/usr/share/metainfo/*.metainfo.xml \
    | tee "$contents.appstream"
if grep -qE '^[EWIP]: ' "$contents.appstream"; then
    rm -f "$contents.appstream"
    echo "appstreamcli has something to say" >&2
    exit 1
fi
rm -f "$contents.appstream"

echo "== Manual page (man --warnings)"
page="$contents/usr/share/man/man1/metrilo.1.gz"
[ -f "$page" ] || { echo "Missing /usr/share/man/man1/metrilo.1.gz" >&2; exit 1; }
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }
echo "metrilo.1.gz: renders without warnings"

echo "== Private libraries (in /usr/lib/metrilo, none in the linker's search path)"
stray=$(find "$contents/usr/lib" -maxdepth 1 -name '*.so*')
if [ -n "$stray" ]; then
    echo "Shared objects in /usr/lib: $stray" >&2
    exit 1
fi
modules=(libbrxupdt.so libmetrilo_audio.so libmetrilo_analysis.so libmetrilo_sync.so)
for library in "${modules[@]}"; do
    [ -f "$contents/usr/lib/metrilo/$library" ] \
        || { echo "Missing /usr/lib/metrilo/$library" >&2; exit 1; }
done
echo "${modules[*]} in /usr/lib/metrilo"

echo "== RPATH of the installed binaries (none expected)"
for binary in "$contents"/usr/bin/* "$contents"/usr/lib/metrilo/*.so; do
    if readelf -d "$binary" | grep -E 'RPATH|RUNPATH'; then
        echo "$binary carries a search path" >&2
        exit 1
    fi
done
echo "none"

echo "== lintian --pedantic -I"
# Not a single tag, of any level: what lintian reports and is no fault is overridden in the
# package with its reason (packaging/lintian-overrides), and shown here. Its tags come on
# stdout; stderr has only its notes about itself (as that it runs as root).
lintian_status=0
lintian_report=$(lintian --pedantic -I --show-overrides --tag-display-limit 0 "$deb" \
    2>"$contents.lintian") || lintian_status=$?
grep -v 'running with root privileges' "$contents.lintian" >&2 || true
rm -f "$contents.lintian"
# "O:" an overridden tag, "N:" the override's reason; every other line is a tag. Status 2 is
# lintian's "tags of the failing level were found", any other but 0 that it could not run.
tags=$(grep -vE '^[ON]: ' <<<"$lintian_report" || true)
if [ -n "$tags" ] || { [ "$lintian_status" -ne 0 ] && [ "$lintian_status" -ne 2 ]; }; then
    echo "$lintian_report"
    echo "lintian finds fault with the package (status $lintian_status)" >&2
    exit 1
fi
overridden=$(grep -E '^O: ' <<<"$lintian_report" || true)
[ -n "$overridden" ] && echo "$overridden"
echo "lintian: not a single tag ($(grep -c . <<<"$overridden") overridden, with the reasons in" \
    "/usr/share/lintian/overrides/metrilo)"

[ "$install_test" -eq 1 ] || [ "$chroot_test" -eq 1 ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
# dbus-run-session (dbus-daemon) gives the checks a session bus of their own.
scripts/deps.sh xvfb xauth xdotool strace dbus-daemon python3-gi gir1.2-glib-2.0
[ "$chroot_test" -eq 1 ] && scripts/deps.sh debootstrap

# On the virtual X display of xvfb-run: the installed program in the system at $1 (empty for
# this machine, else a chroot), with the home $2 of its own (a path inside that system). F1
# shows a help topic, reading the help file; the metronome loads the audio module; the menu's
# "Check for newer version" loads the update library; all must come from the installed folders.
# Then GIO loads the installed desktop entry, offers it for audio files and launches it, as a
# GNOME desktop does.
# Run inside dbus-run-session: without a session bus, a machine with dbus-x11 lets the program
# autolaunch a bus daemon that outlives it, and strace, following it, would never end.
installed_checks() {
    local root="$1" home="$2"
    cp "$XAUTHORITY" "$root$home/.Xauthority"
    local -a run=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home"
        XAUTHORITY="$home/.Xauthority" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb)
    [ -n "$root" ] && run=(chroot "$root" "${run[@]}")

    local files="$root$home/files.log"
    strace -f -qq -e trace=openat -o "$files" "${run[@]}" /usr/bin/metrilo \
        >"$root$home/out.log" 2>&1 &
    local tracer=$! window=""
    for _ in $(seq 150); do
        window=$(xdotool search --onlyvisible --name "Metrilo calculator" 2>/dev/null \
            | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        echo "The window did not appear." >&2
        cat "$root$home/out.log" >&2
        return 1
    fi
    echo "window shown"
    xdotool windowfocus --sync "$window"
    xdotool key F1
    sleep 1
    xdotool key Escape
    # Taps on Count give the display a tempo; Click then starts the metronome, which loads the
    # click's audio module, and stops it again.
    for _ in 1 2 3 4; do
        xdotool mousemove --window "$window" 32 424 click 1
        sleep 0.3
    done
    xdotool mousemove --window "$window" 231 424 click 1
    sleep 1
    xdotool click 1
    xdotool mousemove --window "$window" 140 200 click 3
    sleep 0.5
    xdotool key v
    sleep 2
    # chroot and env replace themselves by the program: strace's child is the program.
    local program
    program=$(pgrep -P "$tracer" || true)
    [ -n "$program" ] && kill "$program"
    # strace ends when the last traced process does; a child that outlives the program (a
    # helper daemon) must not hold the check up. strace running a program with -o blocks fatal
    # signals by default, so SIGTERM may leave it tracing: it is killed, and the kernel then
    # detaches the child, which runs on.
    for _ in $(seq 50); do
        kill -0 "$tracer" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$tracer" 2>/dev/null; then
        echo "a traced child outlived the program; strace is stopped"
        kill -KILL "$tracer"
    fi
    wait "$tracer" || true
    local status=0
    if grep -E '"/usr/share/metrilo/metrilo.hlp", O_RDONLY.*= [0-9]+$' "$files"; then
        echo "help file: found in /usr/share/metrilo"
    else
        echo "help file: not opened from /usr/share/metrilo" >&2
        grep -i "hlp" "$files" >&2 || true
        status=1
    fi
    if grep -E '"/usr/lib/metrilo/libbrxupdt.so", O_RDONLY.*= [0-9]+$' "$files"; then
        echo "update library: found in /usr/lib/metrilo"
    else
        echo "update library: not opened from /usr/lib/metrilo" >&2
        grep -i "brxupdt" "$files" >&2 || true
        status=1
    fi
    if grep -E '"/usr/lib/metrilo/libmetrilo_audio.so", O_RDONLY.*= [0-9]+$' "$files"; then
        echo "audio module: found in /usr/lib/metrilo"
    else
        echo "audio module: not opened from /usr/lib/metrilo" >&2
        grep -i "metrilo_audio" "$files" >&2 || true
        status=1
    fi

    # The desktop entry as GIO desktops load it (a NULL there means no menu entry and no "Open
    # with"), then launched through GIO as a desktop launches it; the program ends by itself
    # after its first painted frame.
    local launch="$root$home/launch.log"
    echo "== the installed desktop entry through GIO"
    timeout 60 strace -f -q -e trace=execve -e signal=none -o "$launch" \
        "${run[@]}" METRILO_EXIT_AFTER_FIRST_PAINT=1 /usr/bin/python3 "$home/desktop_entry_check.py" \
        metrilo.desktop --mime audio/x-wav --mime audio/flac --launch || status=1
    local pid
    pid=$(grep -E 'execve\("/usr/bin/metrilo", \["metrilo"\].* = 0$' "$launch" | head -n 1 \
        | cut -d" " -f1)
    if [ -n "$pid" ] && grep -E "^$pid +\+\+\+ exited with 0 \+\+\+" "$launch"; then
        echo "desktop entry: GIO started /usr/bin/metrilo, which painted and ended normally"
    else
        echo "desktop entry: /usr/bin/metrilo was not started or failed" >&2
        grep -E "metrilo|exited" "$launch" >&2 || true
        status=1
    fi
    return "$status"
}

# Installs, checks and removes the package in the system at $1 (empty for this machine).
install_and_check() {
    local root="$1"
    local -a in_root=()
    [ -n "$root" ] && in_root=(chroot "$root")
    echo "== apt-get install ./$(basename "$deb") ${root:+(in $root)}"
    cp "$deb" "$root/tmp/"
    $sudo env DEBIAN_FRONTEND=noninteractive "${in_root[@]}" \
        apt-get install -y -q "/tmp/$(basename "$deb")"
    rm -f "$root/tmp/$(basename "$deb")"

    local status=0
    echo "== metrilo --version"
    if [ "$("${in_root[@]}" sh -c 'command -v metrilo')" = /usr/bin/metrilo ] \
        && [ "$("${in_root[@]}" metrilo --version)" = "metrilo $version" ]; then
        "${in_root[@]}" metrilo --version
    else
        echo "metrilo is not on the PATH or prints another version" >&2
        status=1
    fi

    local home
    home=$(mktemp -d "$root/tmp/metrilo-home.XXXXXX")
    chmod 700 "$home"
    cp tests/packaging/desktop_entry_check.py "$home/"
    xvfb-run -a -s "-screen 0 800x600x24" dbus-run-session -- \
        bash -euo pipefail -c "$(declare -f installed_checks); installed_checks \"\$@\"" \
        checks "$root" "${home#"$root"}" \
        || status=1
    rm -rf "$home"

    # What the package put on the system, to check that purging leaves none of it.
    local installed
    installed=$("${in_root[@]}" dpkg-query -L metrilo)

    echo "== apt-get remove metrilo ${root:+(in $root)}"
    $sudo env DEBIAN_FRONTEND=noninteractive "${in_root[@]}" apt-get remove -y -q metrilo
    [ ! -e "$root/usr/bin/metrilo" ] && echo "removed"
    # With no configuration files and no maintainer scripts there is nothing for a purge to
    # clear: dpkg forgets the package at its removal. Were anything kept, the state is "rc".
    local state
    state=$("${in_root[@]}" dpkg-query -W -f='${db:Status-Abbrev}' metrilo 2>/dev/null || true)
    echo "state after remove: ${state:-forgotten by dpkg}"

    echo "== apt-get purge metrilo ${root:+(in $root)}"
    if [ -n "$state" ] && [ "${state:1:1}" != n ]; then
        $sudo env DEBIAN_FRONTEND=noninteractive "${in_root[@]}" apt-get purge -y -q metrilo
    else
        echo "nothing to purge"
    fi
    # dpkg forgets a purged package, or keeps it as not installed ("n" as the second letter).
    state=$("${in_root[@]}" dpkg-query -W -f='${db:Status-Abbrev}' metrilo 2>/dev/null || true)
    if [ -n "$state" ] && [ "${state:1:1}" != n ]; then
        echo "metrilo is still installed or half-installed after the purge: $state" >&2
        status=1
    fi
    local left="" path
    while IFS= read -r path; do
        [ -n "$path" ] && [ "$path" != /. ] || continue
        if [ -d "$root$path" ] && [ ! -L "$root$path" ]; then
            # Shared folders (/usr/share/applications, ...) stay; folders of our own must go.
            case "${path,,}" in *metrilo*) left+="$path"$'\n' ;; esac
        elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
            left+="$path"$'\n'
        fi
    done <<<"$installed"
    if [ -n "$left" ]; then
        echo "left behind after the purge:" >&2
        printf '%s' "$left" >&2
        status=1
    else
        echo "purged: dpkg knows no metrilo and none of its $(wc -l <<<"$installed") paths is left"
    fi
    return "$status"
}

if [ "$install_test" -eq 1 ]; then
    install_and_check ""
fi

if [ "$chroot_test" -eq 1 ]; then
    root=$(mktemp -d /tmp/metrilo-clean.XXXXXX)
    cleanup_root() {
        for mount in "$root/tmp/.X11-unix" "$root/proc"; do
            mountpoint -q "$mount" && $sudo umount "$mount"
        done
        if ! mount | grep -q " $root/"; then
            $sudo rm -rf --one-file-system "$root"
        fi
        rm -rf "$contents"
    }
    trap cleanup_root EXIT
    echo "== debootstrap --variant=minbase bookworm $root"
    $sudo debootstrap --variant=minbase bookworm "$root" \
        "${METRILO_DEBIAN_MIRROR:-http://deb.debian.org/debian}" >"$root.debootstrap.log" 2>&1 \
        || { cat "$root.debootstrap.log" >&2; exit 1; }
    rm -f "$root.debootstrap.log"
    $sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
    $sudo mount -t proc proc "$root/proc"
    $sudo mkdir -p "$root/tmp/.X11-unix"
    $sudo mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    $sudo chroot "$root" apt-get update -q
    # What a desktop has and the entry's check needs: the trigger that indexes desktop entries
    # by MIME type, and GIO for Python.
    $sudo env DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q \
        --no-install-recommends desktop-file-utils python3-gi gir1.2-glib-2.0
    echo "packages before: $($sudo chroot "$root" dpkg-query -W | wc -l)"
    install_and_check "$root"
fi
