#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a sample library for the batch benchmarks: COUNT short WAV files, every one distinct
# (its own tempo of 97, loudness of 16 and noise), half a second of 8 kHz 8-bit mono, so that
# each takes one 4 KB block on disk (100,000 files: about 400 MB). 1,000 files to a folder, as
# sample packs come. Nothing of it is kept in the repository.
#
# Usage: bench/make_library.py FOLDER COUNT
import os
import random
import struct
import sys

RATE = 8000
FRAMES = RATE // 2
TEMPOS = 97
GAINS = 16


def header():
    return b"RIFF" + struct.pack("<I", 36 + FRAMES) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8) + b"data" + struct.pack("<I", FRAMES)


def clicks(bpm):
    """Eighth-note clicks at bpm over a little noise, 8-bit unsigned."""
    rng = random.Random(bpm)
    period = int(RATE * 60 / bpm / 2)
    samples = bytearray(FRAMES)
    for n in range(FRAMES):
        k = n % period
        value = rng.randint(-2, 2)
        if k < 200:
            value += int(100 * (1 - k / 200) * (1 if (k * 800 // RATE) % 2 else -1))
        samples[n] = max(0, min(255, 128 + value))
    return bytes(samples)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    templates = [clicks(100 + t) for t in range(TEMPOS)]
    gains = [bytes(max(0, min(255, round(128 + (v - 128) * (0.4 + g * 0.04)))) for v in range(256))
             for g in range(GAINS)]
    top = header()
    for i in range(count):
        pack = os.path.join(folder, "pack%03d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(pack, exist_ok=True)
        samples = bytearray(templates[i % TEMPOS].translate(gains[(i // TEMPOS) % GAINS]))
        # Noise of its own: a few samples set from the file's number.
        rng = random.Random(i)
        for _ in range(16):
            samples[rng.randrange(FRAMES)] = 124 + rng.randrange(9)
        with open(os.path.join(pack, "loop%06d.wav" % i), "wb") as out:
            out.write(top + bytes(samples))


main()
