#!/usr/bin/env python3
"""How voxquill's time grows with the recording's length, against the
reference runtime on the same Whisper base weights (bench/reference_runtime.py:
faster-whisper on CTranslate2, int8, 2 threads, beam 5), in one run.

    bench/recording_speed.py --voxquill build/app/voxquill
        [--lengths 3,60,600,900] [--runs 3] [--long-runs 1]
        [--runtime-whole-long] [--busy] [--work DIR]

The recordings, made with sox as 16 kHz mono 16-bit WAV in a temporary
folder (or in DIR, kept there and reused by the next run):

- 3: the 3-s Debian test clip of the librivox set;
- 60: the speech-dev `lso_` clips joined in manifest order, cut at 60.0 s;
- 600: all the `lso_` clips joined (about 612 s);
- 900: all the speech-dev clips joined, then again from the first until the
  recording reaches 900 s.

For each one:

1. voxquill's whole process (exec to transcript) under hyperfine: median,
   minimum and maximum wall time, with --runs runs for recordings of 60 s
   or less and --long-runs for the longer ones. Before them one run under
   /usr/bin/time -v, which warms the caches and gives the peak RSS. Every
   run's exit status and standard error are kept: voxquill gives up at its
   45-s deadline with "timeout" on standard error and a non-zero exit, and
   that shows as TIMEOUT in the table (any other error line or non-zero
   exit as "failed"), never as a failure of this bench;
2. the reference runtime with its model loaded once: one process is fed
   the 3-s clip once (a warm-up, not counted) and then the recording as
   many times as voxquill ran; the median of its own "wall" figures is the
   transcription time with the model already loaded. That process runs
   under /usr/bin/time -v: its peak RSS is the runtime's, model and all;
3. the reference runtime's whole process (Python start, model load, one
   transcription) under hyperfine, as bench/short_clip.py times it: for the
   3-s and 60-s recordings only, unless --runtime-whole-long.

Then one table row per recording, as a Markdown table for bench/NOTES.md:
the figures above, each side's word count (a fast run with no words is no
result), and the ratios of voxquill's median to the runtime's loaded
transcription and to its whole process. Every run's times follow the table.

--busy runs `stress-ng --cpu 1` beside the whole measurement (started before
the first run, stopped after the last, also on an error or Ctrl-C) and the
output says so; `uptime` is printed before and after either way. The figures
only hold against each other within one run: a shared or busy machine moves
them all. Not a test and not part of CI: it prints figures and asserts
nothing.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
CHECKOUT = BENCH.parent
# Beside the checkout, as the accuracy bench finds it.
SPEECH_DEV = Path(__file__).resolve().parent.parent.parent / "shared" / "speech-dev"
CLIP = Path("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav")
MODEL = Path("/usr/local/share/voxquill/models/whisper-base")
PYTHON = BENCH / ".venv" / "bin" / "python"
RUNTIME = BENCH / "reference_runtime.py"

LENGTHS = (3, 60, 600, 900)
NAMES = {3: "3-s clip", 60: "60 s", 600: "10 min", 900: "15 min"}
WAV = ["-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer"]

# Far beyond anything a healthy run takes: only a hung process meets them.
VOXQUILL_GUARD = 180.0  # seconds a voxquill run, whose own deadline is 45 s


class Hung(Exception):
    """A command overran its guard time and was stopped."""


def run_group(argv, guard, input=None, **kwargs):
    """ARGV in a process group of its own, fed INPUT and waited for at most
    GUARD seconds; on the guard, an error or Ctrl-C the whole group is stopped."""
    stdin = subprocess.PIPE if input is not None else subprocess.DEVNULL
    process = subprocess.Popen(argv, start_new_session=True, stdin=stdin, **kwargs)
    try:
        out, err = process.communicate(input, timeout=guard)
    except subprocess.TimeoutExpired:
        stop_group(process)
        raise Hung(f"{argv[0]} still running after {guard:.0f} s") from None
    except BaseException:
        stop_group(process)
        raise
    return subprocess.CompletedProcess(argv, process.returncode, out, err)


def stop_group(process):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            continue


def seconds_of(*paths):
    out = subprocess.run(["soxi", "-D", *map(str, paths)], check=True, capture_output=True, text=True).stdout
    return [float(line) for line in out.split()]


def speech_dev(prefix=""):
    rows = [line.split("\t", 1)[0] for line in (SPEECH_DEV / "manifest.tsv").read_text().splitlines() if line]
    return [SPEECH_DEV / path for path in rows if Path(path).name.startswith(prefix)]


def make(length, work):
    """The recording of LENGTH (one of LENGTHS) in WORK; an existing one is reused."""
    out = work / f"recording-{length}s.wav"
    if out.exists():
        return out
    effects = []
    if length == 3:
        inputs = [CLIP]
    elif length == 60:
        inputs, effects = speech_dev("lso_"), ["trim", "0", "60.0"]
    elif length == 600:
        inputs = speech_dev("lso_")
    else:
        everything = speech_dev()
        durations = seconds_of(*everything)
        inputs, total = list(everything), sum(durations)
        index = 0
        while total < 900.0:
            inputs.append(everything[index % len(everything)])
            total += durations[index % len(everything)]
            index += 1
    partial = out.with_suffix(".partial.wav")
    subprocess.run(["sox", *map(str, inputs), *WAV, str(partial), *effects], check=True)
    partial.rename(out)
    return out


def hyperfine(name, command, runs, guard, work):
    """hyperfine's result for COMMAND (a sh command line) over RUNS runs."""
    export = work / f"hyperfine-{os.getpid()}.json"
    argv = ["hyperfine", "--shell=sh", "--runs", str(runs), "--ignore-failure", "--style", "none",
            "--export-json", str(export), "--command-name", name, command]
    done = run_group(argv, guard, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"hyperfine failed for {name}: {done.stderr.strip()}")
    result = json.loads(export.read_text())["results"][0]
    export.unlink()
    return result


