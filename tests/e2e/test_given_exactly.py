"""What the run is given reaches it exactly, under Wine: the environment
handed on to the setup's cmd, TEMP and the arguments, each in UTF-16, with
characters outside the ANSI code page (1252 here) never mapped to
look-alikes; and the batch path as the system names it, whatever TEMP looks
like. The tool is started by the tests' launcher, which sets variables and
arguments in UTF-16 exactly."""
import os
import shutil
import unittest

import fixture
import records
import wine

UNICODE_VALUE = "caf\u00e9 \u65e5\u672c \u0416 \u20ac"
# The tool's own text for its fatal error 43, up to the file it names.
BAD_FILE_NAME = b"zqrenew fatal error (43): file name specification error, unit 1, file "
NO_MAPPING = b"zqrenew: " + (wine.system_text(1113, 1024, ignore_inserts=True) or b"")
# cmd's own entries, which it sets for itself and the tool never had.
CMD_OWN = {"=C:", "=Z:", "PROMPT", "ERRORLEVEL"}


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()
    fixture.install_packages()


def environment_entries(block: bytes):
    """The NAME=VALUE entries of a UTF-16 environment block."""
    return [entry for entry in block.decode("utf-16-le").split("\0") if entry]


def by_name(entries):
    """The entries by their names in upper case (a name may begin with =)."""
    return {entry[:entry.index("=", 1)].upper(): entry for entry in entries}


