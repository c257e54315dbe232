"""The package passes under Wine, with real DLLs that the tests build: the
lines of both passes, the registry they leave, and every way a package fails."""
import os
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
from test_deployment import EVENT_DEBUG, events

ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
PROMPT = b" Press any key to exit program\r\n"
NAMES = list(fixture.PACKAGES)


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()


def done(verb, name):
    return b" Successfully " + verb + b" " + name.encode() + b"\r\n"


class PackagePassesTest(unittest.TestCase):
    def run_tool(self):
        """The output up to the prompt, or up to the setup stage, which is cut
        short by a TEMP folder that does not exist."""
        result = wine.run_tool(temp=wine.NO_TEMP)
        if result.stdout.endswith(wine.SETUP_LINE):
            self.assertEqual(result.stderr, wine.NO_TEMP_FATAL)
            self.assertEqual(result.returncode, 29)
            return result.stdout[:-len(wine.SETUP_LINE)] + b"(setup)"
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        return result.stdout

    def assertRegistered(self, names):
        for name in NAMES:
            expected = fixture.registered(name) if name in names else None
            self.assertEqual(fixture.registration(name), expected, name)

    def test_all_five_unregister_then_register(self):
        fixture.install_packages()
        expected = (ROOT_LINE + b"".join(done(b"unregistered", n) for n in reversed(NAMES)) +
                    b"".join(done(b"registered", n) for n in NAMES))
        self.assertEqual(self.run_tool(), expected + b"(setup)")
        self.assertRegistered(NAMES)
        # A second run renews what the first left.
        self.assertEqual(self.run_tool(), expected + b"(setup)")
        self.assertRegistered(NAMES)

    def test_missing_file_is_reported_and_skipped(self):
        fixture.install_packages(ZqDunmire=None)
        failure = wine.error_line(b"loading " + fixture.PACKAGE_FOLDER.encode() + b"ZqDunmire.dll", 126)
        expected = (ROOT_LINE + done(b"unregistered", "ZqFennick.dll") + done(b"unregistered", "ZqElvast.dll") +
                    failure + done(b"unregistered", "ZqCorvel.dll") + done(b"unregistered", "ZqBaldor.dll") +
                    done(b"registered", "ZqBaldor.dll") + done(b"registered", "ZqCorvel.dll") + failure +
                    done(b"registered", "ZqElvast.dll") + done(b"registered", "ZqFennick.dll"))
        self.assertEqual(self.run_tool(), expected + b"(setup)")
        self.assertRegistered([n for n in NAMES if n != "ZqDunmire.dll"])

    def test_file_that_is_not_a_dll_is_reported_with_its_text_and_skipped(self):
        fixture.install_packages(ZqDunmire=None)
        (fixture.package_folder() / "ZqDunmire.dll").write_bytes(b"not a program\r\n")
        # The platform's text for 193 holds an insertion marker ("%1"); the
        # tool shows it as it stands rather than the second form.
        self.assertIn(b"%1", wine.system_text(193, ignore_inserts=True))
        failure = wine.error_line(b"loading " + fixture.PACKAGE_FOLDER.encode() + b"ZqDunmire.dll", 193)
        self.assertTrue(failure.startswith(b" Error while "), failure)
        expected = (ROOT_LINE + done(b"unregistered", "ZqFennick.dll") + done(b"unregistered", "ZqElvast.dll") +
                    failure + done(b"unregistered", "ZqCorvel.dll") + done(b"unregistered", "ZqBaldor.dll") +
                    done(b"registered", "ZqBaldor.dll") + done(b"registered", "ZqCorvel.dll") + failure +
                    done(b"registered", "ZqElvast.dll") + done(b"registered", "ZqFennick.dll"))
        self.assertEqual(self.run_tool(), expected + b"(setup)")

    def test_output_that_goes_away_mid_run_leaves_every_package_registered(self):
        # ZqFennick, the first of the unregister pass, takes half a second,
        # so the reader is gone before the passes write their first line.
        fixture.install_packages(ZqFennick="slow_fennick")
        process = wine.start_tool(temp=wine.NO_TEMP)
        self.assertEqual(process.stdout.readline(), ROOT_LINE)
        process.stdout.close()
        stderr = process.stderr.read()
        self.assertEqual(process.wait(timeout=60), 38)
        pipe_gone = 233  # ERROR_PIPE_NOT_CONNECTED, as Wine gives it for a pipe without its reader
        self.assertEqual(stderr, b"zqrenew: " + wine.system_text(pipe_gone, 1024, ignore_inserts=True) +
                         b"zqrenew fatal error (38): error during write, unit -1, file CONOUT$\r\n")
        self.assertRegistered(NAMES)

    def test_entry_point_failures_end_the_passes(self):
        unregistered_all = ROOT_LINE + b"".join(done(b"unregistered", n) for n in reversed(NAMES))
        cases = [
            # (variant put in place of ZqCorvel.dll, the code it returns)
            ("register_1", 1),
            ("register_denied", 0x80070005),  # an HRESULT the system has a text for
            ("register_selfreg", 0x80040201),  # one it has none for: the second form
        ]
        for variant, code in cases:
            with self.subTest(variant):
                fixture.install_packages(ZqCorvel=variant)
                expected = (unregistered_all + done(b"registered", "ZqBaldor.dll") +
                            wine.error_line(b"registering ZqCorvel.dll", code))
                self.assertEqual(self.run_tool(), expected + PROMPT)
                self.assertRegistered(["ZqBaldor.dll"])

    def test_unregister_failure_in_the_first_row_touches_nothing_else(self):
        fixture.install_packages()
        self.run_tool()
        fixture.install_packages(ZqFennick="unregister_1", keep_registrations=True)
        self.assertEqual(self.run_tool(), ROOT_LINE + wine.error_line(b"unregistering ZqFennick.dll", 1) + PROMPT)
        # The registrations the earlier run left are all still there.
        self.assertRegistered(NAMES)

    def test_missing_exports(self):
        for variant, name, phrase in [
            ("no_unregister", "ZqFennick", b"finding DllUnregisterServer in ZqFennick.dll"),
            ("no_register", "ZqFennick", b"finding DllRegisterServer in ZqFennick.dll"),
        ]:
            with self.subTest(variant):
                fixture.install_packages(**{name: variant})
                self.assertEqual(self.run_tool(), ROOT_LINE + wine.error_line(phrase, 127) + PROMPT)
                self.assertRegistered([])


