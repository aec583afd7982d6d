#!/usr/bin/env python3
"""A fresh Debian 12 that installs the two packages transcribes with no
further step: debootstrap makes a minimal bookworm root in a scratch
folder, apt-get installs voxquill_*.deb and voxquill-model-*.deb there
(bringing in their dependencies from Debian's mirror), and `voxquill CLIP`
run inside the root prints what the build's program prints.

    debian_root_test.py --build-dir DIR [unittest arguments]

Slow (1.5 to 3 minutes here: debootstrap half a minute, apt-get install
about 40 seconds, each with a few hundred megabytes from deb.debian.org;
each step has a time limit, together within the test's) and for root only;
skipped without root, debootstrap or the network. Every command
inside the root runs in a mount namespace of its own, in which /proc is
mounted: the mount goes with the namespace, so none is ever left behind on
this machine, and the root is removed whatever happens.
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import support  # noqa: E402

BUILD_DIR = None  # set from the command line
CLIP = support.LIBRIVOX / "sense_and_sensibility_01_austen_64kb-0880.wav"
MIRROR = "http://deb.debian.org/debian"
SUITE = "bookworm"
# What a login shell on Debian has, whatever this process's environment.
ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
       "HOME": "/root", "DEBIAN_FRONTEND": "noninteractive"}
# Commands inside the root: /proc mounted in a private mount namespace,
# then chroot. The mount is undone explicitly and, whatever happens, when
# the namespace's last process ends.
IN_ROOT = ('root="$1"; shift; mount -t proc proc "$root/proc" || exit 111; '
           'chroot "$root" "$@"; status=$?; umount "$root/proc"; exit $status')


def network_reachable():
    try:
        with urllib.request.urlopen(f"{MIRROR}/dists/{SUITE}/Release", timeout=15) as reply:
            return reply.status == 200
    except OSError:
        return False


def mounts_under(folder):
    """The mount points at or under FOLDER in this mount namespace."""
    found = []
    for line in Path("/proc/self/mountinfo").read_text().splitlines():
        point = line.split()[4].replace("\\040", " ")
        if point == str(folder) or point.startswith(f"{folder}/"):
            found.append(point)
    return found


class DebianRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not support.is_root():
            raise unittest.SkipTest("debootstrap and chroot need root")
        support.require_tools("debootstrap", "chroot", "unshare", "mount", "umount", "cpack")
        if not network_reachable():
            raise unittest.SkipTest(f"{MIRROR} is not reachable")
        cls.scratch = Path(tempfile.mkdtemp(prefix="voxquill-debian-root-"))
        cls.addClassCleanup(cls.remove_scratch)
        cls.root = cls.scratch / "root"
        # The packages as this build makes them, for the prefix it was
        # configured with, which is where the program looks for its model.
        out = cls.scratch / "packages"
        step("cpack", ["cpack", "-G", "DEB", "--config", Path(BUILD_DIR) / "CPackConfig.cmake", "-B", out], 60,
             cwd=BUILD_DIR)
        cls.packages = sorted(out.glob("*.deb"))
        step("debootstrap", ["debootstrap", "--variant=minbase", SUITE, cls.root, MIRROR], 240)

    @classmethod
    def remove_scratch(cls):
        # A mount left under the root would have rmtree delete this
        # machine's files through it: undo any, and keep the folder if one
        # stays.
        for point in reversed(mounts_under(cls.scratch)):
            subprocess.run(["umount", "--lazy", point], capture_output=True, timeout=60)
        left = mounts_under(cls.scratch)
        if left:
            raise RuntimeError(f"still mounted, {cls.scratch} kept: {left}")
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def in_root(self, *argv, timeout):
        return support.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", IN_ROOT, "sh",
                            self.root, *argv], timeout=timeout, env=ENV)

    def assert_ran(self, what, result):
        print(f"{what}: {result.wall:.0f} s", file=sys.stderr)
        self.assertFalse(result.timed_out, f"{what}: {result.describe()}")
        self.assertEqual(result.returncode, 0,
                         f"{what}: {result.stdout.decode(errors='replace')[-3000:]} {result.describe()}")

    def test_the_installed_program_transcribes_a_clip(self):
        names = sorted(p.name for p in self.packages)
        self.assertEqual(len(names), 2, names)
        self.assertTrue(any(n.startswith("voxquill_") for n in names), names)
        self.assertTrue(any(n.startswith("voxquill-model-") for n in names), names)
        shutil.copyfile("/etc/resolv.conf", self.root / "etc" / "resolv.conf")
        inbox = self.root / "packages"
        inbox.mkdir()
        for package in self.packages:
            shutil.copy(package, inbox)
        shutil.copy(CLIP, inbox / CLIP.name)

        self.assert_ran("apt-get update", self.in_root("apt-get", "update", "-q", timeout=60))
        self.assert_ran("apt-get install", self.in_root("sh", "-c", "cd /packages && apt-get install -y -q "
                                                        "./voxquill_*.deb ./voxquill-model-*.deb", timeout=360))
        self.assertEqual(mounts_under(self.scratch), [])

        expected = support.run([Path(BUILD_DIR) / "app" / "voxquill", CLIP], env=ENV)
        self.assertEqual((expected.returncode, expected.stderr), (0, b""), expected.describe())
        result = self.in_root("voxquill", f"/packages/{CLIP.name}", timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.describe())
        self.assertTrue(result.stdout.endswith(b"\n") and len(result.stdout) > 1, result.describe())
        self.assertEqual(result.stdout, expected.stdout)


def step(what, argv, timeout, cwd=None):
    """Runs ARGV (killed with its process group after TIMEOUT seconds),
    saying how long it took; raises if it fails."""
    done = support.run(argv, timeout=timeout, cwd=cwd)
    print(f"{what}: {done.wall:.0f} s", file=sys.stderr)
    if done.timed_out or done.returncode != 0:
        raise AssertionError(f"{what}: {done.stdout.decode(errors='replace')[-3000:]} {done.describe()}")


if __name__ == "__main__":
    support.main_with_build_dir(globals())
