#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real loops that the loop analysis is tested and measured on: Debian's lmms-common
# package, fetched with `apt-get download` into a cache folder and unpacked with `dpkg -x`
# (nothing is installed, no dependency is fetched). Prints the folder that holds its
# samples/beats and samples/bassloops on stdout; exits 1 with the reason on stderr when the
# package cannot be fetched (no network, no apt lists).
#
# Usage: scripts/loop_corpus.sh
# Environment: METRILO_CORPUS_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/metrilo/corpus)
set -euo pipefail
cache="${METRILO_CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/metrilo/corpus}"
samples="$cache/lmms-common/usr/share/lmms/samples"
mkdir -p "$cache"
# Tests run side by side: one fetches, the others wait for it.
exec 9>"$cache/.lock"
flock 9
if [ -d "$samples/beats" ] && [ -d "$samples/bassloops" ]; then
    echo "$samples"
    exit 0
fi
command -v apt-get >/dev/null && command -v dpkg >/dev/null \
    || { echo "needs apt-get and dpkg (a Debian system)" >&2; exit 1; }
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt-get download writes into the current folder; as root it warns that _apt cannot read
# there, which changes nothing.
if ! (cd "$work" && apt-get download -q lmms-common >"$work/log" 2>&1); then
    echo "cannot fetch lmms-common: $(tail -n 1 "$work/log")" >&2
    exit 1
fi
deb=$(find "$work" -maxdepth 1 -name 'lmms-common_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "apt-get download left no lmms-common package" >&2; exit 1; }
dpkg -x "$deb" "$work/unpacked"
rm -rf "$cache/lmms-common"
mv "$work/unpacked" "$cache/lmms-common"
echo "$samples"
