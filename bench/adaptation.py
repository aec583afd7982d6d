#!/usr/bin/env python3
"""Speaker adaptation from a first pass, measured with the engine's own tools
(bench/NOTES.md 23): how many words a mean transform (MLLR) estimated on each
recording's own first-pass words gives back, before any of it is built in.

For each recording of the chosen groups, pocketsphinx_batch decodes it at its
defaults (the accuracy bench's bar); sphinxtrain's bw aligns that pass's
words to the recording's features and mllr_solve estimates one transform of
the model's means; pocketsphinx_batch decodes the recording again under it.
Both passes are scored with sclite as the accuracy bench scores them.

    python3 bench/adaptation.py [--groups real] [--jobs 2] [--cache DIR]
        [--speech-dev DIR] [--results NEW-DIR]

Needs sphinxtrain and sphinxbase-utils (scripts/install-dependencies). The
model package has its mixture weights only in the decoder's compressed form
(sendump): they are expanded into the file bw reads.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import accuracy
from accuracy import corpus_recipe, support

TRAINING_TOOLS = Path("/usr/lib/sphinxtrain")
# The decoder keeps each weight as -log(w) in its log base 1.0001, shifted
# right by 10 bits, in one byte.
SENDUMP_LOG_STEP = 1024 * math.log(1.0001)


def run(argv, log_file):
    with open(log_file, "w") as log:
        return subprocess.run([str(a) for a in argv], stdout=log, stderr=subprocess.STDOUT).returncode == 0


def read_sendump(path):
    """[senone][stream][codeword] weights from the decoder's compressed file."""
    data, at = path.read_bytes(), 0

    def int32():
        nonlocal at
        at += 4
        return struct.unpack_from("<i", data, at - 4)[0]

    streams = None
    while True:  # a title, then lines of text, ended by an empty one
        length = int32()
        if length == 0:
            break
        line = data[at:at + length].rstrip(b"\0").decode()
        at += length
        if line.startswith("feature_count "):
            streams = int(line.split()[1])
    codewords, senones = int32(), int32()
    assert streams and len(data) - at == streams * codewords * senones, "unexpected sendump layout"
    weights = [[[0.0] * codewords for _ in range(streams)] for _ in range(senones)]
    for stream in range(streams):
        for codeword in range(codewords):
            row = data[at:at + senones]
            at += senones
            for senone, byte in enumerate(row):
                weights[senone][stream][codeword] = math.exp(-byte * SENDUMP_LOG_STEP)
    return weights


def write_mixture_weights(weights, path):
    """The training tools' file: an s3 header, byte-order mark, dimensions,
    the weights (each stream's summing to 1) and a checksum."""
    senones, streams, codewords = len(weights), len(weights[0]), len(weights[0][0])
    body = struct.pack("<4i", senones, streams, codewords, senones * streams * codewords)
    for per_stream in weights:
        for row in per_stream:
            total = sum(row)
            body += struct.pack(f"<{codewords}f", *(w / total for w in row))
    checksum = 0
    for (word,) in struct.iter_unpack("<I", body):
        checksum = (((checksum << 20) | (checksum >> 12)) + word) & 0xFFFFFFFF
    header = b"s3\nversion 1.0\nchksum0 yes\n"
    header += b" " * (-(len(header) + len(b"endhdr\n")) % 4) + b"endhdr\n"
    path.write_bytes(header + struct.pack("<I", 0x11223344) + body + struct.pack("<I", checksum))


def training_model(folder):
    """The files bw and mllr_solve read, from the model package's."""
    folder.mkdir(parents=True, exist_ok=True)
    model = support.MODEL / "en-us"
    for name in ("means", "variances", "transition_matrices", "feat.params", "noisedict"):
        shutil.copy(model / name, folder / name)
    if not run(["pocketsphinx_mdef_convert", "-text", model / "mdef", folder / "mdef.txt"], folder / "mdef.log"):
        sys.exit(f"adaptation: cannot convert the model's mdef (see {folder / 'mdef.log'})")
    write_mixture_weights(read_sendump(model / "sendump"), folder / "mixture_weights")
    return folder


def batch_pass(uid, features, hyp, mllr=None):
    """The recording's words from pocketsphinx_batch at its defaults, under `mllr` if given."""
    model = support.MODEL
    argv = ["pocketsphinx_batch", "-ctl", features / f"{uid}.ctl", "-cepdir", features, "-cepext", ".mfc",
            "-hmm", model / "en-us", "-lm", model / "en-us.lm.bin", "-dict", model / "cmudict-en-us.dict",
            "-hyp", hyp, "-logfn", "/dev/null"] + (["-mllr", mllr] if mllr else [])
    subprocess.run([str(a) for a in argv], capture_output=True)
    for line in hyp.read_text().splitlines() if hyp.exists() else []:
        match = accuracy._BATCH_LINE.match(line.strip())
        if match:
            return match.group(1)
    return ""


