"""The first stage under Wine: the installation root from the real registry,
its error reports with the platform's own texts, the console's bytes, the
final prompt and the exit status."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import fixture
import records
import wine

LABEL = b"Visual Studio 2005 installed at "
PROMPT = b" Press any key to exit program\r\n"
TYPICAL = b"C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\"
TYPICAL_ROOT = b"C:\\Program Files\\Microsoft Visual Studio 8\\"


# After a root line the package passes run. A package without its unregister
# entry point, as the first one the passes meet, ends them at once: the run
# goes to the prompt, and the report proves the root was the base of the path.
STOPPED = None  # asked of the platform once the prefix exists


def setUpModule():
    global STOPPED
    wine.ensure_prefix()
    STOPPED = wine.error_line(b"finding DllUnregisterServer in ZqFennick.dll", 127)


class RootTest(unittest.TestCase):
    def setUp(self):
        self.cwd = Path(tempfile.mkdtemp())

    def place_stopper(self, root: bytes):
        """Puts the stopping package under the root: a C: path in the prefix,
        or a relative one under the run's current folder."""
        text = root.decode()
        base = wine.drive_c() / text[3:].replace("\\", "/") if text.startswith("C:\\") else self.cwd / text
        folder = Path(str(base).replace("\\", "/")) / "Quarv Vantrel" / "ZqPackages"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(fixture.package_build("no_unregister"), folder / "ZqFennick.dll")

    def assertRun(self, expected_stdout, *args):
        result = wine.run_tool(*args, cwd=self.cwd)
        self.assertEqual(result.stdout, expected_stdout)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def assertRoot(self, value, root, reg_type=1, *args):
        wine.set_install_dir(value, reg_type)
        self.place_stopper(root)
        self.assertRun(b" " + LABEL + root + b"\r\n" + STOPPED + PROMPT, *args)

    def test_values_and_their_roots(self):
        cases = [
            ("typical", TYPICAL + b"\0", 1, TYPICAL_ROOT),
            ("without its NUL", TYPICAL, 1, TYPICAL_ROOT),
            ("no final backslash", TYPICAL[:-1] + b"\0", 1, TYPICAL_ROOT),
            ("two final backslashes", b"C:\\VS8\\Common7\\IDE\\\\\0", 1, b"C:\\VS8\\Common7\\"),
            ("binary", b"C:\\Tools\\VS\\Common7\\IDE\\", 3, b"C:\\Tools\\VS\\"),
            # What cmd's call keeps as it is.
            ("spaces, & and parentheses", b"C:\\Program Files (x86)\\R&D (VS)\\Common7\\IDE\\\0", 1,
             b"C:\\Program Files (x86)\\R&D (VS)\\"),
        ]
        for name, value, reg_type, root in cases:
            with self.subTest(name):
                self.assertRoot(value, root, reg_type)

    def test_root_of_48_characters_moves_to_its_own_line(self):
        root47 = b"C:\\" + b"a" * 43 + b"\\"
        self.assertRoot(root47 + b"Common7\\IDE\\\0", root47)
        root48 = b"C:\\" + b"a" * 44 + b"\\"
        wine.set_install_dir(root48 + b"Common7\\IDE\\\0")
        self.place_stopper(root48)
        self.assertRun(b" " + LABEL + b"\r\n " + root48 + b"\r\n" + STOPPED + PROMPT)

    def test_value_of_512_bytes_reads_and_513_fails_with_234(self):
        head = b"C:\\VS\\Common7\\IDE\\"
        self.assertRoot(head + b"x" * (511 - len(head)) + b"\0", b"C:\\VS\\Common7\\")
        wine.set_install_dir(head + b"x" * (512 - len(head)) + b"\0")
        self.assertRun(wine.error_line(b"getting VS2005 InstallDir location", 234) + PROMPT)

    def test_no_key(self):
        wine.delete_vs_key()
        self.assertRun(wine.error_line(b"opening VS2005 registry key", 2) + PROMPT)

    def test_key_without_the_value(self):
        wine.delete_vs_key()
        wine.delete_install_dir()  # makes the key, without the value
        self.assertRun(wine.error_line(b"getting VS2005 InstallDir location", 2) + PROMPT)

    def test_roots_that_are_refused(self):
        # A root that is not absolute would be resolved against the current
        # folder or the DLL search order; one with a byte no path holds, or
        # one that Windows' call transforms (a second % expansion, ^ doubled;
        # Wine's cmd does neither, so the unit tests show why), would make
        # the batch name another file.
        cases = [
            ("quote", b'C:\\VS" & calc & "\\Common7\\IDE\\\0', 1),
            ("too few backslashes", b"C:\\IDE\\\0", 1),
            ("forward slashes", b"C:/VS/Common7/IDE/\0", 1),
            ("empty", b"\0", 1),
            ("relative", b"VS8\\Tools\\Common7\\IDE\\\0", 1),
            ("expandable, not expanded", b"%ProgramFiles%\\VS8\\Common7\\IDE\\\0", 2),
            ("percent", b"C:\\100%\\Common7\\IDE\\\0", 1),
            ("caret", b"C:\\R^D\\Common7\\IDE\\\0", 1),
            ("exclamation mark", b"C:\\Hi!\\Common7\\IDE\\\0", 1),
        ]
        for name, value, reg_type in cases:
            with self.subTest(name):
                wine.set_install_dir(value, reg_type)
                self.assertRun(wine.error_line(b"getting VS2005 InstallDir location", 123) + PROMPT)

    def test_unc_root_is_taken(self):
        wine.set_install_dir(b"\\\\build\\tools\\VS8\\Common7\\IDE\\\0")
        result = wine.run_tool(temp=wine.NO_TEMP, cwd=self.cwd)
        self.assertTrue(result.stdout.startswith(b" " + LABEL + b"\\\\build\\tools\\VS8\\\r\n"), result.stdout)
        self.assertNotIn(b"InstallDir", result.stdout)

    def test_log_changes_nothing_of_an_attended_run(self):
        # An argument that is none of the switches is refused in every mode,
        # and so are /timeout and /returncodes:msi without /quiet or /check
        # (test_deployment.py); /log: is an attended run's too.
        log = self.cwd / "zq.log"
        self.assertRoot(TYPICAL + b"\0", TYPICAL_ROOT, 1, "/log:" + wine.win_path(log))
        ((lines, closing),) = records.records(log.read_bytes())
        self.assertTrue(lines.startswith(b" " + LABEL + TYPICAL_ROOT + b"\r\n"), lines)
        self.assertTrue(lines.endswith(PROMPT), lines)
        self.assertEqual((closing["mode"], closing["status"], closing["tool_status"], closing["reason"]),
                         (b"attended", b"0", b"0", b"attended"))


