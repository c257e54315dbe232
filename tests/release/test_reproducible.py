"""The release is the same bytes from the same source: two clean checkouts of
the sources, at different paths, built one after the other with docs/building.md's
commands (the win32 preset), one with as many jobs as there are CPUs and one
with two, give one zqrenew.exe, byte for byte, and one zqrenew.exe.sha256; and it is the .exe this build made, the one the other
tests run. Nothing of where or when a build ran is in the image."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

SOURCE = Path(os.environ["ZQ_SOURCE"])  # the checkout this build was made from
EXE = Path(os.environ["ZQ_EXE"])  # this build's zqrenew.exe
CMAKE = os.environ.get("ZQ_CMAKE", "cmake")

# Two checkouts whose paths differ in length and depth, so that a path or
# anything laid out after one would move; each built with its number of jobs
# (None: Ninja's own, as many as there are CPUs), so that an order that came
# from which job ended first would differ too.
CHECKOUTS = (("one/zqrenew", None), ("checkout-number-two/of/zqrenew", 2))
# What a checkout does not hold: build folders, Git's own, Python's caches.
NOT_SOURCES = shutil.ignore_patterns("build", ".git", "__pycache__")


def build(checkout: Path, jobs) -> Path:
    """Builds zqrenew.exe in the checkout with the win32 preset; its path."""
    parallel = [] if jobs is None else ["--parallel", str(jobs)]
    for step in ([CMAKE, "--preset", "win32"], [CMAKE, "--build", "--preset", "win32", "--target", "zqrenew", *parallel]):
        run = subprocess.run(step, cwd=checkout, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=500)
        if run.returncode != 0:
            raise AssertionError(f"{' '.join(step)} in {checkout} failed:\n{run.stdout.decode(errors='replace')}")
    return checkout / "build" / "win32" / "zqrenew.exe"


def differences(first: bytes, second: bytes, limit=8) -> str:
    """Where two images differ: their sizes and the first differing offsets."""
    offsets = [at for at in range(min(len(first), len(second))) if first[at] != second[at]][:limit]
    return f"sizes {len(first)} and {len(second)}; first differing offsets {[hex(at) for at in offsets]}"


class ReproducibleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="zqrenew-reproducible-"))
        cls.checkouts = [cls.folder / name for name, _ in CHECKOUTS]
        cls.exes = []
        for checkout, (_, jobs) in zip(cls.checkouts, CHECKOUTS):
            shutil.copytree(SOURCE, checkout, ignore=NOT_SOURCES)
            started = time.time()
            cls.exes.append(build(checkout, jobs))
            print(f"\nbuilt {cls.exes[-1]} ({jobs or 'all'} jobs) in {time.time() - started:.1f} s", flush=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_two_clean_checkouts_at_different_paths_and_times_build_the_same_bytes(self):
        first, second = (exe.read_bytes() for exe in self.exes)
        # One after the other: the second was linked in a later second, so a
        # time of the link in the image would differ.
        self.assertGreaterEqual(self.exes[1].stat().st_mtime - self.exes[0].stat().st_mtime, 1)
        self.assertTrue(first == second, differences(first, second))
        for checkout in self.checkouts:
            for path in {checkout.as_posix(), str(checkout).replace("/", "\\")}:
                with self.subTest(path=path):
                    self.assertNotIn(path.encode(), first)
                    self.assertNotIn(path.encode("utf-16-le"), first)

    def test_they_are_the_release_this_build_made(self):
        built = EXE.read_bytes()
        clean = self.exes[0].read_bytes()
        self.assertTrue(built == clean, differences(built, clean))

    def test_each_writes_the_same_sha256_line_beside_it(self):
        line = f"{hashlib.sha256(EXE.read_bytes()).hexdigest()}  zqrenew.exe\n".encode()
        for exe in [EXE, *self.exes]:
            with self.subTest(exe=exe):
                self.assertEqual(Path(f"{exe}.sha256").read_bytes(), line)


if __name__ == "__main__":
    unittest.main()
