"""The reference runtime for Whisper models (faster-whisper on CTranslate2)
as the accuracy bench's peer: loads a model folder once, then transcribes
each audio file named on a line of standard input and writes one JSON line
for it on standard output.

    bench/.venv/bin/python bench/reference_runtime.py --model FOLDER
        [--compute-type int8|float32] [--threads 2] [--beam-size 5]
        [--language en]

Run only with bench/.venv's Python (bench/make-venv makes it): the program
and its tests never need it. The transcription is the runtime's defaults as
its users get them (beam search of 5, temperature fallback, conditioning on
the previous text, timestamps, no voice-activity filter), with the language
given rather than detected. The first line is {"ready": true, "load_seconds":
...}; then for each file {"path", "text", "wall", "cpu"} or {"path",
"error"}. Nothing is downloaded: the folder must hold model.bin,
config.json, tokenizer.json and vocabulary.json.
"""

import argparse
import json
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--model", required=True, help="a folder converted for CTranslate2")
    parser.add_argument("--compute-type", default="int8", choices=("int8", "float32"))
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--beam-size", type=int, default=5)
    parser.add_argument("--language", default="en")
    args = parser.parse_args()

    # Standard output carries only our lines: anything the libraries print goes to standard error.
    out = sys.stdout
    sys.stdout = sys.stderr

    def send(record):
        out.write(json.dumps(record) + "\n")
        out.flush()

    started = time.monotonic()
    from faster_whisper import WhisperModel  # noqa: E402  (its import is part of the load)
    model = WhisperModel(args.model, device="cpu", compute_type=args.compute_type,
                         cpu_threads=args.threads, num_workers=1, local_files_only=True)
    send({"ready": True, "load_seconds": round(time.monotonic() - started, 3)})

    for line in sys.stdin:
        path = line.rstrip("\n")
        if not path:
            continue
        wall, cpu = time.monotonic(), time.process_time()
        try:
            segments, _ = model.transcribe(path, language=args.language, beam_size=args.beam_size)
            text = " ".join(segment.text.strip() for segment in segments)  # the decoding happens here
        except Exception as error:  # one bad file is that file's failure, not the run's
            send({"path": path, "error": f"{type(error).__name__}: {error}"})
            continue
        send({"path": path, "text": text, "wall": round(time.monotonic() - wall, 3),
              "cpu": round(time.process_time() - cpu, 3)})


if __name__ == "__main__":
    main()
