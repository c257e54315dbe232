"""The setup stage's file failures under Wine: a TEMP folder that does not
exist, and, as an unprivileged user (for whom, unlike root, permission bits
count), a batch file that may only be read and a folder the user may not
create files in."""
import hashlib
import os
import pwd
import shutil
import signal
import subprocess
import time
import unittest
from pathlib import Path

import fixture
import wine

# One user per build tree: two trees that run these tests at once would
# otherwise share its home and its prefix.
USER = "zqrenew-e2e-" + hashlib.sha256(str(wine.BUILD.resolve()).encode()).hexdigest()[:8]


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()
    fixture.install_packages()


class MissingTempTest(unittest.TestCase):
    def test_temp_folder_that_does_not_exist_is_fatal_29(self):
        result = wine.run_tool(temp=wine.NO_TEMP)
        self.assertTrue(result.stdout.endswith(b" Successfully registered ZqFennick.dll\r\n" + wine.SETUP_LINE),
                        result.stdout)
        self.assertEqual(result.stderr, wine.NO_TEMP_FATAL)
        self.assertEqual(result.returncode, 29)


class CodePageTest(unittest.TestCase):
    """A root outside ASCII: the registry gives it in the ANSI code page
    (1252 here), cmd reads the batch in the OEM one (437 here)."""

    ANSI_ROOT = b"C:\\D\xe9veloppement\\VS8\\"  # D\u00e9veloppement, \u00e9 is 0xE9 in 1252

    def setUp(self):
        self.temp_dir = wine.drive_c() / f"zq-cp-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-cp-temp-{os.getpid()}"
        self.addCleanup(fixture.install_visual_studio)  # the typical InstallDir again

    def test_root_is_written_in_the_oem_code_page_and_cmd_finds_it(self):
        root = wine.drive_c() / "D\u00e9veloppement" / "VS8"
        for folder, name, text in (("Tools", "vsvars32.bat", fixture.VSVARS32), ("IDE", "devenv.bat", fixture.DEVENV)):
            (root / "Common7" / folder).mkdir(parents=True, exist_ok=True)
            (root / "Common7" / folder / name).write_bytes(text.encode())
        record = root / "Common7" / "IDE" / "devenv-record.txt"
        record.unlink(missing_ok=True)
        wine.set_install_dir(self.ANSI_ROOT + b"Common7\\IDE\\\0")

        process = wine.start_tool(temp=self.temp)
        try:
            wine.wait_for(record.exists, 20)
            time.sleep(0.5)
        finally:
            pid = wine.tool_pid()
            if pid:
                os.kill(pid, signal.SIGINT)  # the rest of the fixed wait is of no interest
            process.communicate(timeout=30)
        self.assertEqual((self.temp_dir / "HALSK.bat").read_bytes(),
                         b'@call "C:\\D\x82veloppement\\VS8\\Common7\\Tools\\vsvars32.bat"\r\n'
                         b"devenv /setup\r\n")
        # vsvars32.bat was found and called: devenv ran in its environment.
        lines = record.read_bytes().split(b"\r\n")
        self.assertEqual(lines[0], b"args=[/setup]")
        self.assertEqual(lines[2], b"env=[vsvars32]")

    def test_root_the_oem_code_page_cannot_hold_is_refused_where_it_is_read(self):
        # \u0160 (0x8A in 1252) and the euro sign (0x80) have no form in code
        # page 437: refused before any package is touched, attended and not.
        batch = self.temp_dir / "HALSK.bat"
        for root in (b"C:\\\x8aarka\\VS8\\", b"C:\\\x80\\VS8\\"):
            for args, status, tail in (((), 0, b" Press any key to exit program\r\n"), (("/quiet",), 61, b"")):
                with self.subTest(root=root, args=args):
                    wine.set_install_dir(root + b"Common7\\IDE\\\0")
                    batch.unlink(missing_ok=True)
                    result = wine.run_tool(*args, temp=self.temp)
                    self.assertEqual(result.stdout, wine.error_line(b"getting VS2005 InstallDir location", 1113) + tail)
                    self.assertEqual(result.returncode, status)
                    self.assertFalse(batch.exists())


