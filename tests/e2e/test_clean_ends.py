"""The ends of unattended runs at their edges, under Wine: an output that
nobody reads at the limit, a limit that falls about the end of the passes
and the launch, a run that never had the machine beside the log of one that
did, a machine that comes free too late, and a setup that outlives its
renewal. This module has a prefix of its own, so that it runs beside the
others."""
import fcntl
import os
import re
import time
import unittest

import fixture
import records
import wine

NAMES = list(fixture.PACKAGES)
ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
PASSES = (b"".join(b" Successfully unregistered " + n.encode() + b"\r\n" for n in reversed(NAMES)) +
          b"".join(b" Successfully registered " + n.encode() + b"\r\n" for n in NAMES))
SUCCESS = b" All DLLs successfully registered\r\n"
WAITING = b" Another renewal is running on this machine - waiting...\r\n"
F_GETPIPE_SZ = 1032  # Linux's fcntl for a pipe's capacity
LIMIT_LINE = re.compile(rb" (The renewal did not finish|\S+\.dll did not return) within \d+ seconds\r\n$")


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()


def cmds_left():
    """The batch cmds of this prefix still alive: none may be left suspended."""
    return list(wine.prefix_processes("cmd.exe"))


class CleanEndsTest(unittest.TestCase):
    def setUp(self):
        fixture.install_packages()
        self.temp_dir = wine.drive_c() / f"zq-ends-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-ends-temp-{os.getpid()}"
        self.log = wine.drive_c() / f"zq-ends-{os.getpid()}.log"
        self.log.unlink(missing_ok=True)
        self.log_arg = f"/log:C:\\zq-ends-{os.getpid()}.log"
        # What an earlier case left running ends first.
        self.assertTrue(wine.wait_for(lambda: not cmds_left(), 30))

    def run_into_a_pipe_with_room(self, room):
        """A /quiet run with a limit of 3 seconds whose standard output is a
        pipe that nobody reads, with room for `room` bytes: its status, the
        seconds it took, and what it wrote there."""
        self.log.unlink(missing_ok=True)
        read_end, write_end = os.pipe()
        capacity = fcntl.fcntl(write_end, F_GETPIPE_SZ)
        fill = capacity - room
        while fill > 0:
            fill -= os.write(write_end, b"x" * min(fill, 4096))
        try:
            began = time.monotonic()
            process = wine.start_tool("/quiet", "/timeout:3", self.log_arg, temp=self.temp, stdout=write_end)
            status = process.wait(timeout=60)
            process.stderr.close()
            took = time.monotonic() - began
            os.set_blocking(read_end, False)
            os.read(read_end, capacity - room)  # what the test put there
            try:
                shown = os.read(read_end, capacity)
            except BlockingIOError:  # it wrote nothing
                shown = b""
        finally:
            os.close(write_end)
            os.close(read_end)
        return status, took, shown

    def test_blocked_output_does_not_keep_the_run_past_the_limit(self):
        # A pipe whose reader reads nothing, full from the start, or with room
        # for the root line and the first line of the unregister pass only:
        # the line at the limit names standard output, which did not take a
        # line, and not the package whose line it was.
        first_two = ROOT_LINE + PASSES.split(b"\r\n")[0] + b"\r\n"
        second = PASSES.split(b"\r\n")[1] + b"\r\n"
        for room, logged in ((0, ROOT_LINE), (len(first_two), first_two + second)):
            with self.subTest(room=room):
                status, took, shown = self.run_into_a_pipe_with_room(room)
                self.assertEqual(status, 68)
                self.assertLess(took, 3 + 2 + 1.5)  # the limit, its two seconds, Wine's start
                ((lines, closing),) = records.records(self.log.read_bytes())
                self.assertEqual(lines, logged + b" The renewal did not finish within 3 seconds: standard output did "
                                 b"not take a line\r\n")
                self.assertEqual(closing["status"], b"68")
                # Standard output got what it had room for, and not the line at the limit.
                self.assertEqual(shown, first_two if room else b"")
        # The machine and the log are free for the next run at once.
        again = wine.run_tool("/quiet", self.log_arg, temp=self.temp, timeout=60)
        self.assertEqual(again.returncode, 0, again)
        self.assertNotIn(WAITING, again.stdout)

    def test_line_at_the_limit_that_does_not_come_back_still_ends_the_run(self):
        # ZqCorvel's code never returns, and standard output is a pipe whose
        # reader reads nothing, with room for every line before the one at
        # the limit and none for that one: the watchdog's own write never
        # comes back. The last resort, armed before the watchdog wrote
        # anything, ends the run with 68 all the same, within two seconds of
        # the limit; the log has the line at the limit, then the closing line.
        line = b" ZqCorvel.dll did not return within 3 seconds\r\n"
        # Its DllRegisterServer, or its DllMain at its first load (the unregister pass).
        for variant, first_not_shown in (("hung_register_corvel", b" Successfully registered ZqCorvel"),
                                         ("hung_dllmain_corvel", b" Successfully unregistered ZqCorvel")):
            with self.subTest(variant):
                before = ROOT_LINE + PASSES[:PASSES.index(first_not_shown)]
                fixture.install_packages(ZqCorvel=variant)
                status, took, shown = self.run_into_a_pipe_with_room(len(before))
                self.assertEqual(status, 68)
                self.assertLess(took, 3 + 2 + 1.5)  # the limit, its two seconds, Wine's start
                self.assertEqual(shown, before)
                ((lines, closing),) = records.records(self.log.read_bytes())
                self.assertEqual(lines, before + line)
                self.assertEqual(closing["status"], b"68")

    def test_limit_about_the_launch_ends_with_a_running_setup_or_nothing_started(self):
        # ZqFennick takes half a second in each pass: with a limit of one
        # second, the limit falls near the end of the register pass, in the
        # writing of the batch or in the launch.
        fixture.install_packages(ZqFennick="slow_fennick")
        statuses = set()
        for attempt in range(6):
            self.log.unlink(missing_ok=True)
            result = wine.run_tool("/quiet", "/timeout:1", self.log_arg, temp=self.temp, timeout=60)
            statuses.add(result.returncode)
            with self.subTest(attempt=attempt, status=result.returncode):
                self.assertIn(result.returncode, (0, 66, 68), result)
                if result.returncode == 68:
                    self.assertRegex(result.stdout, LIMIT_LINE)
                # Every line of the log is whole, and in standard output's order.
                log = self.log.read_bytes()
                self.assertEqual(records.bodies(log), [result.stdout])
                ((_, closing),) = records.records(log)
                self.assertEqual(closing["status"], str(result.returncode).encode())
            # No cmd is left suspended: whatever was started runs to its end.
            self.assertTrue(wine.wait_for(lambda: not cmds_left(), 20), f"a cmd is left: {cmds_left()}")
        self.assertTrue(statuses <= {0, 66, 68}, statuses)

    def test_run_that_never_had_the_machine_adds_nothing_to_the_log(self):
        first = wine.start_tool("/quiet", self.log_arg, temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 5})
        try:
            for line in iter(first.stdout.readline, b""):
                if line == wine.SETUP_LINE:
                    break
            second = wine.run_tool("/quiet", "/timeout:2", self.log_arg, temp=self.temp)
        finally:
            out_first, _ = first.communicate(timeout=120)
        self.assertEqual(second.returncode, 69)
        records.assert_gave_up(self, second.stdout, 2)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(records.bodies(self.log.read_bytes()), [ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS])

    def test_machine_that_comes_free_in_the_last_quarter_is_not_taken(self):
        # The holder's setup ends about 4.5 s after the second run starts,
        # past three quarters of its 5-second limit.
        first = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 4.5})
        try:
            for line in iter(first.stdout.readline, b""):
                if line == wine.SETUP_LINE:
                    break
            began = time.monotonic()
            second = wine.run_tool("/quiet", "/timeout:5", temp=self.temp)
            took = time.monotonic() - began
        finally:
            first.communicate(timeout=120)
        self.assertEqual(second.returncode, 69, second)
        records.assert_gave_up(self, second.stdout, 5)
        self.assertLess(took, 5)

    def test_retry_waits_for_the_setup_that_its_renewal_left_running(self):
        # Read to its end, not to the end of its standard error: Wine hands
        # the setup's processes the Unix standard error, which stays open
        # until they end.
        first = wine.start_tool("/quiet", "/timeout:2", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 6})
        first.stdout.read()
        self.assertEqual(first.wait(timeout=60), 66)
        first.stderr.close()
        done = fixture.vs_root() / "Common7" / "IDE" / "devenv-done.txt"
        done.unlink(missing_ok=True)
        began = time.monotonic()
        second = wine.run_tool("/quiet", temp=self.temp, timeout=120)
        self.assertEqual(second.returncode, 0, second)
        self.assertEqual(second.stdout, WAITING + ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)
        # It touched nothing before the first setup had ended.
        self.assertGreaterEqual(time.monotonic() - began, 2.5)


if __name__ == "__main__":
    unittest.main()