class OutputTest(unittest.TestCase):
    def setUp(self):
        wine.set_install_dir(TYPICAL + b"\0")
        fixture.install_packages(ZqFennick="no_unregister")

    def test_redirected_to_a_file_gets_the_same_bytes(self):
        with tempfile.TemporaryFile() as out:
            result = wine.run_tool(stdout=out)
            out.seek(0)
            self.assertEqual(out.read(), b" " + LABEL + TYPICAL_ROOT + b"\r\n" + STOPPED + PROMPT)
        self.assertEqual(result.returncode, 0)

    def test_refused_write_is_fatal_38(self):
        with open("/dev/full", "wb") as full:
            result = wine.run_tool(stdout=full)
        self.assertEqual(result.returncode, 38)
        self.assertEqual(result.stderr,
                         b"zqrenew: " + wine.system_text(112, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (38): error during write, unit -1, file CONOUT$\r\n")


class ConsoleTest(unittest.TestCase):
    """The final prompt in a real console: tmux gives Wine a terminal."""

    def setUp(self):
        wine.set_install_dir(TYPICAL + b"\0")
        fixture.install_packages(ZqFennick="no_unregister")
        self.dir = Path(tempfile.mkdtemp())
        self.session = f"zqrenew-e2e-{os.getpid()}"
        self.rc = self.dir / "rc"
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in
                       [("WINEPREFIX", str(wine.PREFIX)), ("WINEDEBUG", "-all")])
        # Wine's console reads its keys from the terminal on standard input,
        # so here, unlike on Windows, standard input must stay the terminal.
        command = (f"env {env} wine {shlex.quote(str(wine.EXE))}; "
                   f"echo $? > {shlex.quote(str(self.rc))}; sleep 30")
        subprocess.run(["tmux", "new-session", "-d", "-s", self.session, "-x", "100", "-y", "30", command],
                       check=True)
        self.addCleanup(subprocess.run, ["tmux", "kill-session", "-t", self.session], check=False)

    def screen(self):
        return subprocess.run(["tmux", "capture-pane", "-p", "-t", self.session], capture_output=True,
                              text=True, check=True).stdout

    def wait_for(self, condition, seconds=30):
        return wine.wait_for(condition, seconds)

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.session, *keys], check=True)

    def test_prompt_waits_for_a_key(self):
        self.assertTrue(self.wait_for(lambda: "Press any key to exit program" in self.screen()), self.screen())
        self.assertIn(" Visual Studio 2005 installed at C:\\Program Files\\Microsoft Visual Studio 8\\",
                      self.screen())
        time.sleep(1.5)
        self.assertFalse(self.rc.exists(), "the prompt did not wait")
        self.keys("q")
        self.assertTrue(self.wait_for(self.rc.exists), self.screen())
        self.assertEqual(self.rc.read_text().strip(), "0")
        self.assertNotIn("q", self.screen().split("Press any key to exit program")[1], "the key was echoed")

    def test_arrow_key_ends_the_wait(self):
        self.assertTrue(self.wait_for(lambda: "Press any key to exit program" in self.screen()), self.screen())
        time.sleep(0.5)
        self.keys("Up")
        self.assertTrue(self.wait_for(self.rc.exists), self.screen())
        self.assertEqual(self.rc.read_text().strip(), "0")


if __name__ == "__main__":
    unittest.main()
