"""What an unprivileged process of the user can do to the elevated run,
under Wine: programs planted in TEMP, where the batch file lies, a batch
file held open for writing when the tool checks it, links in TEMP, a TEMP
that cmd would expand, DLLs beside the tool, in the current folder and on
PATH. The batch runs only Visual Studio's own devenv, or nothing; the run
loads only the packages' own DLLs and writes no file through a link."""
import os
import shutil
import signal
import subprocess
import time
import unittest

import fixture
import wine

PROMPT = b" Press any key to exit program\r\n"
NAMES = list(fixture.PACKAGES)
ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
PASSES = (b"".join(b" Successfully unregistered " + n.encode() + b"\r\n" for n in reversed(NAMES)) +
          b"".join(b" Successfully registered " + n.encode() + b"\r\n" for n in NAMES))
SUCCESS = b" All DLLs successfully registered\r\n"


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()
    fixture.install_packages()


class ElevatedRunTest(unittest.TestCase):
    def setUp(self):
        self.temp_dir = wine.drive_c() / f"zq-user-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        for old in self.temp_dir.iterdir():
            old.unlink()
        self.temp = f"C:\\zq-user-temp-{os.getpid()}"
        self.record = fixture.vs_root() / "Common7" / "IDE" / "devenv-record.txt"
        self.record.unlink(missing_ok=True)
        (fixture.vs_root() / "Common7" / "IDE" / "devenv-parent.txt").unlink(missing_ok=True)
        self.victim = wine.drive_c() / f"zq-victim-{os.getpid()}.ini"
        self.victim.write_bytes(b"[boot loader]\r\ntimeout=30\r\n")

    def test_devenv_planted_in_temp_never_runs(self):
        planted_bat = b'@echo ran> "%~dp0planted-ran.txt"\r\n'
        cases = [
            ("devenv.bat", lambda: (self.temp_dir / "devenv.bat").write_bytes(planted_bat)),
            ("devenv.exe", lambda: (self.temp_dir / "devenv.exe").write_bytes(
                (wine.HELPERS / "planted.exe").read_bytes())),
        ]
        for name, plant in cases:
            with self.subTest(name):
                self.setUp()
                plant()
                marker = self.temp_dir / "planted-ran.txt"
                process = wine.start_tool(temp=self.temp)
                try:
                    # One devenv runs: Visual Studio's, or the planted one.
                    self.assertTrue(wine.wait_for(lambda: self.record.exists() or marker.exists(), 20))
                    time.sleep(0.5)
                finally:
                    # The rest of the fixed wait is of no interest here.
                    pid = wine.tool_pid()
                    if pid:
                        os.kill(pid, signal.SIGINT)
                    process.communicate(timeout=30)
                self.assertFalse(marker.exists(), "the planted devenv ran")
                self.assertEqual(fixture.devenv_record(),
                                 b"args=[/setup]\r\ncwd=[" + fixture.IDE_FOLDER.encode() + b"]\r\nenv=[vsvars32]\r\n")
                # The system's own cmd, started directly, without AutoRun.
                self.assertEqual(fixture.devenv_parent(), fixture.batch_cmd(self.temp + "\\HALSK.bat"))

    def test_batch_held_open_for_writing_is_not_launched(self):
        batch = self.temp_dir / "HALSK.bat"

        def clear():
            for old in self.temp_dir.iterdir():
                old.unlink()
            self.record.unlink(missing_ok=True)

        # The holder opens the file the moment the tool closes it.
        result, held = fixture.run_with_the_batch_held(
            self.temp, clear, lambda: wine.run_tool(temp=self.temp),
            lambda result: b"Error while running devenv /setup" in result.stdout)
        self.assertEqual(held, b"held 94\r\n", "the holder never took the file")
        self.assertTrue(result.stdout.endswith(
            wine.SETUP_LINE + wine.error_line(b"running devenv /setup", 32) + PROMPT), result.stdout)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        time.sleep(1)
        self.assertIsNone(fixture.devenv_record(), "the batch ran")
        self.assertTrue(batch.exists())

    def test_missing_ide_folder_is_a_failed_launch(self):
        ide = fixture.vs_root() / "Common7" / "IDE"
        moved = ide.with_name("IDE-away")
        ide.rename(moved)
        try:
            result = wine.run_tool(temp=self.temp)
        finally:
            moved.rename(ide)
        self.assertTrue(result.stdout.endswith(
            wine.SETUP_LINE + wine.error_line(b"running devenv /setup", 2) + PROMPT), result.stdout)
        self.assertEqual(result.returncode, 0)

    def name_held(self, what):
        """The line of a run that found the batch's name held by `what`."""
        return (b" Error while creating " + self.temp.encode() + b"\\HALSK.bat: \r\n the name is held by " + what +
                b", not one this run made\r\n")

    def test_batch_that_is_a_link_is_never_written(self):
        batch = self.temp_dir / "HALSK.bat"
        for kind, make in (("hard link", os.link), ("symbolic link", os.symlink)):
            with self.subTest(kind):
                batch.unlink(missing_ok=True)
                make(self.victim, batch)
                result = wine.run_tool(temp=self.temp)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE + self.name_held(b"a link") + PROMPT)
                self.assertEqual(self.victim.read_bytes(), b"[boot loader]\r\ntimeout=30\r\n")
                self.assertIsNone(fixture.devenv_record(), "the batch ran")

    def test_earlier_batch_the_run_cannot_replace_ends_with_its_reason(self):
        """What another account left under the batch's name: the passes run
        as before, the name is left as it is, nothing is launched, and the
        run ends with the reason and status of what holds the name."""
        batch = self.temp_dir / "HALSK.bat"
        log = self.temp_dir / "zq.log"

        def read_only():
            batch.write_bytes(b"@echo old\r\n")
            wine.run("cmd", "/c", "attrib", "+r", self.temp + "\\HALSK.bat")

        cases = [
            ("read-only file", read_only, None, b"a read-only file", 1603, b"batch-name-taken"),
            ("folder", batch.mkdir, None, b"a folder", 1603, b"batch-name-taken"),
            ("hard link", lambda: os.link(self.victim, batch), None, b"a link", 1603, b"batch-name-taken"),
            ("holder sharing no deleting", lambda: batch.write_bytes(b"@echo old\r\n"), "nodelete",
             b"a file another process holds open", 1618, b"batch-held"),
            # Windows keeps a deleted file's name while another handle is
            # open (5, a deletion pending: batch-held); Wine frees it for
            # no new file either, but says 80, as for a name made meanwhile.
            ("holder sharing deleting", lambda: batch.write_bytes(b"@echo old\r\n"), "all",
             b"a file made under it meanwhile", 1603, b"batch-name-taken"),
        ]
        for kind, plant, holder_share, what, status, reason in cases:
            with self.subTest(kind):
                for old in self.temp_dir.iterdir():
                    shutil.rmtree(old) if old.is_dir() else old.unlink()
                plant()
                holder = None
                if holder_share:
                    holder = subprocess.Popen(["wine", str(wine.HELPERS / "holdfile.exe"), self.temp + "\\HALSK.bat",
                                               "30", holder_share], env=wine.ENV, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                    self.assertEqual(holder.stdout.readline(), b"waiting\r\n")
                    self.assertTrue(holder.stdout.readline().startswith(b"held "))
                try:
                    result = wine.launch_tool("/quiet", "/returncodes:msi", f"/log:{self.temp}\\zq.log",
                                              env={"TEMP": self.temp}, whole_status=True)
                finally:
                    if holder:
                        holder.kill()
                        holder.wait()
                        holder.stdout.close()
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE + self.name_held(what))
                self.assertIn(b" status=" + str(status).encode() + b" tool_status=64 reason=" + reason + b" ",
                              log.read_bytes())
                self.assertIsNone(fixture.devenv_record(), "the batch ran")
                self.assertEqual(self.victim.read_bytes(), b"[boot loader]\r\ntimeout=30\r\n")
        for old in self.temp_dir.iterdir():
            shutil.rmtree(old) if old.is_dir() else old.unlink()

    def test_plain_existing_batch_is_emptied_in_place(self):
        batch = self.temp_dir / "HALSK.bat"
        batch.write_bytes(b"rem an older run's batch\r\n" * 20)
        before = os.stat(batch)
        result = wine.run_tool("/quiet", temp=self.temp)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)
        after = os.stat(batch)
        self.assertEqual((after.st_ino, after.st_dev), (before.st_ino, before.st_dev))
        self.assertEqual(batch.read_bytes(), b'@call "' + fixture.VS_ROOT.encode() +
                         b'Common7\\Tools\\vsvars32.bat"\r\ndevenv /setup\r\n')
        # Unattended too, the system's own cmd runs it from the IDE folder.
        self.assertEqual(fixture.devenv_parent(), fixture.batch_cmd(self.temp + "\\HALSK.bat"))
        self.assertIn(b"cwd=[" + fixture.IDE_FOLDER.encode() + b"]", fixture.devenv_record())

    def test_temp_that_cmd_would_expand_is_not_launched(self):
        # The user's environment feeds the elevated run's: TEMP holds %X%,
        # X is EVIL, and the expanded folder holds a batch of the user's.
        literal = wine.drive_c() / f"zq-a%X%b-{os.getpid()}"
        expanded = wine.drive_c() / f"zq-aEVILb-{os.getpid()}"
        for folder in (literal, expanded):
            folder.mkdir(exist_ok=True)
            self.addCleanup(shutil.rmtree, folder, True)
        marker = expanded / "planted-ran.txt"
        (expanded / "HALSK.bat").write_bytes(b'@echo ran> "%~dp0planted-ran.txt"\r\n')
        result = wine.launch_tool("/quiet", env={"TEMP": f"C:\\zq-a%X%b-{os.getpid()}", "X": "EVIL"})
        self.assertEqual(result.returncode, 64)
        self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE +
                         wine.error_line(b"running devenv /setup", 123))
        time.sleep(1)
        self.assertFalse(marker.exists(), "the batch of the expanded folder ran")
        self.assertIsNone(fixture.devenv_record())

    def test_log_that_is_a_link_is_refused_untouched(self):
        log = self.temp_dir / "zq.log"
        os.link(self.victim, log)
        result = wine.run_tool("/quiet", f"/log:{self.temp}\\zq.log", temp=self.temp)
        self.assertEqual(result.returncode, 60)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr,
                         b"zqrenew: " + wine.system_text(1920, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (60): log file cannot be opened, unit 2, file " +
                         self.temp.encode() + b"\\zq.log\r\n")
        self.assertEqual(self.victim.read_bytes(), b"[boot loader]\r\ntimeout=30\r\n")


