#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Metrilo needs to build, test and run, when any is missing, and
# the German locale that the number-text tests read and write under.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config lld
    qt6-base-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev libpulse-dev
    pulseaudio pulseaudio-utils stress-ng
    libgtest-dev libgmock-dev libbenchmark-dev
    libsndfile1-dev libaubio-dev libmpg123-dev libsqlite3-dev libxxhash-dev
    aubio-tools bpm-tools libtag1-dev
    ableton-link-dev libasio-dev iproute2
    lame sox libsox-fmt-mp3 flac opus-tools vorbis-tools
    ffmpeg # only to make M4A files for the tag tests: Debian has no other AAC encoder
    python3-gi gir1.2-glib-2.0 desktop-file-utils
    xvfb xdotool dbus-daemon at-spi2-core python3-pyatspi orca
    fonts-liberation fonts-dejavu-core fonts-wine
    clang-format locales
    "$@"
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt or dpkg run (an unattended upgrade, a second build) holds the lock for a
    # while: wait for it instead of failing at once.
    apt_get=(apt-get -o DPkg::Lock::Timeout=600)
    $sudo "${apt_get[@]}" update -qq
    $sudo "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# A German locale (decimal comma): the tests check that the process's C locale does not change
# how numbers are read and written. Listed in /etc/locale.gen so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "Generating the locale de_DE.UTF-8"
    if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null; then
        $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
        grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen \
            || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
        $sudo locale-gen
    else
        $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
fi
