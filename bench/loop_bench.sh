#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The loop analysis side by side in one run with `aubio tempo` (aubio-tools) and `bpm`
# (bpm-tools) on the same generated loops, and its own speed and memory goals. Prints a
# Markdown section for docs/performance.md on stdout (progress on stderr).
#
# Usage: bench/loop_bench.sh [build-folder]   (default build-bench, configured with
#   -DMETRILO_BUILD_BENCH=ON; needs bench_analysis_loop and metrilo built there)
# Environment: COUNT (loops in the side-by-side set, default 40), HOUR (seconds of the long
#   file, default 3600), CORPUS_ONLY=1 (only the real loops of lmms-common, fetched by
#   scripts/loop_corpus.sh; their truth is the table in tests/analysis/realloops_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
count="${COUNT:-40}"
hour="${HOUR:-3600}"
bench="$build/bench/bench_analysis_loop"
metrilo="$build/app/metrilo"
tools=("$metrilo")
[ "${CORPUS_ONLY:-0}" = 1 ] || tools+=("$bench")
for tool in "${tools[@]}"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 2; }
done
command -v aubio >/dev/null && command -v bpm >/dev/null && command -v sox >/dev/null \
    || { echo "needs aubio-tools, bpm-tools and sox" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The real loops: each tool's tempo against the truth (quarter BPM, measures; 0 = not whole),
# as shipped, padded with silence by sox (a lead-in, a tail, both), and as MP3 written by lame
# (with its Info tag) and by sox (without one).
corpusReport() {
    local samples
    samples=$(scripts/loop_corpus.sh) || { echo "real loops skipped: no corpus" >&2; return; }
    local truth="$work/truth.tsv"
    # name, BPM, measures, and the measures with a tail of silence where they differ.
    sed -n 's/^    { "\([a-z]*\/[a-z0-9_]*\.ogg\)", \([0-9.]*\), \([0-9]*\)\(, [0-9]*\)\{0,1\} },$/\1\t\2\t\3\t\4/p' \
        tests/analysis/realloops_test.cpp | sed 's/\t, /\t/' >"$truth"
    local sets=(shipped padded lame-mp3 sox-mp3)
    local set
    for set in "${sets[@]}"; do : >"$work/$set.tsv"; done
    mkdir -p "$work/variants"
    local soxMp3=0
    sox -h 2>/dev/null | grep -q 'AUDIO FILE FORMATS:.* mp3' && soxMp3=1
    while IFS=$'\t' read -r name bpm measures withTail; do
        local file="$samples/$name" base
        base="$work/variants/$(basename "$name" .ogg)"
        printf '%s\t%s\t%s\n' "$file" "$bpm" "$measures" >>"$work/shipped.tsv"
        for pad in "0.5 0" "0 1.5" "0.3 1"; do
            # shellcheck disable=SC2086 # the two numbers of the padding
            sox "$file" "$base-pad${pad// /-}.wav" pad $pad
            # A tail completes the last measure of a loop cut a little short of it.
            local padMeasures="$measures"
            [ "$pad" != "0.5 0" ] && [ -n "$withTail" ] && padMeasures="$withTail"
            printf '%s\t%s\t%s\n' "$base-pad${pad// /-}.wav" "$bpm" "$padMeasures" \
                >>"$work/padded.tsv"
        done
        if command -v lame >/dev/null; then
            sox "$file" "$base.wav"
            lame --quiet "$base.wav" "$base-lame.mp3"
            printf '%s\t%s\t%s\n' "$base-lame.mp3" "$bpm" "$measures" >>"$work/lame-mp3.tsv"
        fi
        if [ "$soxMp3" = 1 ]; then
            sox "$file" "$base-sox.mp3"
            printf '%s\t%s\t%s\n' "$base-sox.mp3" "$bpm" "$measures" >>"$work/sox-mp3.tsv"
        fi
    done <"$truth"
    local rows=""
    for set in "${sets[@]}"; do
        [ -s "$work/$set.tsv" ] || { echo "$set skipped: its encoder is missing" >&2; continue; }
        local n=0
        declare -A exact near octave refused time
        for tool in metrilo aubio bpm; do exact[$tool]=0; near[$tool]=0; octave[$tool]=0
            refused[$tool]=0; time[$tool]=0; done
        while IFS=$'\t' read -r file bpm measures; do
            n=$((n + 1))
            local t0 t1 t2 t3 ours aubioOut bpmOut
            t0=$(now)
            ours=$(taskset -c 0 "$metrilo" --analyze --no-cache --json "$file" 2>/dev/null || true)
            t1=$(now)
            aubioOut=$(taskset -c 0 aubio tempo -i "$file" 2>/dev/null | tail -n 1 | awk '{ print $1 }')
            t2=$(now)
            bpmOut=$(taskset -c 0 sox "$file" -t raw -r 44100 -e float -b 32 -c 1 - 2>/dev/null \
                | taskset -c 0 bpm -m 70 -x 180 2>/dev/null || echo 0)
            t3=$(now)
            time[metrilo]=$(awk -v s="${time[metrilo]}" -v a="$t0" -v b="$t1" 'BEGIN { print s + b - a }')
            time[aubio]=$(awk -v s="${time[aubio]}" -v a="$t1" -v b="$t2" 'BEGIN { print s + b - a }')
            time[bpm]=$(awk -v s="${time[bpm]}" -v a="$t2" -v b="$t3" 'BEGIN { print s + b - a }')
            local ourBpm ourMeasures
            # The answer's own keys come first; the alternatives repeat them later in the line.
            ourBpm=$(grep -o '"bpm":[0-9.]*' <<<"$ours" | head -n 1 | cut -d: -f2)
            ourMeasures=$(grep -o '"measures":[0-9]*' <<<"$ours" | head -n 1 | cut -d: -f2)
            for tool in metrilo aubio bpm; do
                local raw
                case $tool in
                metrilo) raw="${ourBpm:-0}" ;;
                aubio) raw="${aubioOut:-0}" ;;
                bpm) raw="${bpmOut:-0}" ;;
                esac
                # aubio says "unknown" when it finds no tempo.
                if ! [[ "$raw" =~ ^[0-9]+(\.[0-9]+)?$ ]] \
                    || [ "$(awk -v x="$raw" 'BEGIN { print (x + 0 > 0) }')" != 1 ]; then
                    refused[$tool]=$((refused[$tool] + 1)); continue
                fi
                if [ "$(awk -v a="$raw" -v b="$bpm" 'BEGIN { print (a - b <= b * 0.003 && b - a <= b * 0.003) }')" = 1 ] \
                    && { [ $tool != metrilo ] || [ "$ourMeasures" = "$measures" ]; }; then
                    exact[$tool]=$((exact[$tool] + 1))
                fi
                if [ "$(relative "$raw" "$bpm")" = 1 ]; then
                    near[$tool]=$((near[$tool] + 1))
                elif [ "$(awk -v a="$raw" -v b="$bpm" 'BEGIN { for (f = 0.5; f <= 2; f *= 2)
                    if (f != 1 && a - b * f <= b * f / 100 && b * f - a <= b * f / 100) { print 1; exit }
                    print 0 }')" = 1 ]; then
                    octave[$tool]=$((octave[$tool] + 1))
                fi
            done
            printf '%s %s truth %s x%s ours %s x%s aubio %s bpm %s\n' "$set" "${file##*/}" \
                "$bpm" "$measures" "${ourBpm:-none}" "${ourMeasures:-?}" "${aubioOut:-none}" \
                "${bpmOut:-none}" >&2
        done <"$work/$set.tsv"
        for tool in metrilo aubio bpm; do
            local shown
            case $tool in
            metrilo) shown="metrilo --analyze" ;;
            aubio) shown="aubio tempo" ;;
            bpm) shown="sox + bpm" ;;
            esac
            rows+="| $set | $shown | ${exact[$tool]} of $n | ${near[$tool]} of $n | ${octave[$tool]} | ${refused[$tool]} | $(awk -v s="${time[$tool]}" -v n="$n" 'BEGIN { printf "%.1f", s * 1000 / n }') ms |"$'\n'
        done
        unset exact near octave refused time
    done
    local loadNow
    loadNow=$(uptime | sed 's/.*load average: //')
    cat <<CORPUS