@unittest.skipUnless(os.geteuid() == 0, "making a test user needs root")
class UnprivilegedUserTest(unittest.TestCase):
    """The user gets a Wine prefix of its own and copies of the programs, in
    its home; its InstallDir names a folder without packages, so the passes
    skip all five and the run reaches the setup stage."""

    @classmethod
    def setUpClass(cls):
        if subprocess.run(["id", USER], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "--create-home", USER], check=True)
        cls.home = Path(pwd.getpwnam(USER).pw_dir)
        cls.prefix = cls.home / "prefix"
        for program in (wine.EXE, wine.HELPERS / "regset.exe"):
            shutil.copy(program, cls.home / program.name)
            os.chmod(cls.home / program.name, 0o755)
        if not (cls.prefix / "system.reg").exists():
            cls.as_user("wineboot", "-i")
        # Wine's server and services start with quiet stdio, so that a
        # captured run ends when the program does.
        for warm_up in (["wineserver", "-p60"], ["wine", "cmd", "/c", "exit"]):
            subprocess.run(["runuser", "-u", USER, "--", "env", f"HOME={cls.home}", f"WINEPREFIX={cls.prefix}",
                            "WINEDEBUG=-all", *warm_up], cwd=cls.home,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        value = b"C:\\NoVS\\Common7\\IDE\\\0"
        assert cls.as_user("wine", str(cls.home / "regset.exe"), "set", "1", value.hex()).returncode == 0

    @classmethod
    def as_user(cls, *command):
        env = [f"HOME={cls.home}", f"WINEPREFIX={cls.prefix}", "WINEDEBUG=-all"]
        # From the user's home: the checkout may be in a folder the user cannot enter.
        return subprocess.run(["runuser", "-u", USER, "--", "env", *env, *command], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, cwd=cls.home)

    def run_with_temp(self, folder):
        command = f"set TEMP={wine.win_path(folder)}&& {wine.win_path(self.home / 'zqrenew.exe')}"
        return self.as_user("wine", "cmd", "/c", command)

    def fresh_folder(self, name, owner_root):
        folder = self.home / name
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        if not owner_root:
            shutil.chown(folder, USER, USER)
        return folder

    def test_batch_file_that_may_only_be_read_is_left_with_its_reason(self):
        folder = self.fresh_folder("readonly-temp", owner_root=False)
        batch = folder / "HALSK.bat"
        batch.write_bytes(b"@echo old\r\n")
        batch.chmod(0o444)  # root's, and only to be read
        result = self.run_with_temp(folder)
        self.assertEqual(result.returncode, 0, result)
        # The earlier file is deleted before the batch is made anew: a file
        # that may only be read is refused with 5 (access denied), as on
        # Windows, keeps its bytes, and is named; the attended run goes on
        # to its prompt.
        self.assertEqual(result.stderr, b"")
        self.assertEqual(batch.read_bytes(), b"@echo old\r\n")
        self.assertTrue(result.stdout.endswith(
            wine.SETUP_LINE + b" Error while creating " + wine.win_path(batch).encode() +
            b": \r\n the name is held by a read-only file, not one this run made\r\n"
            b" Press any key to exit program\r\n"), result.stdout)

    def test_folder_the_user_may_not_create_files_in_is_fatal_9(self):
        folder = self.fresh_folder("locked-temp", owner_root=True)
        result = self.run_with_temp(folder)
        self.assertEqual(result.returncode, 9, result)
        self.assertEqual(result.stderr,
                         b"zqrenew fatal error (9): permission to access file denied, unit 1, file " +
                         wine.win_path(folder / "HALSK.bat").encode() + b"\r\n")
        self.assertFalse((folder / "HALSK.bat").exists())


if __name__ == "__main__":
    unittest.main()
