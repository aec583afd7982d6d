#!/usr/bin/env python3
"""End-to-end tests of file mode: the built program run on real recordings.

    file_mode_test.py --voxquill PATH [--without-key PATH] [--without-models PATH]
                      [--long-deadline PATH] [--test-models PATH --test-models-folder FOLDER]
                      [unittest arguments, e.g. a class name such as RecordedSpeech]

Tests needing a binary that was not given are skipped. Audio variants are
made with sox in a temporary folder; nothing binary lives in the repository.

Transcripts are compared word for word after the one normalisation of
support.words(): case, punctuation and numbers written in digits or in words
("10 of clubs." and "ten of clubs") do not count.
"""

import argparse
import os
import re
import shutil
import struct
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import support  # noqa: E402

BINARIES = None  # set from the command line in main()
TEST_MODELS_FOLDER = None  # where the --test-models build looks for its models first

# Measured: librivox 1.4% (1 word of 71: the reading's own slip "a more a
# amiable" comes out "a more amiable"), cards 14.3% (3 of 21: "clubs" heard
# as "cloves" and "close"). The bounds leave a word or two of room for
# rounding differences between builds, and fail on audio that reaches the
# recognizer damaged or cut short (one clip of five lost is 10% or more of
# the librivox words).
LIBRIVOX_WER_BOUND = 0.06
CARDS_WER_BOUND = 0.25

SHORT_CLIP = support.LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0880.wav"
# Its transcript, byte for byte: the engine's casing and punctuation kept.
SHORT_CLIP_TRANSCRIPT = b"He was not an ill-disposed young man.\n"


def binary(name):
    path = getattr(BINARIES, name, None)
    if path is None:
        raise unittest.SkipTest(f"--{name.replace('_', '-')} not given")
    return path


def short_inputs_only(what):
    """Skips WHAT in a sanitizer build, which runs the neural engine several
    times slower: there it gets short inputs, a few runs at a time."""
    if support.is_sanitized(binary("voxquill")):
        raise unittest.SkipTest(f"a sanitizer build runs the neural engine on short inputs only: {what}")


def voxquill(*args, **kwargs):
    return support.run([binary("voxquill"), *args], **kwargs)


class Case(unittest.TestCase):
    """Assertions on whole runs, with the run shown when they fail."""

    def assertTranscript(self, result, msg=""):
        """A successful run: one transcript line on stdout, nothing else."""
        context = f"{msg} {result.describe()}".strip()
        self.assertFalse(result.timed_out, context)
        self.assertEqual(result.returncode, 0, context)
        self.assertEqual(result.stderr, b"", context)
        self.assertTrue(result.stdout, f"no transcript: {context}")
        self.assertWellFormed(result.stdout, context)

    def assertWellFormed(self, stdout, context=""):
        """One line of UTF-8, trimmed, single-spaced, starting with a capital
        when it starts with a letter. The engine's own casing and punctuation
        are kept, so they are not checked."""
        try:
            text = stdout.decode("utf-8")
        except UnicodeDecodeError as error:
            self.fail(f"not UTF-8 ({error}): {context}")
        self.assertTrue(text.endswith("\n") and text.count("\n") == 1, f"not one line: {context}")
        line = text[:-1]
        self.assertTrue(line, f"an empty line: {context}")
        self.assertNotRegex(line, "[\x00-\x1f\x7f]", f"control character: {context}")
        self.assertEqual(line, line.strip(), f"untrimmed: {context}")
        self.assertNotIn("  ", line, f"double space: {context}")
        if line[0].isalpha():
            self.assertEqual(line[0], line[0].upper(), f"first letter not capitalized: {context}")

    def assertFailure(self, result, stderr, msg=""):
        """A failed run: exit 1, nothing on stdout, exactly STDERR."""
        context = f"{msg} {result.describe()}".strip()
        self.assertFalse(result.timed_out, context)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", stderr), context)


class Usage(Case):
    """With no arguments every build prints the usage text and exits 2."""

    def test_no_arguments(self):
        for name in ("voxquill", "without_key", "without_models"):
            with self.subTest(binary=name):
                result = support.run([binary(name)])
                self.assertEqual((result.returncode, result.stdout, result.stderr), (2, b"", support.USAGE),
                                 result.describe())


class MissingUsageDescription(Case):
    """A build whose information dictionary lacks the usage description
    refuses to do anything, whatever it was asked."""

    def test_refuses_every_invocation(self):
        tool = binary("without_key")
        with support.AudioDir() as audio:
            fifo = support.make_fifo(audio.path)
            invocations = {
                "speech": [SHORT_CLIP],
                "speech and locale": [SHORT_CLIP, "en-US"],
                "missing file": [audio.file("missing.wav")],
                "fifo in file mode": [fifo],
                "live": ["--live", fifo],
                "live and locale": ["--live", fifo, "en-US"],
            }
            for name, args in invocations.items():
                with self.subTest(name):
                    self.assertFailure(support.run([tool, *args]), b"missing-usage-description\n")


