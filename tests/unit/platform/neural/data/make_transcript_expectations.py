#!/usr/bin/env python3
"""Prints what the reference runtime (faster-whisper on CTranslate2) makes of
a few of Debian's test recordings with the installed model, decoded as file
mode decodes a piece: float32, beam 5 and greedy (one hypothesis, as file
mode searches when a long recording's deadline calls for it), English, no
timestamps, no previous text, the usual temperature fallback.
window_transcriber_test.cpp expects the same texts from our engine.

    bench/.venv/bin/python tests/unit/platform/neural/data/make_transcript_expectations.py

Made with faster-whisper 1.2.1 and ctranslate2 4.x (bench/make-venv).
"""
import sys

from faster_whisper import WhisperModel

MODEL = "/usr/local/share/voxquill/models/whisper-base"
CLIPS = "/usr/share/pocketsphinx/test/data"
NAMES = ["librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
         "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
         "cards/002.wav",
         "cards/005.wav"]


def main():
    model = WhisperModel(MODEL, device="cpu", compute_type="float32", cpu_threads=2)
    for beam_size in (5, 1):
        print(f"// beam {beam_size}")
        for name in NAMES:
            segments, _ = model.transcribe(f"{CLIPS}/{name}", beam_size=beam_size, language="en",
                                           without_timestamps=True, condition_on_previous_text=False,
                                           vad_filter=False)
            text = "".join(segment.text for segment in segments).strip()
            print(f'{{"{name}", "{text}"}},')


if __name__ == "__main__":
    sys.exit(main())
