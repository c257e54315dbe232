"""A whole run under Wine, down to the 30-second wait: the batch file's
bytes, that it really ran "devenv /setup" in the Visual Studio command
environment, the success line 30 seconds after the setup line, and Ctrl-C
during the wait. This module has a prefix of its own, so that it runs
beside the others."""
import os
import signal
import time
import unittest

import fixture
import wine

NAMES = list(fixture.PACKAGES)
BATCH = (b'@call "C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\Tools\\vsvars32.bat"\r\n'
         b"devenv /setup\r\n")


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()
    fixture.install_packages()


def read_lines(process):
    """Each output line with the time it arrived."""
    lines = []
    for line in iter(process.stdout.readline, b""):
        lines.append((time.monotonic(), line))
    return lines


class SetupWaitTest(unittest.TestCase):
    def setUp(self):
        self.temp_dir = wine.drive_c() / f"zq-temp-{os.getpid()}"
        self.temp_dir.mkdir(exist_ok=True)
        self.temp = f"C:\\zq-temp-{os.getpid()}"

    def test_complete_run(self):
        (self.temp_dir / "HALSK.bat").write_bytes(b"@rem an older, longer batch\r\n" * 20)
        record = fixture.vs_root() / "Common7" / "IDE" / "devenv-record.txt"
        record.unlink(missing_ok=True)

        process = wine.start_tool(temp=self.temp)
        lines = read_lines(process)
        stderr = process.stderr.read()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(stderr, b"")

        text = [line for _, line in lines]
        self.assertEqual(b"".join(text),
                         b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n" +
                         b"".join(b" Successfully unregistered " + n.encode() + b"\r\n" for n in reversed(NAMES)) +
                         b"".join(b" Successfully registered " + n.encode() + b"\r\n" for n in NAMES) +
                         wine.SETUP_LINE + b" All DLLs successfully registered\r\n" +
                         b" Press any key to exit program\r\n")
        launched = lines[text.index(wine.SETUP_LINE)][0]
        succeeded = lines[text.index(b" All DLLs successfully registered\r\n")][0]
        self.assertGreaterEqual(succeeded - launched, 30.0)
        self.assertLess(succeeded - launched, 40.0)

        self.assertEqual((self.temp_dir / "HALSK.bat").read_bytes(), BATCH)
        self.assertEqual(len(BATCH), 94)
        # The batch ran Visual Studio's devenv /setup, from the IDE folder, in
        # the command environment.
        self.assertEqual(fixture.devenv_record(),
                         b"args=[/setup]\r\ncwd=[" + fixture.IDE_FOLDER.encode() + b"]\r\nenv=[vsvars32]\r\n")

    def test_control_c_during_the_wait(self):
        process = wine.start_tool(temp=self.temp)
        began = time.monotonic()
        for line in iter(process.stdout.readline, b""):
            if line == wine.SETUP_LINE:
                break
        time.sleep(1)
        pid = wine.tool_pid()
        self.assertIsNotNone(pid)
        os.kill(pid, signal.SIGINT)  # Wine turns it into CTRL_C_EVENT
        rest = process.stdout.read()
        self.assertEqual(process.wait(timeout=30), 0)
        self.assertLess(time.monotonic() - began, 20)
        self.assertEqual(process.stderr.read(), b"zqrenew: program aborting due to control-C event\r\n")
        self.assertEqual(rest, b"")  # neither the success line nor the prompt


if __name__ == "__main__":
    unittest.main()
