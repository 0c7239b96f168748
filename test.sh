#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Metrilo with its tests in build/ and runs them all through CTest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

werror=OFF
if [ "${CI:-}" = "true" ]; then
    werror=ON
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_WERROR=$werror \
    -DMETRILO_BUILD_TESTS=ON
cmake --build build --parallel "$(nproc)"
cd build
ctest --output-on-failure --parallel "$(nproc)" "$@"