class DevenvSearchTest(unittest.TestCase):
    """The user's own environment decides nothing of which devenv runs: a
    devenv.cmd in a folder on the user's PATH never runs."""

    def setUp(self):
        fixture.install_packages()
        self.folder = wine.drive_c() / f"zq-user-bin-{os.getpid()}"
        self.folder.mkdir(exist_ok=True)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.marker = self.folder / "planted-ran.txt"
        (self.folder / "devenv.cmd").write_bytes(b'@echo ran> "%~dp0planted-ran.txt"\r\n')
        self.ide = fixture.vs_root() / "Common7" / "IDE"
        (self.ide / "devenv-record.txt").unlink(missing_ok=True)
        self.env = {"TEMP": f"C:\\zq-user-bin-{os.getpid()}",
                    "PATH": f"C:\\zq-user-bin-{os.getpid()};C:\\windows\\system32;C:\\windows"}

    def test_users_pathext_does_not_pick_devenv(self):
        result = wine.launch_tool("/quiet", env=dict(self.env, PATHEXT=".CMD"))
        self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)
        self.assertEqual(result.returncode, 0)
        self.assertFalse(self.marker.exists(), "the devenv.cmd on the user's PATH ran")
        self.assertIsNotNone(fixture.devenv_record(), "Visual Studio's devenv did not run")

    def test_ide_folder_without_devenv_is_a_failed_launch(self):
        devenv = self.ide / "devenv.bat"
        away = self.ide / "devenv.bat-away"
        devenv.rename(away)
        self.addCleanup(away.rename, devenv)
        result = wine.launch_tool("/quiet", env=self.env)
        self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE +
                         wine.error_line(b"running devenv /setup", 2))
        self.assertEqual(result.returncode, 64)
        time.sleep(1)
        self.assertFalse(self.marker.exists(), "the devenv.cmd on the user's PATH ran")