class PackageProcessTest(unittest.TestCase):
    """The packages' code runs in a worker process of the tool's own, never in
    the tool's: a package that crashes, ends its process or never returns
    takes the worker with it, and the tool reports it, ends as after any
    failed package (62 with /quiet, the prompt attended) with its closing
    line, event and record, and still handles Ctrl-C at once. A DllMain's
    crash is the loader's, as on Windows: the load fails, and the package is
    a file that does not load."""

    def setUp(self):
        self.log = wine.drive_c() / f"zq-worker-{os.getpid()}.log"
        self.log.unlink(missing_ok=True)
        self.addCleanup(self.log.unlink, True)
        self.temp = f"C:\\zq-worker-temp-{os.getpid()}"
        (wine.drive_c() / f"zq-worker-temp-{os.getpid()}").mkdir(exist_ok=True)
        self.addCleanup(fixture.install_packages)

    def quiet(self, *args):
        self.log.unlink(missing_ok=True)
        return wine.launch_tool("/quiet", f"/log:{wine.win_path(self.log)}", *args, env={"TEMP": self.temp},
                                winedebug=EVENT_DEBUG, whole_status=True, timeout=120)

    def assertNoWorkerLeft(self):
        self.assertTrue(wine.wait_for(lambda: not wine.worker_pids(), 20), wine.worker_pids())

    def test_the_packages_code_runs_in_a_process_other_than_the_tools(self):
        # The package imports user32, as COM servers do: the tool's own
        # process never loads it, so Windows still sends it the shutdown.
        fixture.install_packages(ZqCorvel="marks_corvel")
        marks = fixture.package_folder() / "ZqCorvel.dll.pids"
        marks.unlink(missing_ok=True)
        result = self.quiet()
        self.assertEqual(result.returncode, 0, result)
        ((_, closing),) = records.records(self.log.read_bytes())
        calls = [line.split() for line in marks.read_bytes().splitlines()]
        self.assertEqual([where for where, _ in calls],
                         [b"DllMain", b"DllUnregisterServer", b"DllMain", b"DllRegisterServer"])
        # One worker for the passes, and not the tool.
        self.assertEqual(len({pid for _, pid in calls}), 1, calls)
        self.assertNotEqual(calls[0][1], closing["pid"])
        self.assertNoWorkerLeft()

    def test_crash_or_end_in_an_entry_point_is_that_packages_failure(self):
        unregistered = b"".join(done(b"unregistered", n) for n in reversed(NAMES[2:]))
        unregistered_all = b"".join(done(b"unregistered", n) for n in reversed(NAMES))
        registering = unregistered_all + done(b"registered", "ZqBaldor.dll")

        def crashed(variant):
            site = fixture.export_rva(fixture.package_build(variant), "ZqCrashSite")
            return b"the package's code crashed (exception 0xC0000005 at ZqCorvel.dll+0x%X)" % site

        cases = [
            # (variant, the pass, the lines before the failure's, what became of the call)
            ("crash_unregister_corvel", b"unregistering", unregistered, crashed("crash_unregister_corvel")),
            ("crash_register_corvel", b"registering", registering, crashed("crash_register_corvel")),
            ("exit_register_corvel", b"registering", registering, b"the package's code ended its process with status 0"),
        ]
        for variant, verb, before, what in cases:
            with self.subTest(variant):
                line = wine.layout(b"Error while ", verb + b" ZqCorvel.dll", b": ", what)
                fixture.install_packages(ZqCorvel=variant)
                quiet = self.quiet()
                self.assertEqual(quiet.returncode, 62, quiet)
                self.assertEqual(quiet.stdout, ROOT_LINE + before + line)
                ((lines, closing),) = records.records(self.log.read_bytes())
                self.assertEqual(closing["status"], b"62")
                self.assertTrue(lines.endswith(line.replace(b"\r\n ", b"")), lines)
                ((kind, number, text),) = events(quiet.stderr)
                self.assertEqual((kind, number), (1, 162))  # EVENTLOG_ERROR_TYPE
                self.assertEqual(text + b"\r\n", closing.group(0))
                record = records.detection_record()
                self.assertEqual((record["LastStatus"], record["Reason"]), (62, b"package-failed"))
                self.assertNoWorkerLeft()

                fixture.install_packages(ZqCorvel=variant)
                self.assertEqual(PackagePassesTest.run_tool(self), ROOT_LINE + before + line + PROMPT)

    def test_ctrl_c_at_the_prompt_after_a_crash_is_handled_at_once(self):
        # In a real console (tmux gives Wine a terminal): after the crash the
        # run waits at its prompt, and Ctrl-C there ends it at once.
        fixture.install_packages(ZqCorvel="crash_register_corvel")
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder, True)
        rc = folder / "rc"
        session = f"zqrenew-worker-{os.getpid()}"
        env = f"WINEPREFIX={shlex.quote(str(wine.PREFIX))} WINEDEBUG=-all"
        command = f"env {env} wine {shlex.quote(str(wine.EXE))}; echo $? > {shlex.quote(str(rc))}; sleep 30"
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "100", "-y", "40", command], check=True)
        self.addCleanup(subprocess.run, ["tmux", "kill-session", "-t", session], check=False)

        def screen():
            return subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True, text=True,
                                  check=True).stdout

        self.assertTrue(wine.wait_for(lambda: "Press any key to exit program" in screen(), 60), screen())
        self.assertIn("the package's code crashed", screen())
        time.sleep(1)
        self.assertFalse(rc.exists(), "the prompt did not wait")
        subprocess.run(["tmux", "send-keys", "-t", session, "C-c"], check=True)
        self.assertTrue(wine.wait_for(rc.exists, 20), screen())
        self.assertIn("program aborting due to control-C event", screen())

    def test_stack_overflow_in_an_entry_point_is_never_a_success(self):
        # Under Wine, as on Windows, the overflow is raised as 0xC00000FD;
        # whether the worker's filter still had the stack to say where, or
        # the worker ended with that status, the package failed.
        fixture.install_packages(ZqCorvel="overflow_register_corvel")
        quiet = self.quiet()
        self.assertEqual(quiet.returncode, 62, quiet)
        shown = quiet.stdout.replace(b"\r\n ", b"")
        self.assertRegex(shown, rb"Error while registering ZqCorvel\.dll: the package's code "
                                rb"(crashed \(exception 0xC00000FD at ZqCorvel\.dll\+0x[0-9A-F]+\)|"
                                rb"ended its process with status 0xC00000FD)\r\n$")
        self.assertNoWorkerLeft()

    def test_crash_in_dllmain_is_a_file_that_does_not_load(self):
        # The load fails with the exception's code under Wine (998 up to
        # Windows 7, 1114 from Windows 8); the other four are renewed.
        fixture.install_packages(ZqCorvel="crash_attach_corvel")
        failure = wine.error_line(b"loading " + fixture.PACKAGE_FOLDER.encode() + b"ZqCorvel.dll", 998)
        quiet = self.quiet()
        self.assertEqual(quiet.returncode, 63, quiet)
        self.assertEqual(quiet.stdout,
                         ROOT_LINE + b"".join(done(b"unregistered", n) for n in reversed(NAMES[2:])) + failure +
                         done(b"unregistered", "ZqBaldor.dll") + done(b"registered", "ZqBaldor.dll") + failure +
                         b"".join(done(b"registered", n) for n in NAMES[2:]) + wine.SETUP_LINE +
                         b" Registration incomplete: 1 of 5 DLLs could not be loaded\r\n")
        ((_, closing),) = records.records(self.log.read_bytes())
        self.assertEqual(closing["skipped"], b'"ZqCorvel.dll"')
        for name in NAMES:
            self.assertEqual(fixture.registration(name), None if name == "ZqCorvel.dll" else fixture.registered(name))

        # The tool's console events still come: Ctrl-C in the setup's wait.
        # The setup runs on after it, as ever; the next test waits for its end.
        fixture.install_packages(ZqCorvel="crash_attach_corvel")
        setup_done = fixture.vs_root() / "Common7" / "IDE" / "devenv-done.txt"
        setup_done.unlink(missing_ok=True)
        self.addCleanup(lambda: wine.wait_for(setup_done.exists, 60))
        process = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 6})
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stderr.close)
        wine.interrupt_after(process, wine.SETUP_LINE, 1.5)
        self.assertEqual(process.wait(timeout=30), 67)

    def test_crash_in_dllmain_at_the_unload_is_the_loaders(self):
        # Windows' loader, and Wine's, take it and complete the unload: the
        # package's call had succeeded.
        fixture.install_packages(ZqCorvel="crash_detach_corvel")
        quiet = self.quiet()
        self.assertEqual(quiet.returncode, 0, quiet)
        self.assertEqual(fixture.registration("ZqCorvel.dll"), fixture.registered("ZqCorvel.dll"))

    def test_dllmain_that_never_returns_leaves_ctrl_c_to_the_tool(self):
        # The tool's threads never wait on the worker's loader: Ctrl-C ends
        # the run with 67 long before its limit would with 68.
        fixture.install_packages(ZqCorvel="hung_dllmain_corvel")
        process = wine.start_tool("/quiet", "/timeout:60", temp=self.temp)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stderr.close)
        for line in iter(process.stdout.readline, b""):
            if line == done(b"unregistered", "ZqDunmire.dll"):
                break
        self.assertTrue(wine.wait_for(lambda: wine.worker_pids(), 20))
        time.sleep(2)
        os.kill(wine.tool_pid(), signal.SIGINT)
        self.assertEqual(process.wait(timeout=40), 67)
        self.assertNoWorkerLeft()

    def test_worker_switch_typed_by_a_person_is_refused(self):
        fixture.install_packages()
        for args in (["/worker"], ["/worker", "/quiet"]):
            with self.subTest(args):
                result = wine.launch_tool(*args, env={"TEMP": self.temp}, whole_status=True)
                self.assertEqual(result.returncode, 87, result)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b'zqrenew: invalid argument "/worker"', result.stderr)
                for name in NAMES:
                    self.assertIsNone(fixture.registration(name))


if __name__ == "__main__":
    unittest.main()
