# Sourced by the benchmark scripts that write a section of a report.
# replace_section REPORT MARKER HEADING SECTION_FILE
# Puts SECTION_FILE below MARKER in REPORT (adding MARKER at the end if it is missing),
# in place of the earlier section that starts with the line HEADING; everything else stays.
replace_section() {
    local output=$1 marker=$2 heading=$3 section=$4 merged
    merged=$(mktemp)
    if ! grep -qF "$marker" "$output"; then
        printf '\n%s\n' "$marker" >>"$output"
    fi
    awk -v marker="$marker" -v section="$section" -v heading="$heading" '
        BEGIN { below = 0; skip = 0 }
        $0 == marker { print; below = 1; next }
        below && /^## / { skip = ($0 == heading) }
        !skip { print }
        END { print ""; while ((getline line < section) > 0) print line }
    ' "$output" >"$merged"
    # No doubled blank line where the old section was cut out.
    cat -s "$merged" >"$output"
    rm -f "$merged"
}