def adapt(uid, words, hmm, features, work):
    """One mean transform estimated on `words`; its path, or None if the tools fail."""
    folder = work / uid
    (folder / "counts").mkdir(parents=True, exist_ok=True)
    (folder / "lsn").write_text(f"<s> {words} </s> ({uid})\n")
    model = support.MODEL
    aligned = run([TRAINING_TOOLS / "bw", "-moddeffn", hmm / "mdef.txt", "-meanfn", hmm / "means",
                   "-varfn", hmm / "variances", "-mixwfn", hmm / "mixture_weights",
                   "-tmatfn", hmm / "transition_matrices", "-ts2cbfn", ".ptm.", "-feat", "1s_c_d_dd",
                   "-svspec", "0-12/13-25/26-38", "-cmn", "batch", "-agc", "none",
                   "-dictfn", model / "cmudict-en-us.dict", "-fdictfn", hmm / "noisedict",
                   "-ctlfn", features / f"{uid}.ctl", "-lsnfn", folder / "lsn", "-accumdir", folder / "counts",
                   "-cepdir", features, "-cepext", "mfc"], folder / "bw.log")
    transform = folder / "mllr"
    solved = aligned and run([TRAINING_TOOLS / "mllr_solve", "-meanfn", hmm / "means", "-varfn", hmm / "variances",
                              "-outmllrfn", transform, "-accumdir", folder / "counts"], folder / "solve.log")
    return transform if solved else None


def both_passes(item, root, hmm, features, work):
    uid = f"{accuracy.tag(item.group)}-{item.id}"
    rate, channels, samples = corpus_recipe.read_wav(root / item.peer)
    assert rate == 16000 and channels == 1, item.peer
    (features / f"{uid}.raw").write_bytes(samples.tobytes())
    (features / f"{uid}.ctl").write_text(f"{uid}\n")
    run(["sphinx_fe", "-argfile", hmm / "feat.params", "-samprate", "16000", "-raw", "yes",
         "-i", features / f"{uid}.raw", "-o", features / f"{uid}.mfc"], work / f"{uid}.fe.log")
    first = batch_pass(uid, features, work / f"{uid}.first.hyp")
    transform = adapt(uid, first, hmm, features, work) if first else None
    adapted = batch_pass(uid, features, work / f"{uid}.adapted.hyp", transform) if transform else first
    return item, first, adapted, transform is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    cache_home = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
    parser.add_argument("--groups", default="real", help="comma-separated, as the accuracy bench takes them")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--cache", type=Path, default=cache_home / "voxquill-accuracy")
    parser.add_argument("--speech-dev", type=Path, default=accuracy.REPO.parent / "shared" / "speech-dev")
    parser.add_argument("--results", type=Path, default=None,
                        help="a new folder for the work and the scores (default CACHE/adaptation/DATE-TIME)")
    args = parser.parse_args()
    for tool in ("sphinx_fe", "pocketsphinx_batch", "pocketsphinx_mdef_convert", TRAINING_TOOLS / "bw", "sctk"):
        if shutil.which(tool) is None:
            sys.exit(f"adaptation: {tool} is not installed (scripts/install-dependencies)")
    groups = {g for name in args.groups.split(",") for g in accuracy.GROUP_SETS.get(name, (name,))}

    corpus = corpus_recipe.load_or_build(args.cache, args.speech_dev, args.jobs, False, print)
    items = [i for i in corpus.items if i.group in groups]
    args.results = args.results or args.cache / "adaptation" / time.strftime("%Y%m%d-%H%M%S")
    features, work = args.results / "features", args.results / "work"
    features.mkdir(parents=True)  # a folder of earlier results is left alone: this fails
    work.mkdir()
    hmm = training_model(args.results / "model")
    with ThreadPoolExecutor(args.jobs) as pool:
        done = list(pool.map(lambda item: both_passes(item, corpus.root, hmm, features, work), items))

    scores = {}
    for name, column in (("first", 1), ("adapted", 2)):
        units = [(d[0].group, d[0].id, d[0].reference, corpus_recipe.normalise(d[column])) for d in done]
        scores[name] = accuracy.sclite(name, units, args.results)
    print(f"{'group':<10} {'words':>6} {'first pass':>11} {'adapted':>8} {'ratio':>6}")
    for group in [g for g in accuracy.GROUPS if g in groups] + ["pooled"]:
        first, adapted = (scores[n][1] if group == "pooled" else scores[n][0][group] for n in ("first", "adapted"))
        print(f"{group:<10} {first['words']:>6} {accuracy.fmt_pct(accuracy.wer(first)):>11} "
              f"{accuracy.fmt_pct(accuracy.wer(adapted)):>8} "
              f"{accuracy.fmt_ratio(accuracy.ratio(accuracy.wer(adapted), accuracy.wer(first))):>6}")
    print(f"transforms estimated: {sum(d[3] for d in done)} of {len(done)}; results: {args.results}")


if __name__ == "__main__":
    main()
