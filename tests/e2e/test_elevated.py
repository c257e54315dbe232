"""What an unprivileged process of the user can do to the elevated run,
under Wine: programs planted in TEMP, where the batch file lies, and a
batch file held open for writing when the tool checks it. The batch runs
only Visual Studio's own devenv, or nothing."""
import os
import signal
import subprocess
import time
import unittest

import fixture
import wine

PROMPT = b" Press any key to exit program\r\n"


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

    def test_batch_held_open_for_writing_is_not_launched(self):
        batch = self.temp_dir / "HALSK.bat"
        holder = subprocess.Popen(["wine", str(wine.HELPERS / "holdfile.exe"), f"{self.temp}\\HALSK.bat", "20"],
                                  env=wine.ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline(), b"waiting\r\n")
            result = wine.run_tool(temp=self.temp)
            # The holder opened the file the moment the tool closed it.
            self.assertEqual(holder.stdout.readline(), b"held 94\r\n")
        finally:
            holder.kill()
            holder.wait()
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


if __name__ == "__main__":
    unittest.main()