def time_v(path):
    """Peak RSS in MiB and the command's end from a /usr/bin/time -v report."""
    text = path.read_text()
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    signalled = re.search(r"Command terminated by signal (\d+)", text)
    status = re.search(r"Exit status: (\d+)", text)
    end = f"signal {signalled.group(1)}" if signalled else int(status.group(1)) if status else None
    return (int(rss.group(1)) / 1024 if rss else None), end


def words(text):
    return len(text.split())


def voxquill(args, recording, runs, work):
    """Whole-process figures of voxquill on RECORDING."""
    report = work / "time-voxquill.txt"
    one = run_group(["/usr/bin/time", "-v", "-o", str(report), str(args.voxquill), str(recording)],
                    VOXQUILL_GUARD, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rss, end = time_v(report)
    errors = work / "voxquill-stderr.txt"
    errors.write_text("")
    command = f"{shlex.quote(str(args.voxquill))} {shlex.quote(str(recording))} > /dev/null 2>> {shlex.quote(str(errors))}"
    result = hyperfine("voxquill", command, runs, VOXQUILL_GUARD * runs + 60, work)

    ends = [end if end is not None else one.returncode] + \
        [code if code is not None else "signal" for code in result.get("exit_codes", [])]
    lines = [line.strip() for line in one.stderr.splitlines() + errors.read_text().splitlines() if line.strip()]
    failed = [e for e in ends if e != 0]
    if any("timeout" in line.lower() for line in lines):
        status = f"TIMEOUT ({len(failed)}/{len(ends)} runs)"
    elif failed:
        first = lines[0] if lines else "no message"
        status = f"failed ({len(failed)}/{len(ends)} runs, exit {failed[0]}: {first[:60]})"
    elif lines:
        status = f"ok, stderr: {lines[0][:60]}"
    else:
        status = "ok"
    return {"median": result["median"], "min": result["min"], "max": result["max"], "times": result["times"],
            "rss": rss, "status": status, "words": words(one.stdout) if end == 0 else None}


def runtime_loaded(args, recording, runs, seconds, work):
    """The runtime's transcription time with its model loaded, and its process's peak RSS."""
    report = work / "time-runtime.txt"
    argv = ["/usr/bin/time", "-v", "-o", str(report), str(PYTHON), str(RUNTIME), "--model", str(MODEL)]
    feed = f"{CLIP}\n" + f"{recording}\n" * runs
    guard = 600 + runs * max(60.0, 3 * seconds)
    done = run_group(argv, guard, input=feed, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rss, end = time_v(report)
    records = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    ready = next((r for r in records if r.get("ready")), None)
    files = [r for r in records if "path" in r][1:]  # the first is the warm-up
    errors = [r["error"] for r in files if "error" in r]
    walls = [r["wall"] for r in files if "wall" in r]
    if end != 0 or errors or len(walls) != runs:
        why = errors[0] if errors else (done.stderr.strip().splitlines() or ["no message"])[-1]
        status = f"failed (exit {end}: {why[:60]})"
    else:
        status = "ok"
    return {"median": statistics.median(walls) if walls else None, "times": walls,
            "cpu": statistics.median(r["cpu"] for r in files if "cpu" in r) if walls else None,
            "load": ready["load_seconds"] if ready else None, "rss": rss, "status": status,
            "words": words(next((r["text"] for r in files if "text" in r), "")) if walls else None}


def runtime_whole(recording, runs, seconds, work):
    """The runtime's whole process on RECORDING: start, load, one transcription."""
    command = (f"printf '%s\\n' {shlex.quote(str(recording))} | {shlex.quote(str(PYTHON))} "
               f"{shlex.quote(str(RUNTIME))} --model {shlex.quote(str(MODEL))} > /dev/null 2>&1")
    result = hyperfine("reference runtime", command, runs, runs * (300 + 3 * seconds), work)
    codes = result.get("exit_codes", [])
    bad = [c for c in codes if c != 0]
    result["status"] = "ok" if not bad else f"failed ({len(bad)}/{len(codes)} runs, exit {bad[0]})"
    return result


def stress():
    """stress-ng on one core, in a group of its own, ended with this program if it dies."""
    def die_with_parent():
        try:
            import ctypes
            ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
        except Exception:
            pass
    return subprocess.Popen(["stress-ng", "--cpu", "1", "--quiet"], start_new_session=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def s(value, digits=2):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return "-" if a is None or not b else f"{a / b:.2f}"


def table(rows):
    head = ["recording", "length s", "voxquill median (min-max) s", "voxquill status", "voxquill RSS MiB",
            "runtime loaded median s", "runtime whole median (min-max) s", "runtime RSS MiB",
            "words vq/rt", "vq / rt loaded", "vq / rt whole"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in rows:
        v, loaded, whole = r["voxquill"], r["loaded"], r["whole"]
        ok = v["status"].startswith("ok")  # no ratio for a run that gave no transcript
        whole_cell = "-" if whole is None else f"{s(whole['median'])} ({s(whole['min'])}-{s(whole['max'])})"
        if whole is not None and whole["status"] != "ok":
            whole_cell += f" {whole['status']}"
        loaded_cell = s(loaded["median"]) + ("" if loaded["status"] == "ok" else f" {loaded['status']}")
        cells = [NAMES[r["length"]], s(r["seconds"], 1), f"{s(v['median'])} ({s(v['min'])}-{s(v['max'])})",
                 v["status"], s(v["rss"], 0), loaded_cell, whole_cell, s(loaded["rss"], 0),
                 f"{'-' if v['words'] is None else v['words']}/{'-' if loaded['words'] is None else loaded['words']}",
                 ratio(v["median"], loaded["median"]) if ok else "-",
                 ratio(v["median"], whole["median"]) if ok and whole is not None else "-"]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def details(rows):
    out = []
    for r in rows:
        v, loaded, whole = r["voxquill"], r["loaded"], r["whole"]
        out.append(f"{NAMES[r['length']]}: voxquill runs {', '.join(s(t) for t in v['times'])} s; "
                   f"runtime loaded runs {', '.join(s(t) for t in loaded['times'])} s "
                   f"(CPU median {s(loaded['cpu'])} s, model load {s(loaded['load'])} s)"
                   + ("" if whole is None else f"; runtime whole runs {', '.join(s(t) for t in whole['times'])} s"))
    return "\n".join(out)


def lengths(text):
    picked = [int(part) for part in text.split(",") if part.strip()]
    if not picked or any(p not in LENGTHS for p in picked):
        raise argparse.ArgumentTypeError(f"a comma-separated choice of {','.join(map(str, LENGTHS))}")
    return sorted(set(picked))


def measure(args, recordings, work):
    rows = []
    for length, recording in recordings:
        seconds = seconds_of(recording)[0]
        long = length > 60
        runs = args.long_runs if long else args.runs
        print(f"  {NAMES[length]} ({seconds:.1f} s): {runs} run(s) a system...", file=sys.stderr, flush=True)
        rows.append({"length": length, "seconds": seconds,
                     "voxquill": voxquill(args, recording, runs, work),
                     "loaded": runtime_loaded(args, recording, runs, seconds, work),
                     "whole": runtime_whole(recording, runs, seconds, work)
                     if not long or args.runtime_whole_long else None})
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--voxquill", type=Path, required=True, help="the program to time")
    parser.add_argument("--lengths", type=lengths, default=list(LENGTHS), help="default 3,60,600,900")
    parser.add_argument("--runs", type=int, default=3, help="runs a system on recordings of 60 s or less")
    parser.add_argument("--long-runs", type=int, default=1, help="runs a system on the longer recordings")
    parser.add_argument("--runtime-whole-long", action="store_true",
                        help="also time the runtime's whole process on the 10- and 15-minute recordings")
    parser.add_argument("--busy", action="store_true", help="stress-ng --cpu 1 beside the measurement")
    parser.add_argument("--work", type=Path, help="make (or reuse) the recordings here and keep them")
    args = parser.parse_args()
    if args.runs < 1 or args.long_runs < 1:
        parser.error("--runs and --long-runs must be at least 1")
    args.voxquill = args.voxquill.resolve()
    if not os.access(args.voxquill, os.X_OK):
        parser.error(f"{args.voxquill} is not an executable program")
    for tool in ("hyperfine", "sox", "soxi", "uptime") + (("stress-ng",) if args.busy else ()):
        if not shutil.which(tool):
            parser.error(f"{tool} is missing (apt-get install hyperfine stress-ng sox)")
    if not PYTHON.exists():
        parser.error(f"{PYTHON} is missing: bench/make-venv makes it")

    # A plain kill ends the run as Ctrl-C does: stress-ng and any run under way are stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGINT, signal.default_int_handler)  # even when started with it ignored
    work = args.work.resolve() if args.work else Path(tempfile.mkdtemp(prefix="voxquill-speed-"))
    work.mkdir(parents=True, exist_ok=True)
    scratch = Path(tempfile.mkdtemp(prefix="scratch-", dir=work))
    load = None
    try:
        print("making the recordings...", file=sys.stderr, flush=True)
        recordings = [(length, make(length, work)) for length in args.lengths]
        try:
            head = subprocess.run(["git", "-C", str(CHECKOUT), "rev-parse", "--short", "HEAD"],
                                  capture_output=True, text=True).stdout.strip() or "?"
        except OSError:
            head = "?"
        print(f"voxquill: {args.voxquill} (checkout at {head}); reference runtime: {MODEL.name}, int8, "
              f"2 threads, beam 5; {os.cpu_count()} cores")
        print(f"runs a system: {args.runs} up to 60 s, {args.long_runs} for longer recordings")
        print(f"before: {uptime()}")
        if args.busy:
            load = stress()
            time.sleep(2)
            if load.poll() is not None:
                raise RuntimeError(f"stress-ng ended at once (exit {load.returncode})")
            print("BUSY: stress-ng --cpu 1 running beside every measurement")
        else:
            print("no added load (run with --busy for stress-ng --cpu 1 beside)")
        sys.stdout.flush()
        rows = measure(args, recordings, scratch)
    except Hung as error:
        print(f"stopped: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted: nothing measured is printed", file=sys.stderr)
        return 130
    finally:
        if load is not None:
            stop_group(load)
        shutil.rmtree(scratch, ignore_errors=True)
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print(f"after: {uptime()}{'  (stress-ng stopped)' if args.busy else ''}")
    print()
    print(table(rows))
    print()
    print(details(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
