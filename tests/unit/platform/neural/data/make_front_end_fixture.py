#!/usr/bin/env python3
"""Writes front_end_fixture.txt: what the reference runtime's front end
(faster-whisper 1.2.1's FeatureExtractor, the defaults: 80 mel bands,
400-point frames every 160 samples, 160 zeros appended) makes of a
synthetic recording, for tests/unit/platform/neural/log_mel_test.cpp.

Made once with the reference runtime's Python, the bench's environment:

    bench/.venv/bin/python tests/unit/platform/neural/data/make_front_end_fixture.py

(faster-whisper 1.2.1, numpy 2.4.6). The recording is not stored: the test
makes it again from the same formula, the same double arithmetic in the same
order, and checks it has the sums of its 16-bit samples written here before
comparing. It is 1.5 s at 16 kHz: a 440 Hz tone at 0.1 for the first 1.2 s,
a chirp at 0.3 from 100 Hz at 0.2 s rising linearly to 7000 Hz at 1.2 s,
then 0.3 s of digital silence (so the floor at 8 below the loudest value is
reached), each sample rounded to 16 bits as floor(32767 * s + 0.5) and given
to the front end as int16 / 32768 in float32, as faster-whisper's
decode_audio does.

Written: the frame count; the values of a few whole frames; the mean over
the bands of every frame; the mean over the frames of every band; all values
of a 30-sample recording of the same signal's first samples (one frame,
whose centring reflects more than once); and the frame counts the front end
gives for some lengths of silence. Values with 6 decimals.
"""

import math
import os
import sys

import numpy as np
from faster_whisper.feature_extractor import FeatureExtractor

SAMPLE_RATE = 16000
COUNT = 24000
FRAMES_SHOWN = [0, 1, 40, 80, 119, 121, 150]
LENGTHS = [0, 1, 159, 160, 161, 24000, 479999, 480000]


def signal(n):
    t = n / 16000.0
    s = 0.0
    if n < 19200:
        s += 0.1 * math.sin(2.0 * math.pi * 440.0 * t)
    if 3200 <= n < 19200:
        u = t - 0.2
        s += 0.3 * math.sin(2.0 * math.pi * (100.0 * u + 3450.0 * u * u))
    return int(math.floor(32767.0 * s + 0.5))


def numbers(values):
    return " ".join(f"{v:.6f}" for v in values)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "front_end_fixture.txt")
    pcm = np.array([signal(n) for n in range(COUNT)], dtype=np.int16)
    extractor = FeatureExtractor()
    mel = extractor(pcm.astype(np.float32) / 32768.0)
    short = extractor(pcm[:30].astype(np.float32) / 32768.0)
    lines = [
        "# Made by make_front_end_fixture.py with faster-whisper's FeatureExtractor; see its docstring.",
        f"samples {COUNT}",
        f"pcm_sum {int(pcm.astype(np.int64).sum())}",
        f"pcm_sum_of_squares {int((pcm.astype(np.int64) ** 2).sum())}",
        f"frames {mel.shape[1]}",
    ]
    for t in FRAMES_SHOWN:
        lines.append(f"frame {t} {numbers(mel[:, t])}")
    lines.append(f"frame_means {numbers(mel.mean(axis=0, dtype=np.float64))}")
    lines.append(f"band_means {numbers(mel.mean(axis=1, dtype=np.float64))}")
    lines.append(f"short 30 {short.shape[1]} {numbers(short[:, 0])}")
    for n in LENGTHS:
        lines.append(f"length {n} {extractor(np.zeros(n, dtype=np.float32)).shape[1]}")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
