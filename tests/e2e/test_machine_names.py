"""The machine's names under Wine, taken first by another process: the
setup's job, made empty by a process that ends with 0 everything that
joins it, and the renewal's mutex, held open without being owned. A
renewal never ends 0 unless devenv ran to its end, and /check ends with the
status of the renewal on the same machine. This module has a prefix of its
own, so that its names are taken from nobody else's runs.

Wine keeps a job's name while a process in it lives, after every handle
has closed, where Windows keeps a name only while a handle is open; that
the next run waits for a setup that outlived its run (its cmd holds a
handle to the job) is shown through the seam. Wine gives an object made
without a security descriptor no owner, and one made as the tool makes
its own the owner Administrators, as Windows does."""
import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

import fixture
import wine

ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
SUCCESS = b" All DLLs successfully registered\r\n"
SQUAT = wine.HELPERS / "squat.exe"


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()
    fixture.install_packages()


class MachineNamesTest(unittest.TestCase):
    def setUp(self):
        self.temp_dir = wine.drive_c() / f"zq-names-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-names-{os.getpid()}"
        self.done = fixture.vs_root() / "Common7" / "IDE" / "devenv-done.txt"
        self.done.unlink(missing_ok=True)
        # What an earlier case left running has ended: no run, no setup.
        self.assertTrue(wine.wait_for(lambda: wine.tool_pid() is None and
                                      next(wine.prefix_processes("cmd.exe"), None) is None, 60))

    def squat(self, kind, security):
        """The squatter, once it holds the name; it is ended with the case.
        A run just ended outright may hold the name a moment longer (its
        handles go with it as the server learns of its end): tried again."""
        for _ in range(20):
            process = subprocess.Popen(["wine", str(SQUAT), kind, security, "120"], env=wine.ENV,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            line = process.stdout.readline()
            if line == b"ready\r\n":
                self.addCleanup(process.stdout.close)
                self.addCleanup(process.wait, 30)
                self.addCleanup(process.kill)
                return process
            process.stdout.close()
            self.assertEqual(process.wait(30), 4)  # the name was there
            time.sleep(0.5)
        self.fail("the name stayed taken")

    def renew(self):
        return wine.launch_tool("/quiet", "/timeout:20", env={"TEMP": self.temp, "ZQ_DEVENV_SECONDS": "1"},
                                timeout=60)

    def check(self):
        return wine.launch_tool("/check", env={"TEMP": self.temp}, timeout=60)

    def test_squatted_empty_job_never_gives_0(self):
        # Made without a descriptor it has no owner; made as the tool makes
        # its own, it has no setup in it. Neither is used: the setup would
        # have been ended at once with 0, and devenv never run.
        for security, code in (("none", 5), ("admins", 183)):
            with self.subTest(security):
                self.done.unlink(missing_ok=True)
                squatter = self.squat("job", security)
                line = wine.error_line(b"opening Global\\ZqRenew.Setup", code)
                renewal = self.renew()
                self.assertEqual(renewal.returncode, 69, renewal)
                self.assertEqual(renewal.stdout, line)
                self.assertFalse(self.done.exists())
                check = self.check()
                self.assertEqual(check.returncode, 69, check)
                self.assertTrue(check.stdout.startswith(line + ROOT_LINE), check.stdout)
                squatter.kill()
                squatter.wait(30)
                self.doCleanups()

    def test_unowned_mutex_gives_check_the_renewals_status(self):
        # Held open, never owned: a renewal would take it at once when it is
        # the tool's kind of object, and refuse it when it has no owner.
        for security, status in (("admins", 0), ("none", 69)):
            with self.subTest(security):
                self.squat("mutex", security)
                check = self.check()
                renewal = self.renew()
                self.assertEqual(check.returncode, status, check)
                self.assertEqual(renewal.returncode, status, renewal)
                if status == 0:
                    self.assertEqual(check.stdout, ROOT_LINE + b" A renewal can run on this machine\r\n")
                    self.assertTrue(renewal.stdout.endswith(wine.SETUP_LINE + SUCCESS), renewal.stdout)
                    self.assertTrue(self.done.exists())
                else:
                    line = wine.error_line(b"opening Global\\ZqRenew.Renewal", 5)
                    self.assertEqual(renewal.stdout, line)
                    self.assertTrue(check.stdout.startswith(line + ROOT_LINE), check.stdout)
                self.doCleanups()


    def test_setups_processes_hold_the_jobs_name(self):
        # The batch's cmd is given a handle to the job, and passes it on to
        # what it starts: devenv's processes, in the job, hold one each.
        for args in (("/quiet",), ()):
            with self.subTest(args):
                record = fixture.vs_root() / "Common7" / "IDE" / "devenv-job.txt"
                record.unlink(missing_ok=True)
                if args:
                    result = wine.launch_tool(*args, env={"TEMP": self.temp}, timeout=60)
                    self.assertEqual(result.returncode, 0, result)
                else:
                    # Attended, the run waits its 30 seconds after the launch:
                    # ended outright once the record is there.
                    process = subprocess.Popen(["wine", str(wine.HELPERS / "launch.exe"), f"TEMP={self.temp}", "--",
                                                wine.win_path(wine.EXE)], env=wine.ENV, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    self.addCleanup(process.wait, 30)
                    self.assertTrue(wine.wait_for(record.exists, 30))
                    self.assertTrue(wine.wait_for(lambda: record.stat().st_size > 0, 10))
                    os.kill(wine.tool_pid(), signal.SIGKILL)
                self.assertEqual(record.read_bytes(), b"job handles=[1]\r\n")
                self.doCleanups()

    def test_a_name_an_earlier_module_left_held_is_freed_for_the_next(self):
        # As a failed module may leave it: the job's name held by a process
        # that outlived the module. The next module's start (a process of
        # its own, as CTest runs each) restarts the prefix's wineserver,
        # which ends that process, and finds the names free; the run then
        # gets them.
        squatter = self.squat("job", "admins")
        start = subprocess.run([sys.executable, "-c", "import wine; wine.ensure_prefix(); print(wine.held_names())"],
                               cwd=Path(__file__).parent, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(start.returncode, 0, start)
        self.assertEqual(start.stdout, b"[]\n")
        self.assertIn(b"left Global\\ZqRenew.Setup (0) in the prefix", start.stderr)
        self.assertIsNotNone(squatter.wait(30))
        wine.ensure_prefix()  # this module's desktop process ended with the server
        check = self.check()
        self.assertEqual(check.returncode, 0, check)
        self.assertEqual(check.stdout, ROOT_LINE + b" A renewal can run on this machine\r\n")


if __name__ == "__main__":
    unittest.main()
