#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Metrilo (Release, in build/) and opens its window.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")"

# The window's fonts and the desktop's platform plugin, besides the build's own packages.
scripts/deps.sh fonts-wine fonts-liberation qt6-qpa-plugins

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target metrilo
exec build/app/metrilo "$@"