class ModelsUnavailable(Case):
    """A build that finds no model says so instead of transcribing."""

    def test_unavailable(self):
        tool = binary("without_models")
        for args in ([SHORT_CLIP], [SHORT_CLIP, "en-US"], [SHORT_CLIP, "xx-YY"]):
            with self.subTest(args=args[1:]):
                self.assertFailure(support.run([tool, *args]), b"unavailable\n")


class RecordedSpeech(Case):
    """Real recordings come out as their words."""

    @classmethod
    def setUpClass(cls):
        cls.outputs = {}
        for clip in support.librivox_clips() + support.cards_clips():
            cls.outputs[clip.name] = voxquill(clip.path)

    def check_group(self, clips, bound, label):
        pairs = []
        for clip in clips:
            result = self.outputs[clip.name]
            with self.subTest(clip=clip.name):
                self.assertTranscript(result)
            pairs.append((clip.reference, result.text))
        total = support.aggregate_wer(pairs)
        print(f"\n{label}: WER {total:.1%} over {len(pairs)} clips (bound {bound:.0%})", file=sys.stderr)
        self.assertLessEqual(total, bound, f"{label} WER {total:.1%}: " +
                             "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))

    def test_librivox(self):
        self.check_group(support.librivox_clips(), LIBRIVOX_WER_BOUND, "librivox")

    def test_cards(self):
        self.check_group(support.cards_clips(), CARDS_WER_BOUND, "cards")

    def test_known_clip(self):
        # Pins the engine and its settings: a change here shows in every
        # transcript.
        self.assertEqual(self.outputs["sense_and_sensibility_01_austen_64kb-0880"].stdout, SHORT_CLIP_TRANSCRIPT)

    def test_pronoun_capitalized(self):
        support.require_tools("flite")
        with support.AudioDir() as audio:
            spoken = "yesterday i went home and then i slept for a long time"
            result = voxquill(support.synthesize(audio.path, "pronoun.wav", spoken))
            self.assertTranscript(result)
            self.assertIn("I", re.findall(r"[\w']+", result.text), result.describe())
            self.assertNotIn("i", re.findall(r"[\w']+", result.text), result.describe())
            # Measured: 0% (flite's voice, clean).
            self.assertLessEqual(support.wer(spoken, result.text), 0.2, result.describe())

    def test_several_utterances_all_kept(self):
        # One file holding all five readings, a second of silence between:
        # every utterance must reach the transcript, the last one included
        # (ending on the reading least like the others, so its loss shows).
        support.require_tools("sox")
        by_name = {c.name[-4:]: c for c in support.librivox_clips()}
        clips = [by_name[n] for n in ("0870", "0880", "0920", "0930", "0890")]
        with support.AudioDir() as audio:
            joined = audio.concatenate("joined.wav", [c.path for c in clips], gap_seconds=1.0)
            result = voxquill(joined)
        self.assertTranscript(result)
        separate = " ".join(self.outputs[c.name].text for c in clips)
        reference = " ".join(c.reference for c in clips)
        # Measured: 1.4% against what was read and 0% against the readings
        # decoded one by one (the same words); one reading lost is 10% or
        # more of either.
        print(f"\nfive readings in one file: WER {support.wer(reference, result.text):.1%} against what was read, "
              f"{support.wer(separate, result.text):.1%} against the readings one by one", file=sys.stderr)
        self.assertLessEqual(support.wer(reference, result.text), LIBRIVOX_WER_BOUND, result.describe())
        self.assertLessEqual(support.wer(separate, result.text), 0.08, result.describe())
        last = support.words(self.outputs[clips[-1].name].text)
        tail = support.words(result.text)[-len(last):]
        self.assertLessEqual(support.wer(" ".join(last), " ".join(tail)), 0.5,
                             "last utterance lost: " + result.describe())

class ManyVoices(Case):
    """Real speech of twelve voices: the words come out within a bound."""

    # Measured: 6.8% over these clips (190 words), where the streaming
    # recognizer got 56% and its engine's own programs 61-74% on such
    # speech. The bound, twice that and more, fails on a voice or two losing
    # their words, not on a few words more.
    BOUND = 0.15

    @staticmethod
    def clips():
        clips = support.speech_dev_clips()
        first_of_each_reader = {}
        for clip in clips:
            if clip.name.startswith("lso_"):
                first_of_each_reader.setdefault(clip.name.split("-")[0], clip)
        speakers = [clip for clip in clips if clip.name.startswith("so762_")][::10]
        return list(first_of_each_reader.values())[:6] + speakers[:6]

    def test_words_of_many_voices_within_a_bound(self):
        short_inputs_only("twelve real voices")
        clips = self.clips()
        if len(clips) < 12:
            self.skipTest(f"the real speech of {support.SPEECH_DEV} is not there")
        pairs = []
        for clip in clips:
            result = voxquill(clip.path)
            with self.subTest(clip=clip.name):
                self.assertTranscript(result)
            pairs.append((clip.reference, result.text))
        total = support.aggregate_wer(pairs)
        print(f"\nmany voices: WER {total:.1%} over {len(pairs)} clips (bound {self.BOUND:.0%})", file=sys.stderr)
        self.assertLessEqual(total, self.BOUND, "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))

    def test_a_new_reader_within_a_piece_keeps_both_readers_words(self):
        # Two readings back to back, the second by another voice, 20 s in
        # all: one piece. The model once ended its text with the first
        # reader and the second's 40 words were lost.
        clips = {c.name: c for c in support.speech_dev_clips()}
        names = ("lso_1688-142285-0007", "lso_1998-15444-0000")
        if not all(name in clips for name in names):
            self.skipTest(f"the real speech of {support.SPEECH_DEV} is not there")
        support.require_tools("sox")
        with support.AudioDir() as audio:
            wav = audio.sox("two-readers.wav", *[clips[n].path for n in names], "{out}")
            result = voxquill(wav)
        self.assertTranscript(result)
        reference = " ".join(clips[n].reference for n in names)
        # Measured: 6 of 63 words differ (9.5%); the second reading lost
        # would be 70%.
        self.assertLessEqual(support.wer(reference, result.text), 0.25, result.describe())
        second = support.words(clips[names[1]].reference)
        self.assertLessEqual(support.wer(" ".join(second[-8:]), " ".join(support.words(result.text)[-8:])), 0.5,
                             "the second reader lost: " + result.describe())


class Pieces(Case):
    """A recording long enough to be cut at its pauses into pieces, each
    decoded as a window of its own: the words come back whole and in order,
    as close to what was read as the clips are one by one."""

    # Measured: 5.4% of the words differ from what was read (the clips
    # alone: 1.4% and 14.3%). A piece is a fifth to a quarter of the words,
    # so one lost, doubled or out of place is 20% or more; the bound leaves
    # room for a few words more.
    BOUND = 0.10

    def test_a_recording_cut_into_pieces_gives_the_words_read(self):
        support.require_tools("sox")
        with support.AudioDir() as audio:
            # 96 s, of it 72 s of speech: four or five pieces of 24 to 29 s.
            wav, reference = support.long_recording(audio, "long", 95.0)
            # What is checked is the words, not the pace: on a busy machine
            # a minute and a half may take longer than the 45-s deadline.
            result = support.run([binary("long_deadline"), wav], timeout=900)
        self.assertTranscript(result)
        rate = support.wer(reference, result.text)
        print(f"\npieces: WER {rate:.1%} in {result.wall:.0f} s (bound {self.BOUND:.0%})", file=sys.stderr)
        self.assertLessEqual(rate, self.BOUND, f"read: {reference!r}; voxquill: {result.describe()}")
        # The words read last end the transcript: the last piece is not lost.
        read, heard = support.words(reference), support.words(result.text)
        self.assertLessEqual(support.wer(" ".join(read[-8:]), " ".join(heard[-8:])), 0.5,
                             "last piece lost: " + result.describe())


class Noise(Case):
    """Speech under steady white noise 20 dB below it (sox's noise, fixed
    seed): the words still come through."""

    # Measured, WER of the noisy copies against what was said (the ten test
    # clips and the three sentences below, 137 words): 8.0%, where the clean
    # clips get 1.4% and 14.3%. The bound, about 10 words more, fails on
    # speech the noise drowns, not on a word or two.
    BOUND = 0.15

    # Besides the test clips, dictation in three of flite's voices.
    DICTATION = {
        "slt": "please book a table for four people at the italian restaurant on friday evening",
        "awb": "the quarterly report needs two more charts before it goes to the board on monday",
        "rms": "turn off the lights in the kitchen and set an alarm for seven in the morning",
    }

    @classmethod
    def setUpClass(cls):
        short_inputs_only("every clip again under noise")
        support.require_tools("sox", "flite")
        cls.audio = support.AudioDir()
        cls.sources = {c.name: (c.path, c.reference) for c in support.librivox_clips() + support.cards_clips()}
        for voice, text in cls.DICTATION.items():
            cls.sources[voice] = (support.synthesize(cls.audio.path, f"{voice}.wav", text, voice=voice), text)

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def rms(self, path):
        done = support.run(["sox", path, "-n", "stat"])
        found = re.search(rb"RMS\s+amplitude:\s+([0-9.]+)", done.stderr)
        self.assertIsNotNone(found, done.describe())
        return float(found.group(1))

    def noisy(self, name, path):
        seconds = support.duration_seconds(path)
        noise = self.audio.sox(f"{name}-noise.wav", "-n", "-r", "16000", "-b", "16", "-c", "1", "{out}",
                               "synth", f"{seconds:.3f}", "whitenoise", "vol", "0.5")
        gain = self.rms(path) / self.rms(noise) * 10 ** (-20 / 20)
        return self.audio.sox(f"{name}-20db.wav", "-m", "-v", "1", path, "-v", f"{gain:.6f}", noise, "{out}")

    def test_white_noise_at_20_db(self):
        pairs = []
        for name, (path, reference) in self.sources.items():
            noisy = voxquill(self.noisy(name, path))
            with self.subTest(clip=name):
                self.assertTranscript(noisy)
            pairs.append((reference, noisy.text))
        total = support.aggregate_wer(pairs)
        print(f"\nwhite noise at 20 dB: WER {total:.1%} (bound {self.BOUND:.0%})", file=sys.stderr)
        self.assertLessEqual(total, self.BOUND, "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))


class AudioFormats(Case):
    """The same speech in any sound-file layout gives the same words: five
    of the clips (three readings, two card calls), each made into each
    layout. (24-bit, 32-bit float, 8-bit, mu-law and AIFF are rows of the
    bad-input table, bad_input_test.py; 8 kHz is a degraded copy, below.)"""

    CLIPS = ("0870", "0880", "0920", "002", "005")
    # Lossless at 16 kHz: the recognizer sees the very same samples.
    LOSSLESS = {
        "float64.wav": ("-e", "floating-point", "-b", "64"),
        "pcm32.wav": ("-e", "signed-integer", "-b", "32"),
        "clip.flac": (),
    }
    # Resampled and/or mixed down: small differences are fine.
    RESAMPLED = {
        "44k1-stereo.wav": ("-r", "44100", "-c", "2"),
        "48k-6ch.wav": ("-r", "48000", "-c", "6"),
        "22k05.wav": ("-r", "22050"),
    }
    # Measured against the clips' own transcripts (62 words): 0% for each.
    # A few words may differ; a resampler that garbles the speech costs far
    # more.
    RESAMPLED_BOUND = 0.1
    # Lossy encodings: the words may drift, the speech must survive.
    LOSSY = {
        "clip.ogg": (),
    }
    LOSSY_BOUND = 0.1  # measured: 0% (an earlier build of the engine: 1.6%, one word)
    # Speech on one side of a stereo file alone. Measured: 3.3% either side.
    ONE_SIDE_BOUND = 0.1

    @classmethod
    def setUpClass(cls):
        short_inputs_only("every clip in every sample format")
        support.require_tools("sox")
        cls.audio = support.AudioDir()
        cls.clips = [c for c in support.librivox_clips() + support.cards_clips() if c.name.endswith(cls.CLIPS)]
        cls.originals = {c.name: voxquill(c.path) for c in cls.clips}

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def variant(self, clip, name, options=(), effects=()):
        return self.audio.convert(clip.path, f"{clip.name}-{name}", *options, effects=effects)

    def original(self, clip):
        result = self.originals[clip.name]
        self.assertTranscript(result, "original")
        return result

    def test_lossless_gives_identical_output(self):
        clips = [c for c in self.clips if c.name.endswith(("0880", "0920", "005"))]
        for name, options in self.LOSSLESS.items():
            for clip in clips:
                with self.subTest(variant=name, clip=clip.name):
                    result = voxquill(self.variant(clip, name, options))
                    self.assertTranscript(result)
                    self.assertEqual(result.stdout, self.original(clip).stdout)

    def test_content_decides_format_not_extension(self):
        clip = self.clips[1]
        for name, options in {"flac-named.wav": ("-t", "flac"), "wav-named.flac": ("-t", "wav")}.items():
            with self.subTest(name):
                result = voxquill(self.variant(clip, name, options))
                self.assertTranscript(result)
                self.assertEqual(result.stdout, self.original(clip).stdout)

    def check_close(self, variants, bound, clips):
        """Runs each variant of CLIPS; returns the results by (variant, clip name)."""
        results = {}
        for name, (options, effects) in variants.items():
            with self.subTest(variant=name):
                pairs = []
                for clip in clips:
                    result = voxquill(self.variant(clip, name, options, effects))
                    results[name, clip.name] = result
                    with self.subTest(variant=name, clip=clip.name):
                        self.assertTranscript(result)
                    pairs.append((self.original(clip).text, result.text))
                total = support.aggregate_wer(pairs)
                print(f"\n{name}: WER {total:.1%} against the originals (bound {bound:.0%})", file=sys.stderr)
                self.assertLessEqual(total, bound, f"{name}: WER vs original {total:.1%}: " +
                                     "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))
        return results

    def test_resampled_and_mixed(self):
        self.check_close({k: (v, ()) for k, v in self.RESAMPLED.items()}, self.RESAMPLED_BOUND, self.clips)

    def test_lossy(self):
        self.check_close({k: (v, ()) for k, v in self.LOSSY.items()}, self.LOSSY_BOUND, self.clips)

    def test_speech_in_one_channel(self):
        # Every channel counts: speech on either side alone is heard, and the
        # same, since the mix does not favour one channel.
        sides = {"left-only.wav": (("-c", "2"), ("remix", "1", "0")),
                 "right-only.wav": (("-c", "2"), ("remix", "0", "1"))}
        results = self.check_close(sides, self.ONE_SIDE_BOUND, self.clips)
        for clip in self.clips:
            with self.subTest(clip=clip.name):
                self.assertEqual(results["left-only.wav", clip.name].stdout,
                                 results["right-only.wav", clip.name].stdout)


class Containers(Case):
    """The same speech in the containers and codecs recordings come in today
    gives the same words: two librivox clips, each made into each with ffmpeg.
    Lossless codecs show that no sample is lost or changed on the way; lossy
    ones that each codec's path is sound."""

    # Measured against the WAV clips' transcripts (30 words): M4A, WebM,
    # MP3, WMA and the MP4 soundtrack 0%, the MKV soundtrack 3.3% (one word).
    # MP3 and WMA at 64 and 96 kbit/s, as recordings are kept. A broken
    # path costs near 100%; the bound allows four words.
    LOSSY_BOUND = 0.15
    LOSSY = {
        "voice-memo.m4a": ("-c:a", "aac", "-b:a", "96k"),
        "clip.webm": ("-c:a", "libopus"),
        "clip.mp3": ("-c:a", "libmp3lame", "-b:a", "64k"),
        "clip.wma": ("-c:a", "wmav2", "-b:a", "96k"),
    }

    @classmethod
    def setUpClass(cls):
        short_inputs_only("every clip in every container")
        support.require_tools("ffmpeg", "sox")
        cls.audio = support.AudioDir()
        cls.clips = [c for c in support.librivox_clips() if c.name.endswith(("0870", "0880"))]
        cls.originals = {c.name: voxquill(c.path) for c in cls.clips}

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def check_close(self, name, make):
        pairs = []
        for clip in self.clips:
            original = self.originals[clip.name]
            self.assertTranscript(original, "original")
            result = voxquill(make(clip))
            self.assertTranscript(result, clip.name)
            pairs.append((original.text, result.text))
        total = support.aggregate_wer(pairs)
        print(f"\n{name}: WER {total:.1%} against the WAV clips (bound {self.LOSSY_BOUND:.0%})", file=sys.stderr)
        self.assertLessEqual(total, self.LOSSY_BOUND, f"WER vs the WAV clips {total:.1%}: " +
                             "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))

    def test_lossy_codecs(self):
        for name, options in self.LOSSY.items():
            with self.subTest(variant=name):
                self.check_close(name, lambda clip: self.audio.encode(clip.path, f"{clip.name}-{name}", *options))

    def test_a_video_soundtrack(self):
        # The picture is skipped unread; the soundtrack is the recording.
        for name in ("film.mp4", "film.mkv"):
            with self.subTest(variant=name):
                self.check_close(name, lambda clip: self.audio.with_video(clip.path, f"{clip.name}-{name}",
                                                                          "-c:a", "aac"))

    def test_lossless_in_any_container_is_identical(self):
        clip = self.clips[0]
        for name, options in {"flac.mkv": ("-c:a", "flac"), "pcm.mov": ("-c:a", "pcm_s16be"),
                              "alac.m4a": ("-c:a", "alac")}.items():
            with self.subTest(variant=name):
                result = voxquill(self.audio.encode(clip.path, f"{clip.name}-{name}", *options))
                self.assertTranscript(result)
                self.assertEqual(result.stdout, self.originals[clip.name].stdout)

    def test_amr_narrowband_reads_as_its_own_decoding(self):
        # A phone's 8 kHz AMR-NB, held to FFmpeg's own decoding of it,
        # written as 8 kHz float WAV: the same samples, so the same words.
        # Debian's ffmpeg has no AMR-NB encoder; sox has.
        clip = self.clips[0]
        amr = self.audio.sox(f"{clip.name}.amr", clip.path, "-r", 8000, "-t", "amr-nb", "{out}")
        decoded = self.audio.encode(amr, f"{clip.name}-amr-decoded.wav", "-c:a", "pcm_f32le")
        result = voxquill(amr)
        self.assertFalse(result.timed_out, result.describe())
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.describe())
        self.assertTrue(result.stdout, result.describe())
        self.assertEqual(result.stdout, voxquill(decoded).stdout)


class DegradedCopies(Case):
    """Copies of the readings as recordings often come: through a telephone
    band or recorded at 8 kHz (nothing above 4 kHz), or far too quiet.
    Their words come close to what was read."""

    # Measured against what was read (71 words; the clean clips get 1.4%):
    # 8 kHz 1.4%, telephone band 2.8%, 30 dB quieter 1.4%. The bounds fail
    # on a copy that reaches the recognizer garbled (resampled wrongly, cut,
    # or scaled to nothing), not on a few words.
    NARROW_BAND_BOUND = 0.1
    QUIET_BOUND = 0.06

    @classmethod
    def setUpClass(cls):
        short_inputs_only("every clip degraded three ways")
        support.require_tools("sox")
        cls.audio = support.AudioDir()
        cls.clips = support.librivox_clips()

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def check_close(self, variant, bound, *sox_arguments):
        pairs = []
        for clip in self.clips:
            result = voxquill(self.audio.sox(f"{clip.name}-{variant}.wav", clip.path, *sox_arguments))
            self.assertTranscript(result, variant)
            pairs.append((clip.reference, result.text))
        total = support.aggregate_wer(pairs)
        print(f"\n{variant}: WER {total:.1%} (bound {bound:.0%})", file=sys.stderr)
        self.assertLessEqual(total, bound, f"{variant}: WER {total:.1%}: " +
                             "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))

    def test_recorded_at_8_khz(self):
        self.check_close("8k", self.NARROW_BAND_BOUND, "-r", 8000, "{out}")

    def test_through_a_telephone_band_at_16_khz(self):
        self.check_close("telephone", self.NARROW_BAND_BOUND, "{out}", "sinc", "300-3400")

    def test_30_db_quieter(self):
        self.check_close("quiet", self.QUIET_BOUND, "{out}", "gain", "-30")


class Pipes(Case):
    """A recording read from a pipe, as a Unix tool reads one: the same words
    as from its file."""

    @classmethod
    def setUpClass(cls):
        support.require_tools("ffmpeg", "sox")
        cls.audio = support.AudioDir()
        cls.expected = voxquill(SHORT_CLIP)
        cls.webm = cls.audio.encode(SHORT_CLIP, "clip.webm", "-c:a", "libopus")

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def assertSameAsFile(self, result, file_result=None):
        expected = file_result or self.expected
        self.assertTranscript(expected, "from the file")
        self.assertTranscript(result)
        self.assertEqual(result.stdout, expected.stdout)

    def test_standard_input_from_a_pipe(self):
        for path, from_file in ((SHORT_CLIP, self.expected), (self.webm, None)):
            with self.subTest(path.name):
                self.assertSameAsFile(support.run_piped([binary("voxquill"), "/dev/stdin"], path.read_bytes()),
                                      from_file or voxquill(path))

    def test_standard_input_redirected_from_a_file(self):
        with open(SHORT_CLIP, "rb") as recording:
            self.assertSameAsFile(voxquill("/dev/stdin", stdin=recording))

    def test_process_substitution(self):
        result = support.run(["bash", "-c", '"$0" <(sox "$1" -t flac -)', binary("voxquill"), SHORT_CLIP])
        self.assertSameAsFile(result)

    def test_a_named_pipe_whose_writer_comes_later(self):
        fifo = support.make_fifo(self.audio.path, "voice.wav")
        proc = support.spawn([binary("voxquill"), fifo])
        try:
            time.sleep(1)  # the run waits for its writer meanwhile
            with open(fifo, "wb") as pipe:
                pipe.write(SHORT_CLIP.read_bytes())
            out, err = proc.communicate(timeout=support.DEFAULT_TIMEOUT)
        finally:
            support.kill_group(proc)
            fifo.unlink()
        self.assertEqual((proc.returncode, err), (0, b""))
        self.assertEqual(out, self.expected.stdout)

    def test_ffmpeg_decoding_a_video_into_the_pipe(self):
        film = self.audio.with_video(SHORT_CLIP, "film.mp4", "-c:a", "aac")
        result = support.run(["bash", "-c", 'ffmpeg -nostdin -v error -i "$1" -f wav - | "$0" /dev/stdin',
                              binary("voxquill"), film])
        self.assertSameAsFile(result, voxquill(film))

    def test_a_long_recording_through_a_pipe(self):
        # Half a minute of speech, far more than a pipe or the reader's
        # buffer holds, decoded as it streams in: two pieces.
        clips = [c.path for c in support.librivox_clips()]
        long = self.audio.concatenate("long.wav", clips)
        self.assertSameAsFile(support.run_piped([binary("voxquill"), "/dev/stdin"], long.read_bytes()),
                              voxquill(long))


class Locale(Case):
    """Every English spelling transcribes English; an identifier naming no
    language the model knows falls back to it without a word; with no
    argument the environment decides."""

    NO_LOCALE = {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None}

    @classmethod
    def setUpClass(cls):
        cls.expected = voxquill(SHORT_CLIP, env=support.child_env(**cls.NO_LOCALE))

    def test_arguments(self):
        self.assertTranscript(self.expected)
        self.assertEqual(self.expected.stdout, SHORT_CLIP_TRANSCRIPT)
        identifiers = ["en_US.UTF-8", "en-US", "en_US@euro", "EN-us", "xx-YY", "C", "POSIX", "", "../en-us",
                       "x" * 4096, "ünïcode", "en\tUS"]
        for identifier in identifiers:
            with self.subTest(locale=identifier[:40]):
                result = voxquill(SHORT_CLIP, identifier)
                self.assertTranscript(result)
                self.assertEqual(result.stdout, self.expected.stdout)

    def test_another_language_the_model_knows(self):
        # The model knows German: the run is a transcript all the same,
        # whatever it makes of English speech.
        self.assertTranscript(voxquill(SHORT_CLIP, "de_DE.UTF-8"))

    def test_environment(self):
        settings = [
            {"LANG": "en_US.UTF-8"},
            {"LANG": "xx_YY.UTF-8"},
            {"LC_MESSAGES": "en_US.UTF-8", "LANG": "xx_YY"},
            {"LC_ALL": "C.UTF-8", "LANG": "en_US.UTF-8"},
            {"LC_ALL": "xx_YY", "LC_MESSAGES": "en_US"},
            {"LC_ALL": "", "LC_MESSAGES": "", "LANG": ""},
        ]
        for setting in settings:
            with self.subTest(**setting):
                env = support.child_env(**{**self.NO_LOCALE, **setting})
                result = voxquill(SHORT_CLIP, env=env)
                self.assertTranscript(result)
                self.assertEqual(result.stdout, self.expected.stdout)

    def test_argument_over_environment(self):
        env = support.child_env(LC_ALL="xx_YY.UTF-8", LANG="xx_YY.UTF-8")
        result = voxquill(SHORT_CLIP, "en-US", env=env)
        self.assertTranscript(result)
        self.assertEqual(result.stdout, self.expected.stdout)


# The model.bin of a Whisper model converted for CTranslate2: a u32 format
# version, the model kind's name (a u16 length counting a closing NUL, the bytes,
# the NUL) and a u32 revision, a u32 count of variables, each a name, a u8
# rank, its u32 dimensions, a u8 type and a u32 byte count before its bytes;
# then a u32 count of aliases, each two names.
ITEM_BYTES = {0: 4, 1: 1, 2: 2, 3: 4, 4: 2, 5: 2}  # by type: float32 int8 int16 int32 float16 bfloat16


def read_name(data, at):
    size, = struct.unpack_from("<H", data, at)
    return data[at + 2:at + 1 + size].decode(), at + 2 + size


def name_bytes(name):
    raw = name.encode() + b"\0"
    return struct.pack("<H", len(raw)) + raw


def model_variables(path):
    """(header bytes, [(name, offset of its dimensions, dims, type, byte count)],
    alias bytes) of the model.bin at PATH, reading only its headers."""
    with open(path, "rb") as model:
        head = model.read(4096)
        _, at = read_name(head, 4)
        header = head[:at + 4]
        count, = struct.unpack_from("<I", head, at + 4)
        at += 8
        variables = []
        for _ in range(count):
            model.seek(at)
            chunk = model.read(1024)
            name, used = read_name(chunk, 0)
            rank = chunk[used]
            dims = struct.unpack_from(f"<{rank}I", chunk, used + 1)
            kind, size = struct.unpack_from("<BI", chunk, used + 1 + 4 * rank)
            variables.append((name, at + used + 1, dims, kind, size))
            at += used + 1 + 4 * rank + 5 + size
        model.seek(at)
        aliases = model.read()
    return header, variables, aliases


class BadModels(Case):
    """A neural model that is missing, cut short, damaged or of the wrong
    shape: the run says it cannot load it, at once, without a crash, and
    writes nothing else. The build given by --test-models looks for models
    first in a folder of the build's own, where each case puts its copy of
    the installed model with one thing wrong (the large model.bin as a
    symbolic link wherever it is intact)."""

    CANNOT_LOAD = b"cannot load the speech model whisper-base\n"
    # Where scripts/install-model puts the model.
    INSTALLED = Path("/usr/local/share/voxquill/models/whisper-base")

    @classmethod
    def setUpClass(cls):
        if TEST_MODELS_FOLDER is None:
            raise unittest.SkipTest("--test-models-folder not given")
        if not (cls.INSTALLED / "model.bin").is_file():
            raise unittest.SkipTest(f"no model in {cls.INSTALLED} (scripts/install-model)")
        cls.folder = TEST_MODELS_FOLDER / "whisper-base"
        # The test's own folder: what a run that was killed left goes.
        shutil.rmtree(cls.folder, ignore_errors=True)
        TEST_MODELS_FOLDER.mkdir(parents=True, exist_ok=True)
        cls.header, cls.variables, cls.aliases = model_variables(cls.INSTALLED / "model.bin")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def model(self, model_bin="link", config="copy", vocabulary="copy"):
        """The model folder, each of its files a copy of the installed one
        ("copy"), a link to it ("link"), absent (None) or these bytes."""
        self.folder.mkdir()
        for name, how in (("model.bin", model_bin), ("config.json", config), ("vocabulary.json", vocabulary)):
            target = self.folder / name
            if how == "copy":
                shutil.copyfile(self.INSTALLED / name, target)
            elif how == "link":
                target.symlink_to(self.INSTALLED / name)
            elif how is not None:
                target.write_bytes(how)
        return self.folder / "model.bin"

    def run_with_models(self):
        return support.run([binary("test_models"), SHORT_CLIP])

    def assertCannotLoad(self, what):
        result = self.run_with_models()
        self.assertFailure(result, self.CANNOT_LOAD, what)

    def test_the_intact_model_through_links_transcribes(self):
        # The folder as the other cases make it, nothing wrong: so each of
        # them fails by what it breaks.
        self.model(config="link", vocabulary="link")
        result = self.run_with_models()
        self.assertTranscript(result)
        self.assertEqual(result.stdout, SHORT_CLIP_TRANSCRIPT)

    def test_no_model_folder(self):
        self.assertFailure(self.run_with_models(), b"unavailable\n")

    def test_missing_or_unreadable_files(self):
        cases = {
            "no model.bin": dict(model_bin=None),
            "no config.json": dict(config=None),
            "no vocabulary.json": dict(vocabulary=None),
            "an empty model.bin": dict(model_bin=b""),
            "a vocabulary.json that is not JSON": dict(vocabulary=b"<html>502 Bad Gateway</html>\n"),
            "a vocabulary.json cut short": dict(vocabulary=(self.INSTALLED / "vocabulary.json").read_bytes()[:5000]),
            "a vocabulary.json of ten tokens": dict(vocabulary=b'["!", "#", "$", "%", "&", "(", ")", "*", "+", ","]'),
            "a config.json that is not JSON": dict(config=b"{\"alignment_heads\": [[\n"),
        }
        for what, files in cases.items():
            with self.subTest(what):
                try:
                    self.model(**files)
                    self.assertCannotLoad(what)
                finally:
                    shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_damaged_model_bin(self):
        # One whole copy, damaged a way at a time and mended after each.
        model_bin = self.model(model_bin="copy")
        layer = {name: (dims_at, dims) for name, dims_at, dims, _, _ in self.variables}
        dims_at, dims = layer["encoder/layer_0/ffn/linear_0/weight"]
        self.assertEqual(dims, (2048, 512))
        damages = {
            # A format version from the future.
            "its first byte changed": (0, bytes([self.header[0] ^ 0xFF])),
            # Its bytes still fit its shape; the shape fits no layer.
            "a weight's shape transposed": (dims_at, struct.pack("<2I", 512, 2048)),
            # A shape its byte count does not hold.
            "a weight's shape larger than its bytes": (dims_at, struct.pack("<2I", 4096, 512)),
            "a count of variables far too large": (len(self.header), struct.pack("<I", 0xFFFFFFFF)),
        }
        for what, (at, damage) in damages.items():
            with self.subTest(what):
                with open(model_bin, "r+b") as model:
                    model.seek(at)
                    intact = model.read(len(damage))
                    model.seek(at)
                    model.write(damage)
                try:
                    self.assertCannotLoad(what)
                finally:
                    with open(model_bin, "r+b") as model:
                        model.seek(at)
                        model.write(intact)
        # Cut short: half-way through the weights, inside the first name.
        size = model_bin.stat().st_size
        for what, keep in (("cut in half", size // 2), ("cut after 1000 bytes", 1000), ("cut after 20 bytes", 20),
                           ("without its last byte", size - 1)):
            with self.subTest(what):
                os.truncate(model_bin, keep)
                self.assertCannotLoad(what)

    def test_a_small_model_bin_with_every_tensor_the_wrong_shape(self):
        # Every variable of the real file, of its rank and type, but each
        # dimension 1 (the scalars as they are): well formed, and no use.
        parts = [self.header]
        with open(self.INSTALLED / "model.bin", "rb") as real:
            for name, dims_at, dims, kind, size in self.variables:
                if dims:
                    dims, size = (1,) * len(dims), ITEM_BYTES[kind]
                    data = bytes(size)
                else:
                    real.seek(dims_at + 5)
                    data = real.read(size)
                parts += [name_bytes(name), bytes([len(dims)]), struct.pack(f"<{len(dims)}I", *dims),
                          struct.pack("<BI", kind, size), data]
        parts.append(self.aliases)
        self.model(model_bin=b"".join(parts))
        self.assertCannotLoad("every tensor the wrong shape")


def main():
    global BINARIES, TEST_MODELS_FOLDER
    folders = argparse.ArgumentParser(add_help=False, allow_abbrev=False)
    folders.add_argument("--test-models-folder", type=Path, default=None)
    known, argv = folders.parse_known_args(sys.argv[1:])
    TEST_MODELS_FOLDER = known.test_models_folder
    BINARIES, rest = support.binary_arguments(
        argv=[sys.argv[0], *argv],
        options=("--voxquill", "--without-key", "--without-models", "--long-deadline", "--test-models"),
        description=__doc__)
    if BINARIES.voxquill is None:
        sys.exit("file_mode_test.py: --voxquill PATH is required")
    unittest.main(argv=rest, verbosity=2)


if __name__ == "__main__":
    main()