## Loop analysis on real loops

Run by \`bench/loop_bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), load average $loadNow.
The loops of Debian's lmms-common (samples/beats and samples/bassloops): as shipped; padded by
sox with 0.5 s before, 1.5 s after, and 0.3 s before and 1 s after (three files each); written
as MP3 by lame (with its Info tag, except for the seven 22.05 kHz mono rave loops: at the
32 kbit/s that lame picks for them its first frame is too small for the tag) and by sox
(without one). Each file is analysed by all three
tools one after the other on core 0, as a user runs them (one process per file). Right: within
0.3 % of the truth in tests/analysis/realloops_test.cpp (for ours also the measure count, or
none where the loop holds no whole measures); octave: within 1 % of twice or half the truth;
refused: no tempo at all.

| set | tool | right (0.3 %) | within 1 % | octave off | refused | time per file |
|---|---|---|---|---|---|---|
$rows
CORPUS
}
# A tracker's tempo folded into the preferred range 70..180 by octaves.
fold() { awk -v x="$1" 'BEGIN { if (x <= 0) { print 0; exit } while (x < 70) x *= 2;
    while (x > 180) x /= 2; printf "%.3f\n", x }'; }
within() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { print ((a - b <= d && b - a <= d) ? 1 : 0) }'; }
relative() { awk -v a="$1" -v b="$2" 'BEGIN { print ((a - b <= b / 100 && b - a <= b / 100) ? 1 : 0) }'; }
now() { date +%s.%N; }

corpusReport
[ "${CORPUS_ONLY:-0}" = 1 ] && exit 0

mkdir -p "$work/set"
echo "generating $count loops" >&2
"$bench" make "$work/set" "$count"
manifest="$work/set/manifest.tsv"


declare -A right close seconds
for tool in metrilo aubio bpm; do right[$tool]=0; close[$tool]=0; seconds[$tool]=0; done

echo "side by side on one core" >&2
while IFS=$'\t' read -r file truth measures signature; do
    # Ours: the command line as a user runs it, one process per file.
    t0=$(now)
    ours=$(taskset -c 0 "$metrilo" --analyze --no-cache --json --signature "$signature" "$file" || true)
    t1=$(now)
    ourBpm=$(sed -n 's/.*"bpm":\([0-9.]*\).*/\1/p' <<<"$ours")
    ourMeasures=$(sed -n 's/.*"measures":\([0-9]*\).*/\1/p' <<<"$ours")
    # aubio's tracker: its last line is the tempo.
    aubioOut=$(taskset -c 0 aubio tempo -i "$file" 2>/dev/null | tail -n 1 | awk '{ print $1 }')
    t2=$(now)
    # bpm-tools reads raw 32-bit float mono at 44.1 kHz; sox decodes for it.
    bpmOut=$(taskset -c 0 sox "$file" -t raw -r 44100 -e float -b 32 -c 1 - 2>/dev/null \
        | taskset -c 0 bpm -m 70 -x 180 || echo 0)
    t3=$(now)
    seconds[metrilo]=$(awk -v s="${seconds[metrilo]}" -v a="$t0" -v b="$t1" 'BEGIN { print s + b - a }')
    seconds[aubio]=$(awk -v s="${seconds[aubio]}" -v a="$t1" -v b="$t2" 'BEGIN { print s + b - a }')
    seconds[bpm]=$(awk -v s="${seconds[bpm]}" -v a="$t2" -v b="$t3" 'BEGIN { print s + b - a }')
    if [ -n "$ourBpm" ] && [ "$ourMeasures" = "$measures" ] \
        && [ "$(within "$ourBpm" "$truth" 0.01)" = 1 ]; then
        right[metrilo]=$((right[metrilo] + 1))
    fi
    [ -n "$ourBpm" ] && [ "$(relative "$ourBpm" "$truth")" = 1 ] && close[metrilo]=$((close[metrilo] + 1))
    for tool in aubio bpm; do
        if [ $tool = aubio ]; then raw="${aubioOut:-0}"; else raw="${bpmOut:-0}"; fi
        folded=$(fold "$raw")
        [ "$(within "$folded" "$truth" 0.01)" = 1 ] && right[$tool]=$((right[$tool] + 1))
        [ "$(relative "$folded" "$truth")" = 1 ] && close[$tool]=$((close[$tool] + 1))
    done
    printf '%s truth %s ours %s x%s aubio %s bpm %s\n' "$(basename "$file")" "$truth" \
        "${ourBpm:-none}" "${ourMeasures:-?}" "${aubioOut:-none}" "${bpmOut:-none}" >&2
done <"$manifest"

perFile() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.1f", s * 1000 / n }'; }

echo "one 10 s stereo 44.1 kHz FLAC" >&2
"$bench" loop "$work/ten.flac" 96 4/4 4 44100
oneMs=$(taskset -c 0 "$bench" one "$work/ten.flac" 31)

echo "1000 loops on 1 and 2 cores" >&2
for _ in $(seq $(((1000 + count - 1) / count))); do cat "$manifest"; done | head -n 1000 \
    >"$work/thousand.tsv"
"$bench" batch 2 "$work/thousand.tsv" >/dev/null # warms the page cache
one=$(taskset -c 0 "$bench" batch 1 "$work/thousand.tsv")
two=$(taskset -c 0,1 "$bench" batch 2 "$work/thousand.tsv")
speedup=$(awk -v a="${one%% s*}" -v b="${two%% s*}" 'BEGIN { printf "%.2f", a / b }')

echo "a ${hour} s file" >&2
"$bench" long "$work/hour.flac" "$hour"
rss=$("$bench" rss "$work/hour.flac")
size=$(du -m "$work/hour.flac" | cut -f1)

load=$(uptime | sed 's/.*load average: //')
cat <<REPORT
## Loop analysis

Run by \`bench/loop_bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), load average $load
(2 cores shared with other work). $count generated loops (WAV, FLAC, AIFF, Ogg Vorbis; 4/4, 3/4,
7/8, 5/8; 70-180 BPM with decimals; 1-8 measures; some swing; 44.1 and 48 kHz), each analysed
by all three tools one after the other on core 0. The trackers' tempos are folded by octaves into
70-180 BPM before comparing; ours is the command line \`metrilo --analyze --json\` with the
loop's signature, one process per file as for the others.

| tool | right (±0.01 BPM, right measures) | within 1 % | time per file |
|---|---|---|---|
| metrilo --analyze | ${right[metrilo]} of $count | ${close[metrilo]} of $count | $(perFile "${seconds[metrilo]}") ms |
| aubio tempo | ${right[aubio]} of $count | ${close[aubio]} of $count | $(perFile "${seconds[aubio]}") ms |
| sox + bpm | ${right[bpm]} of $count | ${close[bpm]} of $count | $(perFile "${seconds[bpm]}") ms |

| goal | measured |
|---|---|
| one 10 s stereo 44.1 kHz FLAC loop, decode and analysis in process, one core (median of 31) | $oneMs (goal ≤ 30 ms) |
| 1000 loops, in process: 1 thread on core 0 / 2 threads on cores 0-1 | $one / $two: ${speedup}x wall (goal ≥ 1.8x) |
| peak RSS analysing a $hour s stereo 44.1 kHz FLAC ($size MB; its first 3 minutes analysed) | $(sed 's/.*peak RSS //' <<<"$rss") (goal ≤ 64 MB) |
REPORT
