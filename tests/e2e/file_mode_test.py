#!/usr/bin/env python3
"""End-to-end tests of file mode: the built program run on real recordings.

    file_mode_test.py --voxquill PATH [--without-key PATH] [--without-models PATH]
                      [unittest arguments, e.g. a class name such as RecordedSpeech]

Tests needing a binary that was not given are skipped. Audio variants are
made with sox in a temporary folder; nothing binary lives in the repository.
"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import support  # noqa: E402

BINARIES = None  # set from the command line in main()

# Measured with the Debian en-us model at default settings: librivox 36.6%,
# cards 47.6% (the cards clips are decoded with the general language model,
# not their grammar). The bounds leave room for engine-build differences but
# fail on audio that reaches the recognizer damaged or cut short.
LIBRIVOX_WER_BOUND = 0.45
CARDS_WER_BOUND = 0.65

SHORT_CLIP = support.LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0880.wav"


def binary(name):
    path = getattr(BINARIES, name, None)
    if path is None:
        raise unittest.SkipTest(f"--{name.replace('_', '-')} not given")
    return path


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
        text = stdout.decode("utf-8")
        self.assertTrue(text.endswith("\n") and text.count("\n") == 1, f"not one line: {context}")
        line = text[:-1]
        self.assertEqual(line, line.strip(), f"untrimmed: {context}")
        self.assertNotIn("  ", line, f"double space: {context}")
        tokens = line.split(" ")
        first = tokens[0]
        self.assertEqual(first[:1], first[:1].upper(), f"first letter not capitalized: {context}")
        for token in tokens:
            # Engine words are lowercase; only the pronoun (and its
            # contractions) and the sentence start are capitalized.
            self.assertNotRegex(token, r"^i('.*)?$", f"pronoun I left lowercase: {context}")
        for token in tokens[1:]:
            if token != "I" and not token.startswith("I'"):
                self.assertEqual(token, token.lower(), f"stray capital in {token!r}: {context}")
        self.assertNotRegex(line, r"[,;:!?\"]", f"punctuation added: {context}")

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
        # Pins the engine settings: a change here shows in every transcript.
        self.assertEqual(self.outputs["sense_and_sensibility_01_austen_64kb-0880"].stdout,
                         b"He was not an illness those young man\n")

    def test_pronoun_capitalized(self):
        support.require_tools("flite")
        with support.AudioDir() as audio:
            spoken = "yesterday i went home and then i slept for a long time"
            result = voxquill(support.synthesize(audio.path, "pronoun.wav", spoken))
            self.assertTranscript(result)
            self.assertIn("I", result.text.split(), result.describe())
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
        self.assertLessEqual(support.wer(reference, result.text), LIBRIVOX_WER_BOUND, result.describe())
        self.assertLessEqual(support.wer(separate, result.text), 0.25, result.describe())
        last = support.words(self.outputs[clips[-1].name].text)
        tail = support.words(result.text)[-len(last):]
        self.assertLessEqual(support.wer(" ".join(last), " ".join(tail)), 0.5,
                             "last utterance lost: " + result.describe())

class ManyVoices(Case):
    """Real speech of twelve voices, each measured for the warp that fits it
    before it is decoded: the words come out within a bound, whichever warp
    each voice gets."""

    # Measured: 56.3% over these clips (190 words), 54.7% before warps were
    # chosen (they gain on all 1561 words of this speech, not on every dozen
    # clips); the engine's own programs get 61-74% on such speech. The bound
    # fails on a warp that takes words away, not on a voice or two.
    BOUND = 0.65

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
        self.assertLessEqual(total, self.BOUND)


class Pieces(Case):
    """A recording long enough to be cut at its pauses into pieces, decoded
    on both cores: the words come back whole and in order."""

    # The engine's own program with the search voxquill gives a recording of
    # this length (platform/speech/sphinx/decoder_settings.h), on the whole file.
    ENGINE = ("pocketsphinx_continuous", "-maxhmmpf", "5000", "-fwdflat", "yes", "-bestpath", "yes",
              "-logfn", "/dev/null")
    # Measured: 10% of the words differ, where each cut starts a fresh
    # utterance; a piece lost, doubled or out of place is far more.
    WHOLE_BOUND = 0.2

    def engine_whole(self, wav):
        model = support.MODEL
        result = support.run([*self.ENGINE, "-infile", wav, "-hmm", model / "en-us", "-lm", model / "en-us.lm.bin",
                              "-dict", model / "cmudict-en-us.dict"], timeout=600)
        self.assertEqual(result.returncode, 0, result.describe())
        # One line per utterance; blank lines for stretches with no words.
        return " ".join(line.strip() for line in result.text.splitlines() if line.strip())

    def test_a_recording_cut_into_pieces_gives_the_words_of_the_whole(self):
        support.require_tools("sox", self.ENGINE[0])
        with support.AudioDir() as audio:
            # 96 s, of it 72 s of speech: three or four pieces of 20 to 30 s.
            wav, reference = support.long_recording(audio, "long", 95.0)
            # What is checked is the words, not the pace: on a busy machine
            # a minute and a half may take longer than the 45-s deadline.
            result = support.run([binary("long_deadline"), wav], timeout=900)
            whole = self.engine_whole(wav)
        self.assertTranscript(result)
        self.assertLessEqual(support.wer(whole, result.text), self.WHOLE_BOUND,
                             f"the engine on the whole file: {whole!r}; voxquill: {result.describe()}")
        self.assertLessEqual(support.wer(reference, result.text), LIBRIVOX_WER_BOUND, result.describe())


class Noise(Case):
    """Speech under steady white noise 20 dB below it (sox's noise, fixed
    seed): the noise is taken out before decoding, so the words come closer
    to those of the clean recording."""

    # Measured, WER of the noisy copies' words against the clean ones'
    # (the ten test clips and the three sentences below): 41.6% before
    # denoising, 34.3% with it; 38.9% once the words the engine is unsure of
    # are left out of both, since noise makes more of them unsure.
    BOUND = 0.40

    # Besides the test clips, dictation in three of flite's voices.
    DICTATION = {
        "slt": "please book a table for four people at the italian restaurant on friday evening",
        "awb": "the quarterly report needs two more charts before it goes to the board on monday",
        "rms": "turn off the lights in the kitchen and set an alarm for seven in the morning",
    }

    @classmethod
    def setUpClass(cls):
        support.require_tools("sox", "flite")
        cls.audio = support.AudioDir()
        cls.sources = {c.name: c.path for c in support.librivox_clips() + support.cards_clips()}
        for voice, text in cls.DICTATION.items():
            cls.sources[voice] = support.synthesize(cls.audio.path, f"{voice}.wav", text, voice=voice)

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
        for name, path in self.sources.items():
            clean = voxquill(path)
            noisy = voxquill(self.noisy(name, path))
            with self.subTest(clip=name):
                self.assertTranscript(clean)
                self.assertTranscript(noisy)
            pairs.append((clean.text, noisy.text))
        total = support.aggregate_wer(pairs)
        print(f"\nwhite noise at 20 dB: WER {total:.1%} against the clean words (bound {self.BOUND:.1%})",
              file=sys.stderr)
        self.assertLessEqual(total, self.BOUND, "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))


class AudioFormats(Case):
    """The same speech in any sound-file layout gives the same words.
    (24-bit, 32-bit float, 8-bit, mu-law and AIFF are rows of the bad-input
    table, bad_input_test.py.)"""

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
    RESAMPLED_BOUND = 0.15  # measured: 5.2% at worst
    # Lossy encodings: the words may drift, the speech must survive.
    LOSSY = {
        "clip.ogg": (),
    }
    LOSSY_BOUND = 0.4  # measured: 6%

    @classmethod
    def setUpClass(cls):
        support.require_tools("sox")
        cls.audio = support.AudioDir()
        cls.clips = support.librivox_clips() + support.cards_clips()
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
                    self.assertTranscript(result, clip.name)
                    pairs.append((self.original(clip).text, result.text))
                total = support.aggregate_wer(pairs)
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
        clips = support.librivox_clips()
        sides = {"left-only.wav": (("-c", "2"), ("remix", "1", "0")),
                 "right-only.wav": (("-c", "2"), ("remix", "0", "1"))}
        results = self.check_close(sides, 0.25, clips)  # measured 10%
        for clip in clips:
            with self.subTest(clip=clip.name):
                self.assertEqual(results["left-only.wav", clip.name].stdout,
                                 results["right-only.wav", clip.name].stdout)

    def test_narrowband_8k(self):
        # The en-us model is trained on 16 kHz audio and has no use for speech
        # cut at 4 kHz (sox's own 8 kHz -> 16 kHz copy decodes just as badly),
        # so only check the file is taken, resampled and decoded.
        words = 0
        for clip in support.librivox_clips():
            with self.subTest(clip=clip.name):
                result = voxquill(self.variant(clip, "8k.wav", ("-r", "8000")))
                self.assertFalse(result.timed_out, result.describe())
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.describe())
                if result.stdout:
                    self.assertWellFormed(result.stdout, result.describe())
                words += len(support.words(result.text))
        self.assertGreater(words, 0)


class Containers(Case):
    """The same speech in the containers and codecs recordings come in today
    gives the same words: two librivox clips, each made into each with ffmpeg.
    Lossless codecs show that no sample is lost or changed on the way; lossy
    ones that each codec's path is sound."""

    # Measured against the WAV clips' transcripts (31 words): M4A 12.9%,
    # WebM 0%, MP3 6.5%, WMA 16.1%, the MP4 and MKV soundtracks 12.9%. MP3
    # and WMA need 64 and 96 kbit/s: at the MP3 encoder's default for 16 kHz
    # (24 kbit/s) the codec alone costs 66%. A broken path costs near 100%.
    LOSSY_BOUND = 0.3
    LOSSY = {
        "voice-memo.m4a": ("-c:a", "aac", "-b:a", "96k"),
        "clip.webm": ("-c:a", "libopus"),
        "clip.mp3": ("-c:a", "libmp3lame", "-b:a", "64k"),
        "clip.wma": ("-c:a", "wmav2", "-b:a", "96k"),
    }

    @classmethod
    def setUpClass(cls):
        support.require_tools("ffmpeg", "sox")
        cls.audio = support.AudioDir()
        cls.clips = [c for c in support.librivox_clips() if c.name.endswith(("0870", "0880"))]
        cls.originals = {c.name: voxquill(c.path) for c in cls.clips}

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def check_close(self, make):
        pairs = []
        for clip in self.clips:
            original = self.originals[clip.name]
            self.assertTranscript(original, "original")
            result = voxquill(make(clip))
            self.assertTranscript(result, clip.name)
            pairs.append((original.text, result.text))
        total = support.aggregate_wer(pairs)
        self.assertLessEqual(total, self.LOSSY_BOUND, f"WER vs the WAV clips {total:.1%}: " +
                             "; ".join(f"{r!r} -> {h!r}" for r, h in pairs))

    def test_lossy_codecs(self):
        for name, options in self.LOSSY.items():
            with self.subTest(variant=name):
                self.check_close(lambda clip: self.audio.encode(clip.path, f"{clip.name}-{name}", *options))

    def test_a_video_soundtrack(self):
        # The picture is skipped unread; the soundtrack is the recording.
        for name in ("film.mp4", "film.mkv"):
            with self.subTest(variant=name):
                self.check_close(lambda clip: self.audio.with_video(clip.path, f"{clip.name}-{name}", "-c:a", "aac"))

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
    """Copies of the clips as recordings often come: through a telephone
    band or recorded at 8 kHz (nothing above 4 kHz, where a third of the
    en-us model's filter bank looks), or far too quiet. Their words come
    close to the clean clips'."""

    # Measured against the clean clips' transcripts (71 words): 8 kHz 22.5%,
    # telephone band 32.4%, 30 dB quieter 7.0%. Decoded from the model's
    # start-up mean, as this program once did, the narrow-band copies were
    # near 93%.
    NARROW_BAND_BOUND = 0.45
    QUIET_BOUND = 0.2

    @classmethod
    def setUpClass(cls):
        support.require_tools("sox")
        cls.audio = support.AudioDir()
        cls.clips = support.librivox_clips()
        cls.clean = [voxquill(c.path) for c in cls.clips]

    @classmethod
    def tearDownClass(cls):
        cls.audio.cleanup()

    def check_close(self, variant, bound, *sox_arguments):
        pairs = []
        for clip, clean in zip(self.clips, self.clean):
            self.assertTranscript(clean, "clean")
            result = voxquill(self.audio.sox(f"{clip.name}-{variant}.wav", clip.path, *sox_arguments))
            self.assertTranscript(result, variant)
            pairs.append((clean.text, result.text))
        total = support.aggregate_wer(pairs)
        self.assertLessEqual(total, bound, f"{variant} against the clean clips {total:.1%}: " +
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
        for path in (SHORT_CLIP, self.webm):
            with self.subTest(path.name):
                self.assertSameAsFile(support.run_piped([binary("voxquill"), "/dev/stdin"], path.read_bytes()),
                                      voxquill(path))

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
        # buffer holds, decoded as it streams in.
        clips = [c.path for c in support.librivox_clips()]
        long = self.audio.concatenate("long.wav", clips)
        self.assertSameAsFile(support.run_piped([binary("voxquill"), "/dev/stdin"], long.read_bytes()),
                              voxquill(long))


class Locale(Case):
    """Every English spelling uses the en-us model; anything without a model
    falls back to it without a word; with no argument the environment
    decides."""

    NO_LOCALE = {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None}

    @classmethod
    def setUpClass(cls):
        cls.expected = voxquill(SHORT_CLIP, env=support.child_env(**cls.NO_LOCALE))

    def test_arguments(self):
        self.assertTranscript(self.expected)
        identifiers = ["en_US.UTF-8", "en-US", "en_US", "en-us", "en_US@euro", "EN-us",
                       "xx-YY", "C", "POSIX", "", "de_DE.UTF-8", "../en-us", "x" * 4096, "ünïcode",
                       "en\tUS"]
        for identifier in identifiers:
            with self.subTest(locale=identifier[:40]):
                result = voxquill(SHORT_CLIP, identifier)
                self.assertTranscript(result)
                self.assertEqual(result.stdout, self.expected.stdout)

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


def main():
    global BINARIES
    BINARIES, rest = support.binary_arguments(
        options=("--voxquill", "--without-key", "--without-models", "--long-deadline"), description=__doc__)
    if BINARIES.voxquill is None:
        sys.exit("file_mode_test.py: --voxquill PATH is required")
    unittest.main(argv=rest, verbosity=2)


if __name__ == "__main__":
    main()
