#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, checks the sources' format, builds Metrilo with its tests in build/
# and runs them all through CTest.
# Usage: ./test.sh [-DNAME=VALUE ...] [ctest arguments ...]
# Arguments that start with -D are CMake settings for the build (CI passes -DMETRILO_WERROR=ON);
# the others go to ctest, e.g. ./test.sh -R core.
set -euo pipefail
cd "$(dirname "$0")"

cmake_options=()
ctest_arguments=()
for argument in "$@"; do
    case "$argument" in
    -D*) cmake_options+=("$argument") ;;
    *) ctest_arguments+=("$argument") ;;
    esac
done

scripts/deps.sh
scripts/check_format.sh

# Warnings are errors only when asked for; the settings given come last and win.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRILO_BUILD_TESTS=ON \
    -DMETRILO_WERROR=OFF "${cmake_options[@]}"
cmake --build build --parallel "$(nproc)"
cd build
ctest --output-on-failure --parallel "$(nproc)" "${ctest_arguments[@]}"
