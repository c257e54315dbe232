"""The setup stage's fatal file failures under Wine: a TEMP folder that does
not exist, and, as an unprivileged user (for whom, unlike root, permission
bits count), a batch file that may only be read and a folder the user may
not create files in."""
import os
import pwd
import shutil
import subprocess
import unittest
from pathlib import Path

import fixture
import wine

USER = "zqrenew-e2e"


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

    def test_batch_file_that_may_only_be_read_is_fatal_38(self):
        folder = self.fresh_folder("readonly-temp", owner_root=False)
        batch = folder / "HALSK.bat"
        batch.write_bytes(b"@echo old\r\n")
        batch.chmod(0o444)  # root's, and only to be read
        result = self.run_with_temp(folder)
        self.assertEqual(result.returncode, 38, result)
        # Windows refuses to empty a file opened for reading with 5 (access
        # denied); Wine refuses with 87 (invalid parameter). The report
        # carries whatever code the platform gave.
        self.assertEqual(result.stderr,
                         b"zqrenew: " + wine.system_text(87, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (38): error during write, unit 1, file " +
                         wine.win_path(batch).encode() + b"\r\n")
        self.assertEqual(batch.read_bytes(), b"@echo old\r\n")
        self.assertTrue(result.stdout.endswith(wine.SETUP_LINE))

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
