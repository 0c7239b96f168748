#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C++ source and header is formatted as .clang-format says (clang-format
# --dry-run --Werror) and lists the files that are not, then fails. `clang-format -i <file>`
# formats one. Git's files when run in a checkout (tracked, and new ones not ignored), else
# every source below the folder outside the build folders.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' listed < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    mapfile -d '' listed < <(find . \( -name 'build' -o -name 'build-*' -o -name '.git' \) -prune \
        -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
sources=()
for file in "${listed[@]}"; do
    [ -f "$file" ] && sources+=("$file") # a file deleted but not yet committed is listed too
done
[ ${#sources[@]} -eq 0 ] && exit 0

findings=$(printf '%s\0' "${sources[@]}" | xargs -0 clang-format --dry-run --Werror 2>&1 || true)
unformatted=$(printf '%s\n' "$findings" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' \
    | sort -u)
if [ -n "$findings" ]; then
    if [ -n "$unformatted" ]; then
        echo "These files are not formatted as .clang-format says (run clang-format -i on them):"
        printf '%s\n' "$unformatted" | sed 's/^/  /'
    else
        printf '%s\n' "$findings"
    fi
    exit 1
fi
echo "Format: ${#sources[@]} sources as .clang-format says"
