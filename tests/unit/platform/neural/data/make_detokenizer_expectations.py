#!/usr/bin/env python3
"""Prints, as C++ test cases, what the reference runtime's tokenizer
(faster-whisper 1.2.1's Tokenizer over the model's tokenizer.json, Hugging
Face tokenizers' byte-level decoder) makes of some id sequences, for
tests/unit/platform/neural/vocabulary_test.cpp, which holds them.

Run once with the reference runtime's Python, the bench's environment:

    bench/.venv/bin/python tests/unit/platform/neural/data/make_detokenizer_expectations.py \
        [/usr/local/share/voxquill/models/whisper-base]

(made on the Whisper base model converted for faster-whisper, the
Systran/faster-whisper-base files). The ids are the encoding of a sentence
with characters of two, three and four UTF-8 bytes, some split across
tokens, with special and timestamp ids (which the decoder leaves out) put
between them, and pieces of it cut where a character is split (which decode
to U+FFFD).
"""

import sys

import tokenizers
from faster_whisper.tokenizer import Tokenizer


def cpp_string(text):
    out = []
    for char in text:
        if 0x20 <= ord(char) < 0x7F and char not in '"\\?':
            out.append(char)
        elif ord(char) < 0x80:
            out.append(f"\\x{ord(char):02x}")
        elif ord(char) < 0x10000:
            out.append(f"\\u{ord(char):04x}")
        else:
            out.append(f"\\U{ord(char):08x}")
    return '"' + "".join(out) + '"'


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/local/share/voxquill/models/whisper-base"
    tokenizer = Tokenizer(tokenizers.Tokenizer.from_file(folder + "/tokenizer.json"), True, "transcribe", "en")
    sentence = " Grüße aus 日本, naïve café — 𝄞 ok!"
    ids = tokenizer.encode(sentence)
    eot, sot, ts = tokenizer.eot, tokenizer.sot, tokenizer.timestamp_begin
    pieces = [tokenizer.tokenizer.id_to_token(i) for i in ids]
    print("// ids of", repr(sentence), "->", pieces, file=sys.stderr)
    cases = [
        ids,
        [sot, tokenizer.language, tokenizer.transcribe, ts] + ids[:4] + [ts + 50, eot] + ids[4:] + [ts + 100, eot],
        [],
        [eot, sot, tokenizer.no_timestamps, ts, ts + 1500],
    ]
    # Lone continuation bytes, and a character's start followed by text.
    cases += [ids[12:14], ids[11:12] + ids[14:15]]
    # Each token alone: the split characters' pieces become U+FFFD.
    cases += [[i] for i in ids]
    # A sequence cut inside a character.
    for cut in range(1, len(ids)):
        text = tokenizer.decode(ids[:cut])
        if "\ufffd" in text:
            cases.append(ids[:cut])
    for case in cases:
        print(f"    {{{{{', '.join(str(i) for i in case)}}}, {cpp_string(tokenizer.decode(case))}}},")


if __name__ == "__main__":
    main()