class PackageImportsTest(unittest.TestCase):
    """ZqCorvel imports ZqShared.dll, which lies beside it. Copies of that DLL
    beside the tool (a Downloads folder), in the current folder and in a
    PATH folder are never loaded; each copy that is leaves a mark."""

    def setUp(self):
        fixture.install_packages(ZqCorvel="shared_corvel")
        self.addCleanup(fixture.install_packages)
        base = wine.drive_c() / f"zq-planted-{os.getpid()}"
        shutil.rmtree(base, ignore_errors=True)
        self.addCleanup(shutil.rmtree, base, True)
        self.planted = {name: base / name for name in ("downloads", "current", "path")}
        for folder in self.planted.values():
            folder.mkdir(parents=True)
            shutil.copyfile(self.shared(), folder / "ZqShared.dll")
        self.tool = self.planted["downloads"] / "zqrenew.exe"
        shutil.copyfile(wine.EXE, self.tool)
        self.path = f"C:\\zq-planted-{os.getpid()}\\path"

    def shared(self):
        return wine.HELPERS / "shared" / "ZqShared.dll"

    def run_planted(self):
        path = self.path + ";C:\\windows\\system32;C:\\windows"
        return wine.launch_tool(env={"TEMP": wine.NO_TEMP, "PATH": path}, exe=self.tool,
                                cwd=self.planted["current"])

    def marks(self):
        folders = dict(self.planted, package=fixture.package_folder())
        return {name for name, folder in folders.items() if (folder / "ZqShared-loaded.txt").exists()}

    def test_import_comes_from_the_packages_own_folder(self):
        shutil.copyfile(self.shared(), fixture.package_folder() / "ZqShared.dll")
        result = self.run_planted()
        self.assertEqual(result.returncode, 29)
        self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE)
        self.assertEqual(self.marks(), {"package"})
        self.assertEqual(fixture.registration("ZqCorvel.dll"), fixture.registered("ZqCorvel.dll"))

    def test_without_its_own_copy_the_package_is_skipped(self):
        result = self.run_planted()
        self.assertEqual(result.returncode, 29)
        failure = wine.error_line(b"loading " + fixture.PACKAGE_FOLDER.encode() + b"ZqCorvel.dll", 126)
        out = result.stdout
        self.assertEqual(out.count(failure), 2, out)
        self.assertNotIn(b"registered ZqCorvel.dll", out)
        self.assertEqual(self.marks(), set())
        self.assertIsNone(fixture.registration("ZqCorvel.dll"))


if __name__ == "__main__":
    unittest.main()
