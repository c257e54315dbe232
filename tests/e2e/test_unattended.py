"""Unattended runs under Wine, as a software-distribution system starts
them: /quiet waits for devenv /setup to end instead of 30 seconds, ends
without a key, and gives a status for each outcome; /log keeps the runs.
This module has a prefix of its own, so that it runs beside the others."""
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import fixture
import records
import wine

NAMES = list(fixture.PACKAGES)
ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
PASSES = (b"".join(b" Successfully unregistered " + n.encode() + b"\r\n" for n in reversed(NAMES)) +
          b"".join(b" Successfully registered " + n.encode() + b"\r\n" for n in NAMES))
SUCCESS = b" All DLLs successfully registered\r\n"


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()


class UnattendedTest(unittest.TestCase):
    def setUp(self):
        fixture.install_packages()
        self.temp_dir = wine.drive_c() / f"zq-quiet-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-quiet-temp-{os.getpid()}"
        self.ide = fixture.vs_root() / "Common7" / "IDE"
        for marker in ("devenv-record.txt", "devenv-done.txt"):
            (self.ide / marker).unlink(missing_ok=True)

    def quiet(self, *args, **variables):
        return wine.run_tool("/quiet", *args, temp=self.temp, variables=variables, timeout=120)

    def test_run_ends_when_the_setup_ends(self):
        process = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 3})
        arrived = {}
        out = b""
        for line in iter(process.stdout.readline, b""):
            arrived[line] = time.monotonic()
            out += line
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(process.stderr.read(), b"")
        self.assertEqual(out, ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)  # and no prompt
        waited = arrived[SUCCESS] - arrived[wine.SETUP_LINE]
        self.assertGreaterEqual(waited, 3.0)
        self.assertLess(waited, 15.0)  # not the attended run's 30 seconds
        self.assertTrue((self.ide / "devenv-done.txt").exists())
        self.assertEqual(fixture.devenv_record(),
                         b"args=[/setup]\r\ncwd=[" + fixture.IDE_FOLDER.encode() + b"]\r\nenv=[vsvars32]\r\n")

    def test_setup_that_fails_gives_its_status(self):
        result = self.quiet(ZQ_DEVENV_EXIT=5)
        self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE +
                         b" devenv /setup ended with exit status 5\r\n")
        self.assertEqual(result.returncode, 65)

    def test_setup_slower_than_the_limit_is_left_running(self):
        began = time.monotonic()
        process = wine.start_tool("/quiet", "/timeout:2", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 8})
        # The setup's cmd inherits none of the tool's handles: the output ends
        # with the tool, not with the setup. (Wine hands every process it
        # starts the Unix standard error for its own messages, so that stream
        # stays open until the setup ends; Windows has no such stream.)
        stdout = process.stdout.read()
        self.assertEqual(process.wait(timeout=60), 66)
        self.assertLess(time.monotonic() - began, 8)
        done = self.ide / "devenv-done.txt"
        self.assertFalse(done.exists())
        self.assertEqual(stdout, ROOT_LINE + PASSES + wine.SETUP_LINE +
                         b" devenv /setup did not finish within 2 seconds\r\n")
        self.assertTrue(wine.wait_for(done.exists, 20), "the setup was stopped")  # it went on after the tool
        process.communicate(timeout=60)

    def test_each_outcome_has_its_status(self):
        def no_key():
            wine.delete_vs_key()
            self.addCleanup(fixture.install_visual_studio)

        def no_ide_folder():
            away = self.ide.with_name("IDE-away")
            self.ide.rename(away)
            self.addCleanup(away.rename, self.ide)

        cases = [
            ("no installation", no_key, 61),
            ("a package fails", lambda: fixture.install_packages(ZqCorvel="register_1"), 62),
            ("package files skipped", lambda: fixture.install_packages(ZqDunmire=None), 63),
            ("setup not launched", no_ide_folder, 64),
        ]
        for name, arrange, status in cases:
            with self.subTest(name):
                arrange()
                result = self.quiet()
                self.assertEqual(result.returncode, status, result)
                self.assertNotIn(b"Press any key", result.stdout)
                self.doCleanups()
                fixture.install_packages()

    def test_fatal_failures_keep_their_numbers(self):
        result = wine.run_tool("/quiet", temp=wine.NO_TEMP)
        self.assertEqual(result.returncode, 29)
        self.assertEqual(result.stderr, wine.NO_TEMP_FATAL)

    def test_control_c_is_never_a_success(self):
        process = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 20})
        wine.interrupt_after(process, wine.SETUP_LINE, 1.5)
        self.assertEqual(process.wait(timeout=30), 67)
        self.assertEqual(process.stderr.read(), b"zqrenew: program aborting due to control-C event\r\n")

    def test_misspelt_switch_changes_nothing(self):
        for name in NAMES:
            wine.delete_registry_key("HKCR", f"CLSID\\{fixture.PACKAGES[name]}")
        batch = self.temp_dir / "HALSK.bat"
        batch.unlink(missing_ok=True)
        for args in (["/quite"], ["/timeout:0"], ["/log:"]):
            with self.subTest(args):
                result = self.quiet(*args)
                self.assertEqual(result.returncode, 87)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, records.refused(args[0].encode()))
        # A log by a relative path would lie in whatever folder the run
        # started in: refused, and made nowhere.
        relative = f"zq-relative-{os.getpid()}.log"
        result = self.quiet(f"/log:{relative}")
        self.assertEqual((result.returncode, result.stdout), (87, b""))
        self.assertEqual(result.stderr, records.not_absolute(f"/log:{relative}".encode()))
        for folder in (Path.cwd(), wine.drive_c(), wine.drive_c() / "windows", wine.drive_c() / "windows" / "system32"):
            self.assertFalse((folder / relative).exists(), folder)
        self.assertFalse(batch.exists())
        for name in NAMES:
            self.assertIsNone(fixture.registration(name), name)

    def test_log_keeps_both_runs_with_both_streams_in_order(self):
        log = wine.drive_c() / f"zq-{os.getpid()}.log"
        log.unlink(missing_ok=True)
        log_arg = f"/log:C:\\zq-{os.getpid()}.log"
        first = self.quiet(log_arg)
        second = wine.run_tool("/quiet", log_arg, temp=wine.NO_TEMP)
        self.assertEqual((first.returncode, second.returncode), (0, 29))
        self.assertEqual(records.bodies(log.read_bytes()), [first.stdout, second.stdout + second.stderr])
        # Each record ends with its closing line.
        closings = [closing for _, closing in records.records(log.read_bytes())]
        self.assertEqual([(c["mode"], c["status"]) for c in closings], [(b"quiet", b"0"), (b"quiet", b"29")])
        # The tool made the file: it declares its encoding.
        self.assertTrue(log.read_bytes().startswith(records.BOM + b"zqrenew 1.0.0 renewal run on "))
        self.assertEqual(first.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)

    def test_log_that_cannot_be_opened_ends_the_run_before_anything_is_registered(self):
        result = wine.run_tool("/quiet", "/log:C:\\zq-no-such-folder\\zq.log", temp=self.temp)
        self.assertEqual(result.returncode, 60)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr,
                         b"zqrenew: " + wine.system_text(3, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (60): log file cannot be opened, unit 2, file "
                         b"C:\\zq-no-such-folder\\zq.log\r\n")

    def test_usage(self):
        result = wine.run_tool("/?")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b" Usage: zqrenew [/quiet] [/check | /repair | /unregister] [/timeout:SECONDS]\r\n"
                      b"                [/log:FILE] [/returncodes:msi] [/? | /version]\r\n", result.stdout)
        self.assertTrue(result.stdout.startswith(b" zqrenew 1.0.0\r\n"), result.stdout)
        self.assertIn(b"   66  devenv /setup did not finish within the time limit\r\n", result.stdout)
        self.assertNotIn(b"Visual Studio 2005 installed", result.stdout)


