#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stated tempo on the lmms-common loops: how often the answer is in the octave of the
# maker's label (from the file names of the later release: "jungle01 - 168 BPM"), without a
# stated tempo and with it (the label in the file's name, the same tempo as a WAV's acid
# chunk, the label in an MP3's TBPM), and what reading and writing the tags cost per file.
# Prints a Markdown table with the machine's load beside it.
#
# Usage: scripts/bench_tags.sh [build-folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
program="$build/app/metrilo"
samples=$(scripts/loop_corpus.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=5

# The maker's labels.
labels="beats/909beat01 122
beats/break01 168
beats/break02 141
beats/break03 168
beats/electro_beat01 120
beats/electro_beat02 119
beats/house_loop01 142
beats/jungle01 168
beats/rave_hihat01 180
beats/rave_hihat02 180
beats/rave_kick01 180
beats/rave_kick02 180
beats/rave_snare01 180
bassloops/briff01 140
bassloops/rave_bass01 180
bassloops/rave_bass02 180
bassloops/tb303_01 123
bassloops/techno_bass01 140
bassloops/techno_bass02 140
bassloops/techno_synth01 140
bassloops/techno_synth02 140
bassloops/techno_synth03 130
bassloops/techno_synth04 140"

mkdir -p "$work/plain" "$work/named" "$work/acid" "$work/id3" "$work/write"
while read -r name bpm; do
    stem=$(basename "$name")
    cp "$samples/$name.ogg" "$work/plain/$stem.ogg"
    cp "$samples/$name.ogg" "$work/named/$stem - $bpm BPM.ogg"
    sox "$samples/$name.ogg" "$work/acid/$stem.wav"
    sox "$samples/$name.ogg" "$work/write/$stem.wav"
    lame --quiet --tt "$stem" --tv "TBPM=$bpm" "$work/acid/$stem.wav" "$work/id3/$stem.mp3"
    echo "$stem $bpm" >>"$work/labels"
done <<<"$labels"
# The label as an acid chunk, written by Metrilo itself through a stated-tempo run: the WAV
# copies are named with it first, written, and renamed back.
for wav in "$work/acid"/*.wav; do
    stem=$(basename "$wav" .wav)
    bpm=$(awk -v s="$stem" '$1 == s { print $2 }' "$work/labels")
    mv "$wav" "$work/acid/$stem - $bpm BPM.wav"
    "$program" --analyze --prefer-tags --write-tags "$work/acid/$stem - $bpm BPM.wav" >/dev/null
    mv "$work/acid/$stem - $bpm BPM.wav" "$wav"
done

# In the label's octave: the answer within 3 % of the label.
agree() {
    python3 - "$work/labels" "$1" <<'PY'
import json, sys
labels = dict(line.split() for line in open(sys.argv[1]))
right = total = 0
for line in open(sys.argv[2]):
    r = json.loads(line)
    stem = r["file"].rsplit("/", 1)[1].split(" - ")[0].rsplit(".", 1)[0]
    total += 1
    right += abs(r["bpm"] / float(labels[stem]) - 1) <= 0.03
print(f"{right} of {total}")
PY
}

# Median wall time of a whole run over a folder, in ms per file.
per_file() {
    local folder=$1
    shift
    local n
    n=$(find "$folder" -type f | wc -l)
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$program" --analyze "$@" "$folder" >/dev/null
        end=$(date +%s%N)
        echo $(((end - start) / 1000 / n))
    done | sort -n | awk -v r="$runs" 'NR == int((r + 1) / 2) { printf "%.1f", $1 / 1000 }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$program" --analyze --json "$work/plain" >"$work/plain.json"
"$program" --analyze --json "$work/named" >"$work/named.json"
"$program" --analyze --json "$work/acid" >"$work/acid.json"
"$program" --analyze --json "$work/id3" >"$work/id3.json"
"$program" --analyze --json --prefer-tags "$work/named" >"$work/prefer.json"
t_plain=$(per_file "$work/plain")
t_named=$(per_file "$work/named")
t_acid=$(per_file "$work/acid")
t_id3=$(per_file "$work/id3")
t_write=$(per_file "$work/write" --write-tags)
t_dry=$(per_file "$work/write" --write-tags --dry-run)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "| files (23 lmms-common loops) | answer in the label's octave | ms per file (median of $runs runs) |"
echo "|---|---:|---:|"
echo "| Ogg, no stated tempo | $(agree "$work/plain.json") | $t_plain |"
echo "| Ogg, the label in the file's name | $(agree "$work/named.json") | $t_named |"
echo "| WAV, the label in an acid chunk | $(agree "$work/acid.json") | $t_acid |"
echo "| MP3 (lame), the label in TBPM | $(agree "$work/id3.json") | $t_id3 |"
echo "| Ogg, the label in the name, --prefer-tags | $(agree "$work/prefer.json") | - |"
echo "| WAV, --write-tags (analysis and write) | - | $t_write |"
echo "| WAV, --write-tags --dry-run | - | $t_dry |"
echo
echo "Load average (1, 5, 15 min): before $load_before, after $load_after; $(nproc) CPUs."
