#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that no two parts of the sources include each other, and that no longer chain of
# includes comes back to where it started. A part is a file pair (name.h with name.cpp), so
# a.cpp including b.h while b.cpp includes a.h is a cycle, as is a header chain a.h -> b.h ->
# a.h. Lists every such pair and loop, then fails. Quoted includes only (<...> are outside the
# project); a name is looked up from the top folder first, then beside the including file.
# Git's files when run in a checkout, else every source below the folder outside the build
# folders.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' listed < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
    mapfile -d '' listed < <(find . \( -name 'build' -o -name 'build-*' -o -name '.git' \) -prune \
        -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

# One line "from-file included-file" for each quoted include that names a project file.
sources=()
for file in "${listed[@]}"; do
    [ -f "$file" ] && sources+=("${file#./}") # a file deleted but not yet committed is listed too
done
[ ${#sources[@]} -eq 0 ] && exit 0
includes=$(
    {
        printf 'file %s\n' "${sources[@]}"
        printf '%s\0' "${sources[@]}" | xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
            || true
    } | awk '
    # "a/b/../c.h" is "a/c.h"; "./" steps are dropped.
    function normal(path,    n, step, out, i, kept) {
        n = split(path, step, "/")
        kept = 0
        for (i = 1; i <= n; ++i) {
            if (step[i] == "." || step[i] == "")
                continue
            if (step[i] == ".." && kept > 0 && out[kept] != "..")
                --kept
            else
                out[++kept] = step[i]
        }
        path = ""
        for (i = 1; i <= kept; ++i)
            path = path (i > 1 ? "/" : "") out[i]
        return path
    }
    $1 == "file" && NF == 2 { known[$2] = 1; next }
    {
        colon = index($0, ":")
        from = substr($0, 1, colon - 1)
        name = substr($0, colon + 1)
        sub(/^[^"]*"/, "", name); sub(/".*/, "", name)
        folder = from; if (!sub(/\/[^\/]*$/, "", folder)) folder = "."
        if (normal(name) in known)
            print from, normal(name)
        else if (normal(folder "/" name) in known)
            print from, normal(folder "/" name)
    }'
)

# The same between parts: a file's part is its name without the extension.
part_edges=$(printf '%s\n' "$includes" | awk 'NF == 2 {
    from = $1; to = $2
    sub(/\.(cpp|h)$/, "", from); sub(/\.(cpp|h)$/, "", to)
    if (from != to) print from, to
}' | sort -u)

# Pairs that include each other, with the includes that make them.
pairs=$(printf '%s\n' "$includes" | awk '
NF == 2 {
    from = $1; to = $2
    sub(/\.(cpp|h)$/, "", from); sub(/\.(cpp|h)$/, "", to)
    if (from == to)
        next
    edge[from SUBSEP to] = edge[from SUBSEP to] ? edge[from SUBSEP to] ", " $1 " -> " $2 \
                                                : $1 " -> " $2
}
END {
    for (key in edge) {
        split(key, part, SUBSEP)
        if (part[1] < part[2] && ((part[2] SUBSEP part[1]) in edge))
            printf "  %s <-> %s: %s; %s\n", part[1], part[2], edge[key],
                edge[part[2] SUBSEP part[1]]
    }
}' | sort)

# Longer loops: tsort names the parts of each loop it has to break; a loop of two is a pair
# above.
loops=$(printf '%s\n' "$part_edges" | tsort 2>&1 >/dev/null | awk '
    function flush() { if (count > 2) printf "  %s\n", members; count = 0; members = "" }
    /input contains a loop:$/ { flush(); next }
    /^tsort: [^ ]*$/ { members = members (count++ ? " -> " : "") $2 }
    END { flush() }' || true)

if [ -n "$pairs" ] || [ -n "$loops" ]; then
    if [ -n "$pairs" ]; then
        echo "These parts include each other (a part is name.h with name.cpp):"
        printf '%s\n' "$pairs"
    fi
    if [ -n "$loops" ]; then
        echo "These chains of includes come back to where they started:"
        printf '%s\n' "$loops"
    fi
    exit 1
fi
echo "Includes: $(printf '%s\n' "$part_edges" | grep -c .) between parts of ${#sources[@]} sources, no cycle"