WAITING = b" Another renewal is running on this machine - waiting...\r\n"


def log_limited_to(size):
    """A preexec_fn that lets the tool's process write files of at most
    `size` bytes: a disk that is full from that point on. Wine gives a
    write that would go past it ERROR_GEN_FAILURE (31)."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class WholeRunTest(unittest.TestCase):
    """What a distribution system can leave alone: the limit bounds the
    whole run, one renewal runs at a time, the log's failures are reported,
    the setup's whole process tree is waited for, reports are never cut."""

    def setUp(self):
        fixture.install_packages()
        self.temp_dir = wine.drive_c() / f"zq-whole-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-whole-temp-{os.getpid()}"
        self.log = wine.drive_c() / f"zq-whole-{os.getpid()}.log"
        self.log.unlink(missing_ok=True)
        self.log_arg = f"/log:C:\\zq-whole-{os.getpid()}.log"

    def test_package_that_never_returns_ends_the_run_at_the_limit(self):
        for variant, where in (("hung_register_corvel", "DllRegisterServer"), ("hung_dllmain_corvel", "DllMain")):
            with self.subTest(where):
                fixture.install_packages(ZqCorvel=variant)
                self.log.unlink(missing_ok=True)
                began = time.monotonic()
                result = wine.run_tool("/quiet", "/timeout:5", self.log_arg, temp=self.temp, timeout=60)
                took = time.monotonic() - began
                self.assertEqual(result.returncode, 68, result)
                self.assertGreaterEqual(took, 5)
                self.assertLess(took, 15)
                line = b" ZqCorvel.dll did not return within 5 seconds\r\n"
                self.assertTrue(result.stdout.endswith(line), result.stdout)
                # The watchdog's end closes the record too.
                ((lines, closing),) = records.records(self.log.read_bytes())
                self.assertTrue(lines.endswith(line), lines)
                self.assertIsNotNone(closing)
                self.assertEqual(closing["status"], b"68")
                # The worker, where the package's code ran, went with the tool's job.
                self.assertTrue(wine.wait_for(lambda: not wine.worker_pids(), 20), wine.worker_pids())
                # The log and the lock went with the process: the next run has both.
                fixture.install_packages()
                again = wine.run_tool("/quiet", self.log_arg, temp=self.temp, timeout=60)
                self.assertEqual(again.returncode, 0, again)
                self.assertNotIn(WAITING, again.stdout)
                self.assertEqual(len(records.records(self.log.read_bytes())), 2)

    def test_log_on_a_full_disk_ends_the_run_with_38(self):
        result = wine.run_tool("/quiet", self.log_arg, temp=self.temp, preexec_fn=log_limited_to(0))
        self.assertEqual(result.returncode, 38)
        self.assertEqual(result.stdout, b"")  # not even the root line: nothing was done
        self.assertEqual(result.stderr, b"zqrenew: " + wine.system_text(31, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (38): error during write, unit 2, file " +
                         self.log_arg[5:].encode() + b"\r\n")

    def test_log_that_fills_up_during_the_passes_lets_them_finish(self):
        # The disk fills up right after the root line.
        first = wine.run_tool("/quiet", self.log_arg, temp=wine.NO_TEMP)
        self.assertEqual(first.returncode, 29)
        header = records.HEADER.search(self.log.read_bytes()).group(0)
        full_at = self.log.stat().st_size + len(header) - len(records.BOM) + len(ROOT_LINE)
        fixture.install_packages()
        result = wine.run_tool("/quiet", self.log_arg, temp=self.temp, preexec_fn=log_limited_to(full_at))
        self.assertEqual(result.returncode, 38)
        self.assertEqual(result.stdout, ROOT_LINE + PASSES)  # the passes ran to their end
        self.assertEqual(result.stderr, b"zqrenew: " + wine.system_text(31, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (38): error during write, unit 2, file " +
                         self.log_arg[5:].encode() + b"\r\n")
        for name in NAMES:
            self.assertEqual(fixture.registration(name), fixture.registered(name), name)

    def test_two_runs_at_once_run_one_after_the_other(self):
        slow = {"ZQ_DEVENV_SECONDS": 3}
        first = wine.start_tool("/quiet", self.log_arg, temp=self.temp, variables=slow)
        time.sleep(1)
        second = wine.start_tool("/quiet", self.log_arg, temp=self.temp)
        out_second, _ = second.communicate(timeout=120)
        self.assertIsNotNone(first.poll(), "the second run ended before the first")
        out_first, _ = first.communicate(timeout=120)
        self.assertEqual((first.returncode, second.returncode), (0, 0))
        self.assertEqual(out_first, ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)
        self.assertEqual(out_second, WAITING + ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)
        self.assertEqual(records.bodies(self.log.read_bytes()), [out_first, out_second])

    def test_second_run_that_cannot_wait_long_enough_ends_with_69(self):
        first = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 6})
        try:
            for line in iter(first.stdout.readline, b""):
                if line == wine.SETUP_LINE:
                    break
            second = wine.run_tool("/quiet", "/timeout:2", temp=self.temp)
        finally:
            first.communicate(timeout=120)
        self.assertEqual(second.returncode, 69)
        records.assert_gave_up(self, second.stdout, 2)
        self.assertEqual(first.returncode, 0)

    def test_setup_that_leaves_a_child_running_is_waited_for(self):
        process = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_CHILD_SECONDS": 4})
        arrived = {}
        for line in iter(process.stdout.readline, b""):
            arrived[line] = time.monotonic()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertGreaterEqual(arrived[SUCCESS] - arrived[wine.SETUP_LINE], 3.5)

    def test_setup_whose_child_outlives_the_limit_names_it(self):
        # The batch ends at once; the child it left (sleeper.exe) outlives the
        # limit: the closing line names it with its id, the status stays 66.
        process = wine.start_tool("/quiet", "/timeout:3", temp=self.temp, variables={"ZQ_DEVENV_CHILD_SECONDS": 7})
        stdout = process.stdout.read()
        self.assertEqual(process.wait(timeout=60), 66)
        process.communicate(timeout=60)
        closing = stdout[len(ROOT_LINE + PASSES + wine.SETUP_LINE):]
        self.assertEqual(stdout[:len(ROOT_LINE + PASSES + wine.SETUP_LINE)], ROOT_LINE + PASSES + wine.SETUP_LINE)
        named = re.fullmatch(rb" devenv /setup did not finish within 3 seconds; still running: (.*)\r\n", closing,
                             re.S)
        self.assertIsNotNone(named, closing)
        self.assertRegex(named.group(1).replace(b"\r\n ", b""), rb"sleeper\.exe \(\d+\)")
        self.assertEqual(closing, wine.layout(b"devenv /setup did not finish within 3 seconds; still running: " +
                                              named.group(1).replace(b"\r\n ", b"")))

    def test_long_reports_on_standard_error_are_whole(self):
        argument = "/" + "x" * 9000
        bad = self.quiet_run(argument)
        self.assertEqual(bad.returncode, 87)
        self.assertEqual(bad.stderr, records.refused(argument.encode()))
        path = "C:\\" + "l" * 3000 + "\\zq.log"
        unopened = self.quiet_run("/log:" + path)
        self.assertEqual(unopened.returncode, 60)
        self.assertTrue(unopened.stderr.startswith(b"zqrenew: "), unopened.stderr)
        self.assertTrue(unopened.stderr.endswith(
            b"zqrenew fatal error (60): log file cannot be opened, unit 2, file " + path.encode() + b"\r\n"))

    def quiet_run(self, *args):
        return wine.run(wine.EXE, "/quiet", *args)


