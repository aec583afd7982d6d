#!/usr/bin/env python3
"""A short dictation, timed as its user waits for it: `voxquill CLIP` from
exec to transcript against the reference runtime's whole process on the
same model (bench/reference_runtime.py: Python start, model load, one
transcription, int8 and 2 threads, beam 5), in one hyperfine run, with each
program's peak RSS from /usr/bin/time.

    bench/short_clip.py --voxquill build/app/voxquill [--clip WAV] [--runs N]

Prints the median, minimum and maximum wall time of each, the ratio of
voxquill's median to the peer's, and the peak RSS. Run it on a machine
otherwise idle; the ratio holds on a busy one, the figures do not. Not part
of CI.
"""

import argparse
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

BENCH = Path(__file__).resolve().parent
CLIP = Path("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav")
MODEL = Path("/usr/local/share/voxquill/models/whisper-base")


def commands(args):
    peer = (f"echo '{args.clip}' | '{BENCH / '.venv/bin/python'}' '{BENCH / 'reference_runtime.py'}' "
            f"--model '{MODEL}' > /dev/null 2>&1")
    return {"voxquill": f"'{args.voxquill}' '{args.clip}' > /dev/null", "reference runtime": peer}


def peak_rss_mib(command):
    result = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", command], capture_output=True, text=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1)) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--voxquill", required=True)
    parser.add_argument("--clip", default=str(CLIP))
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    runs = commands(args)
    with tempfile.TemporaryDirectory() as work:
        export = Path(work) / "runs.json"
        argv = ["hyperfine", "--shell=sh", "--warmup", "1", "--runs", str(args.runs),
                "--export-json", str(export)]
        for name, command in runs.items():
            argv += ["--command-name", name, command]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        results = {r["command"]: r for r in json.loads(export.read_text())["results"]}
    medians = {}
    for name, command in runs.items():
        r = results[name]
        medians[name] = r["median"]
        print(f"{name:18} median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f})"
              f"  peak RSS {peak_rss_mib(command):.0f} MiB")
    print(f"voxquill / reference runtime: {medians['voxquill'] / medians['reference runtime']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
