"""scripts/test with stand-ins for cmake, ctest and the fuzzers: a step that
fails fails the run, a run where nothing fails passes, and nothing is tested
after a failed configure or build (a reused build folder still holds the
binaries of the last good build)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "test"
FUZZ_TARGETS = ("event_line", "audio_file", "weights_file")

# Logs each call, and fails a call that matches the pattern FAKE_FAILS.
# Configuring makes the build folder, as cmake does.
STAND_IN = """#!/usr/bin/env bash
call="$(basename "$0") $*"
echo "$call" >> "$FAKE_LOG"
case "$call" in
  "cmake -S . -B"*) mkdir -p "$4" ;;
esac
[[ "$call" != $FAKE_FAILS ]]
"""

# The calls that make each step fail, as patterns of FAKE_FAILS.
STEPS = {"none": "", "configure": "cmake -S *", "build": "cmake --build *", "test": "ctest *"}

# The seed maker and the fuzz targets: each logs its call, and a fuzz
# target whose call matches FAKE_FAILS has found an input that fails.
FUZZ_STAND_IN = """#!/usr/bin/env bash
call="$(basename "$0") $*"
echo "$call" >> "$FAKE_LOG"
echo "Done 1 runs in 1 second(s)"
[[ "$call" != $FAKE_FAILS ]]
"""


class TestScript(unittest.TestCase):
    def setUp(self):
        # A copy of the script in a folder of its own: it works where it lies,
        # and must not touch the real tree.
        self.root = Path(tempfile.mkdtemp(prefix="voxquill-script-"))
        (self.root / "scripts").mkdir()
        shutil.copy(SCRIPT, self.root / "scripts" / "test")
        self.bin = self.root / "bin"
        self.bin.mkdir()
        for name in ("cmake", "ctest"):
            path = self.bin / name
            path.write_text(STAND_IN)
            path.chmod(0o755)
        make_seeds = self.root / "tests" / "fuzz" / "make-seeds"
        make_seeds.parent.mkdir(parents=True)
        make_seeds.write_text(FUZZ_STAND_IN)
        make_seeds.chmod(0o755)
        fuzz_dir = self.root / "build-fuzz" / "tests" / "fuzz"
        fuzz_dir.mkdir(parents=True)
        for target in FUZZ_TARGETS:
            path = fuzz_dir / f"{target}_fuzz"
            path.write_text(FUZZ_STAND_IN)
            path.chmod(0o755)
        self.log = self.root / "calls.log"

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_script(self, failing, *args):
        """Runs the script with ARGS, failing the calls FAILING names: a step
        of STEPS, or a pattern of calls."""
        self.log.write_text("")
        env = dict(os.environ, PATH=f"{self.bin}:{os.environ['PATH']}", FAKE_LOG=str(self.log),
                   FAKE_FAILS=STEPS.get(failing, failing))
        done = subprocess.run([self.root / "scripts" / "test", *args], env=env, capture_output=True, timeout=60)
        return done.returncode, self.log.read_text().splitlines()

    def test_a_run_where_nothing_fails_passes_and_runs_every_step(self):
        status, calls = self.run_script("none")
        self.assertEqual(status, 0, calls)
        configured = [c.split()[c.split().index("-B") + 1] for c in calls if c.startswith("cmake -S")]
        self.assertEqual(configured, ["build-check", "build-asan", "build-tsan", "build-fuzz"], calls)
        self.assertEqual(len([c for c in calls if c.startswith("ctest")]), 3, calls)
        for target in FUZZ_TARGETS:
            self.assertTrue(any(c.startswith(f"{target}_fuzz ") for c in calls), calls)

    def test_a_failed_configure_tests_nothing(self):
        status, calls = self.run_script("configure")
        self.assertNotEqual(status, 0)
        self.assertEqual([c for c in calls if not c.startswith("cmake -S")], [], calls)

    def test_a_failed_build_tests_nothing(self):
        status, calls = self.run_script("build")
        self.assertNotEqual(status, 0)
        self.assertEqual([c for c in calls if c.startswith("ctest")], [], calls)

    def test_failed_tests_fail_the_run_and_every_test_has_a_time_limit(self):
        status, calls = self.run_script("test")
        self.assertNotEqual(status, 0)
        tests = [c.split() for c in calls if c.startswith("ctest")]
        self.assertEqual(len(tests), 3, calls)
        for args in tests:
            self.assertIn("--no-tests=error", args)
            self.assertIn("--timeout", args)

    def test_the_failed_tests_of_any_one_build_fail_the_run(self):
        for folder in ("build-check", "build-asan", "build-tsan"):
            with self.subTest(folder=folder):
                status, calls = self.run_script(f"ctest --test-dir {folder} *")
                self.assertNotEqual(status, 0, calls)
                # The other builds are tested all the same.
                self.assertEqual(len([c for c in calls if c.startswith("ctest")]), 3, calls)

    def test_a_fuzz_finding_fails_the_run(self):
        status, calls = self.run_script("audio_file_fuzz *")
        self.assertNotEqual(status, 0, calls)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