class BatchWhileItsSetupRunsTest(unittest.TestCase):
    """cmd reads a batch a line at a time from where it stopped: a line that
    another process appends while devenv runs is read and run when devenv
    returns, with the tool's rights, after the tool has ended. devenv here
    is a program, as the real one is (the fixture's devenv.bat never returns
    to the batch that names it, which would hide this); it runs until the
    case lets it end, so that it is certain to outlive the tool on a loaded
    machine as on an idle one, and cmd's end, not a pause, tells that the
    batch has no line left to run."""

    def setUp(self):
        fixture.install_packages()
        self.temp_dir = wine.drive_c() / f"zq-late-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-late-temp-{os.getpid()}"
        self.batch = self.temp_dir / "HALSK.bat"
        ide = fixture.vs_root() / "Common7" / "IDE"
        shutil.copyfile(wine.HELPERS / "devenv_exe.exe", ide / "devenv.exe")  # found before devenv.bat
        self.addCleanup((ide / "devenv.exe").unlink)
        self.done = ide / "devenv-done.txt"
        self.done.unlink(missing_ok=True)
        self.marker = wine.drive_c() / f"zq-late-{os.getpid()}.txt"
        self.marker.unlink(missing_ok=True)
        self.release = wine.drive_c() / f"zq-late-release-{os.getpid()}.txt"
        self.release.unlink(missing_ok=True)
        self.addCleanup(self.release.touch)  # a devenv left waiting by a failed case ends
        self.until = {"ZQ_DEVENV_UNTIL": f"C:\\zq-late-release-{os.getpid()}.txt"}

    def append(self):
        line = f"@echo elevated> {wine.win_path(self.marker)}"
        result = wine.run(wine.HELPERS / "append.exe", wine.win_path(self.batch), line)
        return int(result.stdout)

    def check_that_nothing_is_appended_while_devenv_runs(self, process, status):
        self.assertEqual(process.wait(timeout=300), status)
        process.stderr.close()
        self.assertFalse(self.done.exists(), "devenv still runs after the tool")
        self.assertEqual(self.append(), 32)  # ERROR_SHARING_VIOLATION: the setup's cmd holds it
        self.release.write_bytes(b"")
        self.assertTrue(wine.wait_for(self.done.exists, 300), "devenv ended")
        # cmd reads the next line, if any, and ends.
        self.assertTrue(wine.wait_for(lambda: next(wine.prefix_processes("cmd.exe"), None) is None, 300))
        self.assertFalse(self.marker.exists(), "an appended line ran")
        self.assertEqual(self.batch.read_bytes(), fixture.typical_batch())

    def test_after_the_limit(self):
        out = tempfile.TemporaryFile()
        self.addCleanup(out.close)
        process = wine.start_tool("/quiet", "/timeout:3", temp=self.temp, variables=self.until, stdout=out)
        self.check_that_nothing_is_appended_while_devenv_runs(process, 66)

    def test_after_an_attended_runs_end(self):
        # No console: the key wait ends at once, after the fixed 30 seconds.
        out = tempfile.TemporaryFile()
        self.addCleanup(out.close)
        process = wine.start_tool(temp=self.temp, variables=self.until, stdout=out)
        self.check_that_nothing_is_appended_while_devenv_runs(process, 0)

    def test_file_planted_under_the_batchs_name_is_replaced_by_a_new_one(self):
        self.batch.write_bytes(b"@echo planted\r\n")
        # Held open from Unix, where Wine does not see it: its inode cannot
        # be reused for the new file, and what it holds can still be read.
        with open(self.batch, "rb") as planted:
            result = wine.run_tool("/quiet", temp=self.temp, timeout=120)
            self.assertEqual(result.returncode, 0, result)
            self.assertEqual(self.batch.read_bytes(), fixture.typical_batch())
            self.assertNotEqual(self.batch.stat().st_ino, os.fstat(planted.fileno()).st_ino)
            self.assertEqual(planted.read(), b"@echo planted\r\n")


