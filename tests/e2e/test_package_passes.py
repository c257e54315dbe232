"""The package passes under Wine, with real DLLs that the tests build: the
lines of both passes, the registry they leave, and every way a package fails."""
import os
import unittest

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


class CrashingPackageTest(unittest.TestCase):
    """A package whose code writes through a null pointer, wherever its code
    runs (either entry point, its DllMain at the load and at the unload), is
    that package's failure: the run names the exception and where it was
    raised, ends as any failed package ends (62 with /quiet, the prompt
    attended) with its log's closing line and its event, and never calls
    the package again (a DllMain called for its unload would leave a mark).
    Wine's loader, like Windows', takes an exception in a DllMain itself and
    fails the load; the tool takes it first."""

    def setUp(self):
        self.log = wine.drive_c() / f"zq-crash-{os.getpid()}.log"
        self.log.unlink(missing_ok=True)
        self.addCleanup(self.log.unlink, True)
        self.temp = f"C:\\zq-crash-temp-{os.getpid()}"
        (wine.drive_c() / f"zq-crash-temp-{os.getpid()}").mkdir(exist_ok=True)

    def test_crash_is_that_packages_failure(self):
        unregistered = b"".join(done(b"unregistered", n) for n in reversed(NAMES[2:]))
        unregistered_all = b"".join(done(b"unregistered", n) for n in reversed(NAMES))
        cases = [
            # (where, the pass, the lines before the crash's)
            ("unregister", b"unregistering", unregistered),
            ("attach", b"unregistering", unregistered),
            ("detach", b"unregistering", unregistered + done(b"unregistered", "ZqCorvel.dll")),
            ("register", b"registering", unregistered_all + done(b"registered", "ZqBaldor.dll")),
        ]
        for where, verb, before in cases:
            with self.subTest(where):
                variant = f"crash_{where}_corvel"
                site = fixture.export_rva(fixture.package_build(variant), "ZqCrashSite")
                line = wine.layout(b"Error while ", verb + b" ZqCorvel.dll", b": ",
                                   b"the package's code crashed (exception 0xC0000005 at ZqCorvel.dll+0x%X)" % site)
                mark = fixture.package_folder() / "ZqCorvel.dll.detached"

                fixture.install_packages(ZqCorvel=variant)
                self.log.unlink(missing_ok=True)
                quiet = wine.launch_tool("/quiet", f"/log:{wine.win_path(self.log)}", env={"TEMP": self.temp},
                                         winedebug=EVENT_DEBUG, whole_status=True, timeout=120)
                self.assertEqual(quiet.returncode, 62, quiet)
                self.assertEqual(quiet.stdout, ROOT_LINE + before + line)
                ((lines, closing),) = records.records(self.log.read_bytes())
                self.assertEqual(closing["status"], b"62")
                self.assertTrue(lines.endswith(line.replace(b"\r\n ", b"")), lines)
                ((kind, number, text),) = events(quiet.stderr)
                self.assertEqual((kind, number), (1, 162))  # EVENTLOG_ERROR_TYPE
                self.assertEqual(text + b"\r\n", closing.group(0))
                self.assertFalse(mark.exists())

                fixture.install_packages(ZqCorvel=variant)
                self.assertEqual(PackagePassesTest.run_tool(self), ROOT_LINE + before + line + PROMPT)
                self.assertFalse(mark.exists())


if __name__ == "__main__":
    unittest.main()
