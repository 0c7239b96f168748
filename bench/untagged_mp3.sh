#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How near an untagged MP3 reads to its source: the real loops of lmms-common (fetched by
# scripts/loop_corpus.sh) and generated drum loops that end on a rest, each written as WAV,
# then as MP3 by sox and by lame into a pipe (neither writes a tag), and read by
# `metrilo --analyze --json`. Prints one line per file and program (the WAV's tempo, each MP3's,
# their difference in percent) and a summary per program: the largest difference, and how many
# files are within 0.05 %.
#
# Usage: bench/untagged_mp3.sh PROGRAM...   (each a metrilo binary, for a before/after side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
for program in "$@"; do
    [ -x "$program" ] || { echo "missing $program" >&2; exit 2; }
done
command -v sox >/dev/null && command -v lame >/dev/null || { echo "needs sox and lame" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bpmOf() {
    QT_QPA_PLATFORM=offscreen "$1" --analyze --json "$2" 2>/dev/null \
        | sed -n 's/.*"seconds":[0-9.]*,"bpm":\([0-9.]*\),"measures":\([0-9]*\),.*/\1 \2/p'
}

# The sources: the real loops as WAV, and generated four-measure loops whose last half beat is
# digital silence (sox's synth: a kick on every beat, a hat on every eighth).
sources=()
if samples=$(scripts/loop_corpus.sh 2>/dev/null); then
    for ogg in "$samples"/beats/*.ogg "$samples"/bassloops/*.ogg; do
        name=$(basename "$(dirname "$ogg")")_$(basename "$ogg" .ogg)
        sox "$ogg" "$work/$name.wav"
        sources+=("$work/$name.wav")
    done
fi
for tempoRate in 97:44100 120:44100 120:48000 133:48000 174:44100 118.5:44100; do
    bpm=${tempoRate%%:*}
    rate=${tempoRate##*:}
    beat=$(echo "60 / $bpm" | bc -l)
    name="generated_${bpm}_$rate"
    sox -n -r "$rate" -c 2 "$work/kick.wav" synth 0.12 sine 60 fade 0 0.12 0.1 vol 0.8
    sox -n -r "$rate" -c 2 "$work/hat.wav" synth 0.03 whitenoise fade 0 0.03 0.03 vol 0.2
    sox "$work/kick.wav" "$work/kickbeat.wav" pad 0 "$(echo "$beat - 0.12" | bc -l)"
    sox "$work/hat.wav" "$work/hathalf.wav" pad 0 "$(echo "$beat / 2 - 0.03" | bc -l)"
    sox "$work/hathalf.wav" "$work/hathalf.wav" "$work/hats.wav"
    sox -m "$work/kickbeat.wav" "$work/hats.wav" "$work/one.wav"
    files=()
    for _ in $(seq 16); do files+=("$work/one.wav"); done
    # The last half beat silent: the loop ends on a rest.
    sox "${files[@]}" "$work/$name.wav" trim 0 "$(echo "15.5 * $beat" | bc -l)" \
        pad 0 "$(echo "$beat / 2" | bc -l)"
    sources+=("$work/$name.wav")
done

for program in "$@"; do
    echo "== $program"
    worst=0
    within=0
    total=0
    for wav in "${sources[@]}"; do
        base=${wav%.wav}
        [ -f "$base.sox.mp3" ] || sox "$wav" "$base.sox.mp3"
        [ -f "$base.pipe.mp3" ] || lame --quiet - - <"$wav" | cat >"$base.pipe.mp3"
        read -r source measures < <(bpmOf "$program" "$wav") || true
        [ -n "${source:-}" ] || continue
        for mp3 in "$base.sox.mp3" "$base.pipe.mp3"; do
            read -r bpm count < <(bpmOf "$program" "$mp3") || true
            off=$(echo "${bpm:-0} $source" | awk '{ d = ($1 / $2 - 1) * 100; if (d < 0) d = -d; printf "%.4f", d }')
            printf '%s\t%s (%s)\t%s (%s)\t%s %%\n' "$(basename "$mp3")" "$source" "$measures" \
                "${bpm:-none}" "${count:-}" "$off"
            total=$((total + 1))
            awk -v d="$off" 'BEGIN { exit !(d <= 0.05) }' && within=$((within + 1))
            worst=$(echo "$worst $off" | awk '{ print ($2 > $1) ? $2 : $1 }')
        done
    done
    echo "summary: $within of $total within 0.05 % of the WAV's reading, largest difference $worst %"
done
