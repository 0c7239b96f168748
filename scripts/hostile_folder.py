#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds a folder of hostile audio files for a sanitizer run of `metrilo --analyze`.

Usage: scripts/hostile_folder.py OUT [CORPUS_DIR...]

Seeds: a 4 s click loop at 44.1 kHz written by sox as WAV, AIFF, AIFC, FLAC, Ogg Vorbis, W64 and
MP3 (untagged), and by lame as MP3 (CBR and VBR with the Info tag, VBR without), plus every file
of the CORPUS_DIRs (the fuzz corpora). Each seed is copied whole, cut at a dozen places, and
damaged: bytes overwritten with noise at the header, the middle and the end, a header followed
by noise, and the sizes in its first 64 bytes set to 0 and to all ones. Every file gets an
audio extension so that the folder walk takes it; the noise is the same on every run.
"""
import os
import random
import shutil
import subprocess
import sys


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def seeds(work):
    wav = os.path.join(work, "loop.wav")
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.05", "sine", "1000",
        "fade", "0", "0.05", "0.04", "pad", "0", "0.45", "repeat", "7")
    made = {"loop.wav": wav}
    for extension in ("aiff", "aifc", "flac", "ogg", "w64", "mp3"):
        out = os.path.join(work, "sox." + extension)
        try:
            run("sox", wav, out)
            made["sox." + extension] = out
        except (subprocess.CalledProcessError, FileNotFoundError):
            pass
    for name, options in (("lamecbr.mp3", []), ("lamevbr.mp3", ["-V", "2"]),
                          ("lamevbrnotag.mp3", ["-t", "-V", "2"])):
        out = os.path.join(work, name)
        try:
            run("lame", "--quiet", *options, wav, out)
            made[name] = out
        except (subprocess.CalledProcessError, FileNotFoundError):
            pass
    return made


def variants(data, rng):
    size = len(data)
    yield "whole", data
    for cut in sorted({0, 1, 4, 12, 44, 200, 417, 1000, size // 4, size // 2, 3 * size // 4,
                       size - 1}):
        if 0 <= cut < size:
            yield "cut%d" % cut, data[:cut]
    for place, at in (("head", 8), ("middle", size // 2), ("end", max(size - 64, 0))):
        damaged = bytearray(data)
        for i in range(at, min(at + 48, size)):
            damaged[i] = rng.randrange(256)
        yield "noise" + place, bytes(damaged)
    yield "headernoise", data[:4] + bytes(rng.randrange(256) for _ in range(20000))
    for name, value in (("zero", 0), ("ones", 0xFF)):
        damaged = bytearray(data)
        for i in range(4, min(64, size) - 3, 4):
            if i % 8 == 4:
                damaged[i:i + 4] = bytes([value]) * 4
        yield "sizes" + name, bytes(damaged)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    work = os.path.join(out, ".seeds")
    os.makedirs(work, exist_ok=True)
    sources = seeds(work)
    # Corpus files only whole: they already are the fuzzer's damaged inputs.
    whole_only = set()
    for corpus in sys.argv[2:]:
        label = os.path.basename(os.path.normpath(corpus))
        for name in sorted(os.listdir(corpus)):
            path = os.path.join(corpus, name)
            if os.path.isfile(path):
                sources["%s-%s.wav" % (label, name[:12])] = path
                whole_only.add("%s-%s.wav" % (label, name[:12]))
    rng = random.Random(20261216)
    count = 0
    for name, path in sorted(sources.items()):
        with open(path, "rb") as f:
            data = f.read()
        stem, extension = os.path.splitext(name)
        kinds = [("whole", data)] if name in whole_only else variants(data, rng)
        for kind, content in kinds:
            with open(os.path.join(out, "%s-%s%s" % (stem, kind, extension)), "wb") as f:
                f.write(content)
            count += 1
    shutil.rmtree(work)
    print("%d files in %s" % (count, out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