class GivenExactlyTest(unittest.TestCase):
    def setUp(self):
        self.temp_dir = wine.drive_c() / f"zq-given-{os.getpid()}"
        shutil.rmtree(self.temp_dir, ignore_errors=True)
        self.temp_dir.mkdir()
        self.temp = f"C:\\zq-given-{os.getpid()}"
        self.ide = fixture.vs_root() / "Common7" / "IDE"
        (self.ide / "devenv-record.txt").unlink(missing_ok=True)
        self.addCleanup(shutil.rmtree, self.temp_dir, True)

    def test_setup_gets_the_tools_environment_every_character(self):
        vsvars = fixture.vs_root() / "Common7" / "Tools" / "vsvars32.bat"
        self.addCleanup(vsvars.write_bytes, fixture.VSVARS32.encode())
        shutil.copyfile(wine.HELPERS / "envdump.exe", self.ide / "envdump.exe")
        # The first thing vsvars32.bat does: write cmd's environment as it
        # got it, before anything of its own is set.
        vsvars.write_bytes(b'@"%~dp0..\\IDE\\envdump.exe" "%~dp0..\\IDE\\env-dump.bin"\r\n' +
                           fixture.VSVARS32.encode())
        dump = self.ide / "env-dump.bin"
        dump.unlink(missing_ok=True)
        env = {"TEMP": self.temp, "ZQA_UNI": UNICODE_VALUE, "USERPROFILE": "C:\\users\\\u5c71\u7530"}

        # What the tool itself is started with, seen by the same launcher.
        own = self.temp_dir / "own.bin"
        started = wine.run(wine.HELPERS / "launch.exe", *[f"{k}={v}" for k, v in env.items()], "--",
                           wine.win_path(wine.HELPERS / "envdump.exe"), wine.win_path(own))
        self.assertEqual(started.returncode, 0, started)
        tool_env = environment_entries(own.read_bytes())

        result = wine.launch_tool("/quiet", env=env)
        self.assertEqual(result.returncode, 0, result)
        self.assertTrue(result.stdout.endswith(b" All DLLs successfully registered\r\n"), result.stdout)
        seen = by_name(environment_entries(dump.read_bytes()))
        self.assertEqual(seen["ZQA_UNI"], "ZQA_UNI=" + UNICODE_VALUE)
        self.assertEqual(seen["PATHEXT"], "PATHEXT=.COM;.EXE;.BAT;.CMD")
        # Every other variable as it stands.
        for name, entry in by_name(tool_env).items():
            if name in ("PATHEXT", "NODEFAULTCURRENTDIRECTORYINEXEPATH") or name in CMD_OWN:
                continue
            with self.subTest(name):
                self.assertEqual(seen.get(name), entry)

    def test_environment_larger_than_64_kib_reaches_the_setup(self):
        # Two variables of 32,760 units: the tool was started with them, and
        # so is the setup's cmd; /check says the same.
        big = {"ZQA_BIG1": ("a", 32760), "ZQA_BIG2": ("b", 32760)}
        result = wine.launch_tool("/quiet", env={"TEMP": self.temp}, repeated=big)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b" All DLLs successfully registered\r\n"), result.stdout)
        self.assertIn(b"env=[vsvars32]", fixture.devenv_record())
        check = wine.launch_tool("/check", env={"TEMP": self.temp}, repeated=big)
        self.assertEqual(check.returncode, 0, check.stdout)

    def test_relative_temp_whose_full_path_is_too_long_creates_nothing(self):
        # A current folder of 245 characters with a subfolder t: the full
        # batch path is 257 characters, one more than its creation takes.
        deep = self.temp_dir.name + "\\" + "d" * (245 - len(self.temp) - 1)
        folder = self.temp_dir / ("d" * (245 - len(self.temp) - 1))
        (folder / "t").mkdir(parents=True)
        full = "C:\\" + deep + "\\t\\HALSK.bat"
        self.assertEqual(len(full), 257)
        result = wine.launch_tool("/quiet", env={"TEMP": "t"}, cwd=folder)
        self.assertEqual(result.returncode, 43, result)
        self.assertEqual(result.stderr, BAD_FILE_NAME + full.encode() + b"\r\n")
        self.assertEqual(list((folder / "t").iterdir()), [])
        self.assertIsNone(fixture.devenv_record())

    def test_temp_ending_with_a_backslash_gets_one_before_the_batch(self):
        # \\srv\share through Wine's UNC drive mapping.
        share = self.temp_dir / "share"
        share.mkdir()
        unc = wine.PREFIX / "dosdevices" / "unc" / "srv"
        unc.mkdir(parents=True, exist_ok=True)
        (unc / "share").unlink(missing_ok=True)
        (unc / "share").symlink_to(share)
        self.addCleanup((unc / "share").unlink, True)
        for temp, folder in (("\\\\srv\\share\\", share), (self.temp + "\\", self.temp_dir)):
            with self.subTest(temp):
                (folder / "HALSK.bat").unlink(missing_ok=True)
                result = wine.launch_tool("/quiet", env={"TEMP": temp})
                self.assertEqual(result.stderr, b"")
                self.assertIn(wine.SETUP_LINE, result.stdout)
                self.assertEqual((folder / "HALSK.bat").read_bytes(),
                                 b'@call "' + fixture.VS_ROOT.encode() + b'Common7\\Tools\\vsvars32.bat"\r\n'
                                 b"devenv /setup\r\n")
                # Wine's cmd cannot run a batch from a share (9009; Windows'
                # cmd can): only the drive's folder shows the whole run.
                if folder is self.temp_dir:
                    self.assertEqual(result.returncode, 0, result)

    def test_temp_outside_the_code_page_is_a_fatal_failure(self):
        # C:\ｚｔ's best fit is C:\zt, an existing folder: never taken for it.
        look_alike = wine.drive_c() / "zt"
        look_alike.mkdir(exist_ok=True)
        (look_alike / "HALSK.bat").unlink(missing_ok=True)
        for temp, shown in (("C:\\\uff5a\uff54", b"C:\\??"), ("C:\\zt\u65e5\u672c", b"C:\\zt??")):
            with self.subTest(temp):
                result = wine.launch_tool("/quiet", env={"TEMP": temp})
                self.assertEqual(result.returncode, 43, result)
                self.assertEqual(result.stderr, NO_MAPPING + BAD_FILE_NAME + shown + b"\\HALSK.bat\r\n")
                self.assertFalse((look_alike / "HALSK.bat").exists())
                self.assertIsNone(fixture.devenv_record())

    def test_log_is_opened_by_exactly_the_name_given_or_refused(self):
        logs = wine.drive_c() / "zl"
        shutil.rmtree(logs, ignore_errors=True)
        logs.mkdir()
        self.addCleanup(shutil.rmtree, logs, True)
        result = wine.launch_tool("/quiet", "/log:C:\\zl\\\uff54.log", env={"TEMP": wine.NO_TEMP})
        self.assertEqual(result.returncode, 60, result)
        self.assertEqual(result.stderr, NO_MAPPING + b"zqrenew fatal error (60): log file cannot be opened, unit 2, "
                         b"file C:\\zl\\?.log\r\n")
        self.assertEqual(list(logs.iterdir()), [])
        self.assertEqual(result.stdout, b"")

    def test_log_whose_name_differs_in_case_outside_ascii_is_appended_to(self):
        # The file system compares names without regard to case, ASCII or
        # not: the existing Été.log is the log given as été.log, and MÜLLER.log
        # the one given as müller.log.
        logs = wine.drive_c() / "zl"
        shutil.rmtree(logs, ignore_errors=True)
        logs.mkdir()
        self.addCleanup(shutil.rmtree, logs, True)
        for existing, given in (("\u00c9t\u00e9.log", "\u00e9t\u00e9.log"), ("M\u00dcLLER.log", "m\u00fcller.log")):
            with self.subTest(given):
                (logs / existing).write_bytes(b"an earlier run\r\n")
                result = wine.launch_tool("/quiet", f"/log:C:\\zl\\{given}", env={"TEMP": wine.NO_TEMP})
                self.assertEqual(result.returncode, 29, result)
                log = (logs / existing).read_bytes()
                # Appended to: the earlier run, then this run's record, closed.
                self.assertTrue(log.startswith(b"an earlier run\r\nzqrenew 1.0.0 renewal run on "), log)
                ((lines, closing),) = records.records(log)
                self.assertTrue(lines.endswith(wine.NO_TEMP_FATAL), log)
                self.assertEqual(closing["status"], b"29")
        self.assertEqual(sorted(p.name for p in logs.iterdir()), ["M\u00dcLLER.log", "\u00c9t\u00e9.log"])

    def test_switch_numbers_are_ascii_and_read_by_their_value(self):
        result = wine.launch_tool("/quiet", "/timeout:\uff11", env={"TEMP": wine.NO_TEMP})
        self.assertEqual(result.returncode, 87, result)
        self.assertEqual(result.stderr, records.refused(b"/timeout:?"))
        # However many leading zeros, the same verdict: the run goes on to
        # its setup (and ends there, as TEMP does not exist).
        for timeout in ("/timeout:05", "/timeout:00005", "/timeout:0000005"):
            with self.subTest(timeout):
                result = wine.launch_tool("/quiet", timeout, env={"TEMP": wine.NO_TEMP})
                self.assertEqual(result.returncode, 29, result)
                self.assertEqual(result.stderr, wine.NO_TEMP_FATAL)


if __name__ == "__main__":
    unittest.main()