class LogOnAMountWineWasNotToldOfTest(unittest.TestCase):
    """Wine gives no name under the volume's device for a file on a Unix
    mount its mount manager was not told of (a tmpfs): the log there is
    checked under its DOS name instead, and kept."""

    def test_log_is_written(self):
        if not os.path.ismount("/dev/shm"):
            self.skipTest("no tmpfs at /dev/shm")
        fixture.install_packages(ZqFennick="no_unregister")  # a short run: 62
        log = Path(f"/dev/shm/zq-log-{os.getpid()}.log")
        log.unlink(missing_ok=True)
        self.addCleanup(log.unlink, missing_ok=True)
        result = wine.run(wine.EXE, "/quiet", f"/log:{wine.win_path(log)}")
        self.assertEqual(result.returncode, 62, result)
        lines = log.read_bytes().split(b"\r\n")
        self.assertTrue(lines[0].startswith(b"\xef\xbb\xbfzqrenew 1.0.0 renewal run on "), lines)
        self.assertIn(b" status=62 ", lines[-2])
        fixture.install_packages()


class QuietConsoleTest(unittest.TestCase):
    """/quiet in a real console: tmux gives Wine a terminal, and a key wait
    would wait for ever."""

    def test_ends_without_a_key(self):
        fixture.install_packages(ZqFennick="no_unregister")  # straight to the end
        folder = Path(tempfile.mkdtemp())
        rc = folder / "rc"
        session = f"zqrenew-quiet-{os.getpid()}"
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in
                       [("WINEPREFIX", str(wine.PREFIX)), ("WINEDEBUG", "-all")])
        command = (f"env {env} wine {shlex.quote(str(wine.EXE))} /quiet; "
                   f"echo $? > {shlex.quote(str(rc))}; sleep 30")
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "100", "-y", "30", command], check=True)
        self.addCleanup(subprocess.run, ["tmux", "kill-session", "-t", session], check=False)
        wine.wait_for(rc.exists, 30)
        screen = subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True, text=True).stdout
        self.assertTrue(rc.exists(), screen)
        self.assertEqual(rc.read_text().strip(), "62")
        self.assertIn("Error while finding DllUnregisterServer in ZqFennick.dll", screen)
        self.assertNotIn("Press any key", screen)


if __name__ == "__main__":
    unittest.main()
