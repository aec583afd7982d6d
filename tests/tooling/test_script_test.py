"""scripts/test with stand-ins for cmake, ctest and the fuzzers: a step that
fails fails the run, a run where nothing fails passes, and nothing is tested
after a failed configure or build (a reused build folder still holds the
binaries of the last good build). The same of `scripts/test --quick`, which
builds and tests the plain build alone, with end-to-end groups that must
all be registered."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "test"
E2E_CMAKE = ROOT / "tests" / "e2e" / "CMakeLists.txt"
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


def quick_e2e_groups():
    """The end-to-end tests scripts/test --quick runs, by name."""
    listing = re.search(r"^quick_e2e=\(([^)]*)\)", SCRIPT.read_text(), re.MULTILINE)
    return ["e2e_" + name for name in listing.group(1).split()]


def registered_e2e_tests():
    """Every end-to-end test tests/e2e/CMakeLists.txt registers: one per
    group of each foreach, and the single ones."""
    text = E2E_CMAKE.read_text()
    names = re.findall(r"add_test\(NAME (e2e_\w+)\s", text)
    for items, body in re.findall(r"foreach\(group IN ITEMS ([^)]*)\)(.*?)endforeach", text, re.DOTALL):
        for prefix in re.findall(r"add_test\(NAME (e2e_\w*)\$\{group\}", body):
            names += [prefix + group for group in items.split()]
    return names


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

    def test_quick_builds_and_tests_the_plain_build_alone(self):
        status, calls = self.run_script("none", "--quick")
        self.assertEqual(status, 0, calls)
        self.assertEqual([c.split()[:4] for c in calls if c.startswith("cmake -S")],
                         [["cmake", "-S", ".", "-B"]], calls)
        self.assertIn("-B build-check -DVOXQUILL_WERROR=ON", calls[0])
        self.assertFalse([c for c in calls if "fuzz" in c or "asan" in c or "tsan" in c], calls)
        tests = [c.split() for c in calls if c.startswith("ctest")]
        self.assertEqual(len(tests), 2, calls)
        for args in tests:
            self.assertIn("build-check", args)
            self.assertIn("--no-tests=error", args)
            self.assertIn("--timeout", args)
        # Every test but the end-to-end ones, then the chosen end-to-end groups.
        self.assertEqual(tests[0][-2:], ["-LE", "e2e"])
        self.assertEqual(tests[1][-2], "-R")
        self.assertEqual(tests[1][-1], "^e2e_(" + "|".join(g[4:] for g in quick_e2e_groups()) + ")$")

    def test_quick_fails_on_a_failed_test_and_tests_nothing_after_a_failed_build(self):
        for failing in ("test", "ctest * -LE e2e", "ctest * -R *"):
            with self.subTest(failing=failing):
                status, calls = self.run_script(failing, "--quick")
                self.assertNotEqual(status, 0, calls)
                self.assertEqual(len([c for c in calls if c.startswith("ctest")]), 2, calls)
        for step in ("configure", "build"):
            with self.subTest(failing=step):
                status, calls = self.run_script(step, "--quick")
                self.assertNotEqual(status, 0, calls)
                self.assertEqual([c for c in calls if c.startswith("ctest")], [], calls)

    def test_quick_names_only_registered_end_to_end_groups(self):
        # A group renamed or removed would otherwise drop out of the quick
        # run without a word: ctest -R runs whatever matches.
        registered = registered_e2e_tests()
        self.assertIn("e2e_voxquill_batch", registered)
        self.assertIn("e2e_bad_input_Starved", registered)
        groups = quick_e2e_groups()
        self.assertTrue(groups)
        self.assertEqual([g for g in groups if g not in registered], [])
        self.assertEqual(len(set(groups)), len(groups), groups)

    def test_an_unknown_argument_is_refused_before_anything_runs(self):
        for args in (["--fast"], ["--quick", "extra"], ["build-check"]):
            with self.subTest(args=args):
                status, calls = self.run_script("none", *args)
                self.assertEqual(status, 2)
                self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
