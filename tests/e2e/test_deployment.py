"""What a fleet's administrator relies on, under Wine: an argument that is
none of the switches touches nothing in any mode, and help and version say
what they are; /returncodes:msi's codes; the detection record; the log's
one UTF-8 line per message and its closing line; one event per unattended
run, which Wine writes to its debug channel `eventlog` (there is no event
log to read back under Wine)."""
import os
import re
import shutil
import subprocess
import time
import unittest

import fixture
import records
import wine

NAMES = list(fixture.PACKAGES)
ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
PASSES = (b"".join(b" Successfully unregistered " + n.encode() + b"\r\n" for n in reversed(NAMES)) +
          b"".join(b" Successfully registered " + n.encode() + b"\r\n" for n in NAMES))
SUCCESS = b" All DLLs successfully registered\r\n"
# The event's text as Wine's ReportEventW writes it to the `eventlog`
# channel (trace for information, warn for a warning, err for an error),
# and the call itself, with the type and ID, to `advapi`'s fixme class.
EVENT_DEBUG = "-all,+eventlog,fixme+advapi"
EVENT_TEXT = re.compile(rb':(trace|warn|err):eventlog:ReportEventW L"(.*)"\r?\n')
EVENT_CALL = re.compile(rb"fixme:advapi:ReportEventW \(\w+,0x(?P<type>[0-9a-f]{4}),0x0000,0x(?P<id>[0-9a-f]{8}),")
SOURCE_KEY = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZqRenew"


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()


def events(stderr):
    """The events a run reported: (type, ID, text) each."""
    # Wine's debug channel writes a backslash and a quote each after a backslash.
    texts = [(m.group(1), re.sub(rb"\\(.)", rb"\1", m.group(2))) for m in EVENT_TEXT.finditer(stderr)]
    calls = [(int(m["type"], 16), int(m["id"], 16)) for m in EVENT_CALL.finditer(stderr)]
    assert len(texts) == len(calls), stderr
    return [(kind, number, text) for (kind, number), (_, text) in zip(calls, texts)]


def without_wine_lines(stderr):
    return b"".join(line for line in stderr.splitlines(keepends=True) if b":eventlog:" not in line and
                    b":advapi:" not in line)


class DeploymentTest(unittest.TestCase):
    def setUp(self):
        fixture.install_packages()
        records.delete_detection_record()
        self.temp_dir = wine.drive_c() / f"zq-deploy-temp-{os.getpid()}"
        shutil.rmtree(self.temp_dir, ignore_errors=True)
        self.temp_dir.mkdir()
        self.addCleanup(shutil.rmtree, self.temp_dir, True)
        self.temp = f"C:\\zq-deploy-temp-{os.getpid()}"
        self.log = wine.drive_c() / f"zq-deploy-{os.getpid()}.log"
        self.log.unlink(missing_ok=True)
        self.addCleanup(self.log.unlink, True)
        self.log_arg = f"/log:C:\\zq-deploy-{os.getpid()}.log"

    def tool(self, *args, winedebug=None, **variables):
        """A run with its whole exit status, which may exceed the eight bits
        Wine hands a Unix parent."""
        return wine.launch_tool(*args, env={"TEMP": self.temp, **variables}, timeout=120, winedebug=winedebug,
                                whole_status=True)

    def registry_export(self):
        path = self.temp_dir / "hklm.reg"
        result = wine.run("reg", "export", "HKLM\\Software", wine.win_path(path), "/y", "/reg:32")
        self.assertEqual(result.returncode, 0, result)
        return path.read_bytes()

    def package_folder(self):
        folder = fixture.package_folder()
        return sorted((p.name, p.stat().st_mtime_ns, p.read_bytes()) for p in folder.iterdir())

    def test_refused_and_help_and_version_touch_nothing_in_attended_mode(self):
        for name in NAMES:
            wine.delete_registry_key("HKCR", f"CLSID\\{fixture.PACKAGES[name]}")
        registry, packages = self.registry_export(), self.package_folder()
        usage_start = b" zqrenew 1.0.0\r\n Renews the registration"
        cases = [((arg,), 87, b"", records.refused(arg.encode()))
                 for arg in ("/q", "/s", "/silent", "/u", "x y", "--quiet", "/quite", "/timeout:0", "/help:x")]
        # The unattended run's own switches without /quiet or /check, which
        # an agent gives and an attended run would wait under; with
        # /returncodes:msi among the arguments, 1639.
        cases += [(("/timeout:60",), 87, b"", records.needs_unattended(b"/timeout:60")),
                  (("/returncodes:msi",), 1639, b"", records.needs_unattended(b"/returncodes:msi")),
                  ((self.log_arg, "/TIMEOUT:60", "/returncodes:msi"), 1639, b"",
                   records.needs_unattended(b"/TIMEOUT:60")),
                  (("/q", "/returncodes:msi"), 1639, b"", records.refused(b"/q"))]
        cases += [((arg,), 0, usage_start, b"") for arg in ("/?", "-?", "/h", "-h", "/help", "--help", "/HELP")]
        cases += [((arg,), 0, b"zqrenew 1.0.0\r\n", b"") for arg in ("/version", "--version", "-VERSION")]
        for args, status, out, err in cases:
            with self.subTest(args):
                result = self.tool(*args)
                self.assertEqual(result.returncode, status, result)
                self.assertFalse(self.log.exists())
                if status in (87, 1639):
                    self.assertEqual(result.stdout, b"")
                elif out == usage_start:
                    self.assertTrue(result.stdout.startswith(out), result.stdout)
                    self.assertIn(b"  /returncodes:msi  with /quiet or /check", result.stdout)
                else:
                    self.assertEqual(result.stdout, out)
                self.assertEqual(result.stderr, err)
                self.assertFalse((self.temp_dir / "HALSK.bat").exists())
                self.assertEqual(self.package_folder(), packages)
                self.assertEqual(self.registry_export(), registry)
        for name in NAMES:
            self.assertIsNone(fixture.registration(name), name)

    def test_repair_is_the_way_back_and_unregister_the_way_out(self):
        # Registering ZqCorvel is refused: the renewal leaves it and the rows
        # after it unregistered, and says so.
        fixture.install_packages(ZqCorvel="register_denied")
        failed = self.tool("/quiet", self.log_arg)
        self.assertEqual(failed.returncode, 62, failed)
        left = ["ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll", "ZqFennick.dll"]
        self.assertEqual(wine.registry_value("HKLM", records.RECORD_KEY, "Unregistered"),
                         b"".join(name.encode() + b"\0" for name in left) + b"\0")
        self.assertIsNone(wine.registry_value("HKLM", records.RECORD_KEY, "RenewedVersion"))
        ((_, closing),) = records.records(self.log.read_bytes())
        self.assertEqual(closing["unregistered"], b'"' + b" ".join(n.encode() for n in left) + b'"')
        for name in left:
            self.assertIsNone(fixture.registration(name), name)

        # The way back registers them, and unregisters nothing.
        fixture.install_packages(keep_registrations=True)
        repaired = self.tool("/repair", "/quiet")
        self.assertEqual(repaired.returncode, 0, repaired)
        self.assertNotIn(b"unregistered", repaired.stdout)
        for name in NAMES:
            self.assertEqual(fixture.registration(name), fixture.registered(name), name)
        self.assertIsNone(wine.registry_value("HKLM", records.RECORD_KEY, "Unregistered"))
        self.assertEqual(wine.registry_value("HKLM", records.RECORD_KEY, "RenewedVersion"), b"1.0.0\0")

        # The way out removes the five registrations and the record.
        out = self.tool("/unregister", "/quiet")
        self.assertEqual(out.returncode, 0, out)
        self.assertNotIn(b"Successfully registered", out.stdout)
        self.assertNotIn(wine.SETUP_LINE, out.stdout)
        for name in NAMES:
            self.assertIsNone(fixture.registration(name), name)
        self.assertIsNone(records.detection_record())
        self.assertIsNone(wine.registry_value("HKLM", records.RECORD_KEY, "RenewedVersion"))

    def test_two_modes_together_are_refused_and_touch_nothing(self):
        registry = self.registry_export()
        for args in (("/repair", "/check"), ("/unregister", "/quiet", "/repair"), ("/check", "/unregister")):
            with self.subTest(args):
                result = self.tool(*args)
                self.assertEqual(result.returncode, 87, result)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"only one of /check, /repair and /unregister", result.stderr)
                self.assertEqual(self.registry_export(), registry)

    def test_msi_codes(self):
        cases = [
            ("complete", ["/quiet"], {}, lambda: None, 0),
            ("skipped", ["/quiet"], {}, lambda: fixture.install_packages(ZqDunmire=None), 1603),
            ("bad argument", ["/quiet", "/quite"], {}, lambda: None, 1639),
            ("log not opened", ["/quiet", "/log:C:\\zq-no-such-folder\\zq.log"], {}, lambda: None, 1622),
            ("devenv asks for a restart", ["/quiet"], {"ZQ_DEVENV_EXIT": 3010}, lambda: None, 3010),
            ("check skipped", ["/check"], {}, lambda: fixture.install_packages(ZqDunmire=None), 1603),
        ]
        for name, args, variables, arrange, status in cases:
            with self.subTest(name):
                arrange()
                result = self.tool(*args, "/returncodes:msi", **variables)
                self.assertEqual(result.returncode, status, result)
                fixture.install_packages()

    def test_record_and_closing_line_keep_the_cause_under_msi_codes(self):
        fixture.install_packages(ZqDunmire=None)
        result = self.tool("/quiet", "/returncodes:msi", self.log_arg)
        self.assertEqual(result.returncode, 1603, result)
        record = records.detection_record()
        self.assertEqual((record["LastStatus"], record["ToolStatus"], record["Reason"]),
                         (1603, 63, b"packages-skipped"))
        ((_, closing),) = records.records(self.log.read_bytes())
        # Read as a key=value reader reads it: every field has its key, and
        # the quoted ones come whole.
        fields = records.key_values(closing.group(0))
        self.assertEqual(list(fields), ["host", "time", "mode", "user", "pid", "status", "tool_status", "reason",
                                        "seconds", "skipped", "unregistered"])
        self.assertEqual({key: fields[key] for key in ("mode", "status", "tool_status", "reason", "skipped",
                                                       "unregistered")},
                         {"mode": b"quiet", "status": b"1603", "tool_status": b"63", "reason": b"packages-skipped",
                          "skipped": b"ZqDunmire.dll", "unregistered": b""})
        self.assertEqual(fields["user"], records.unquoted(closing["user"]))
        self.assertEqual(fields["host"], closing["host"])

    def test_check_names_the_files_a_renewal_would_skip(self):
        fixture.install_packages(ZqDunmire=None, ZqBaldor=None)
        result = self.tool("/check", self.log_arg)
        self.assertEqual(result.returncode, 63, result)
        ((_, closing),) = records.records(self.log.read_bytes())
        fields = records.key_values(closing.group(0))
        self.assertEqual((fields["mode"], fields["reason"], fields["skipped"]),
                         (b"check", b"packages-skipped", b"ZqBaldor.dll,ZqDunmire.dll"))
        self.assertIsNone(records.detection_record())

    def test_setup_not_launched_is_1618_only_when_the_batch_was_held(self):
        # No devenv in the IDE folder: a later try does no better.
        devenv = fixture.vs_root() / "Common7" / "IDE" / "devenv.bat"
        away = devenv.with_name("devenv-away.bat")
        devenv.rename(away)
        try:
            result = self.tool("/quiet", "/returncodes:msi")
        finally:
            away.rename(devenv)
        self.assertEqual(result.returncode, 1603, result)
        self.assertTrue(result.stdout.endswith(wine.SETUP_LINE + wine.error_line(b"running devenv /setup", 2)),
                        result.stdout)
        record = records.detection_record()
        self.assertEqual((record["LastStatus"], record["ToolStatus"], record["Reason"]),
                         (1603, 64, b"setup-not-launched"))
        # The batch held open for writing by another process (32): a later
        # try can do better.
        result, held = fixture.run_with_the_batch_held(
            self.temp, lambda: (self.temp_dir / "HALSK.bat").unlink(missing_ok=True),
            lambda: self.tool("/quiet", "/returncodes:msi"), lambda result: result.returncode != 0)
        self.assertEqual(held, b"held 94\r\n", "the holder never took the file")
        self.assertEqual(result.returncode, 1618, result)
        self.assertTrue(result.stdout.endswith(wine.SETUP_LINE + wine.error_line(b"running devenv /setup", 32)),
                        result.stdout)
        record = records.detection_record()
        self.assertEqual((record["LastStatus"], record["ToolStatus"], record["Reason"]), (1618, 64, b"batch-held"))

    def test_devenv_restart_is_a_complete_renewal_in_both_mappings(self):
        for args in ([], ["/returncodes:msi"]):
            with self.subTest(args):
                result = self.tool("/quiet", *args, ZQ_DEVENV_EXIT=3010)
                self.assertEqual(result.returncode, 3010)
                self.assertEqual(result.stdout, ROOT_LINE + PASSES + wine.SETUP_LINE +
                                 b" All DLLs successfully registered; devenv /setup asks for a restart (3010)\r\n")
                self.assertEqual(records.detection_record()["LastStatus"], 3010)

    def test_run_that_cannot_have_the_machine_is_1618(self):
        first = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 6})
        try:
            for line in iter(first.stdout.readline, b""):
                if line == wine.SETUP_LINE:
                    break
            records.delete_detection_record()
            second = self.tool("/quiet", "/timeout:2", "/returncodes:msi")
            self.assertIsNone(records.detection_record())  # it never held the machine
        finally:
            first.communicate(timeout=120)
        self.assertEqual(second.returncode, 1618, second)
        self.assertEqual(first.returncode, 0)

    def test_detection_record_after_0_and_63_and_none_after_check(self):
        check = self.tool("/check")
        self.assertEqual(check.returncode, 0)
        self.assertIsNone(records.detection_record())
        result = self.tool("/quiet")
        self.assertEqual(result.returncode, 0, result)
        record = records.detection_record()
        self.assertEqual(record["LastStatus"], 0)
        self.assertEqual(record["Version"], b"1.0.0")
        self.assertRegex(record["LastRun"], rb"^" + records.ISO_TIME + rb"$")
        fixture.install_packages(ZqDunmire=None)
        self.assertEqual(self.tool("/quiet").returncode, 63)
        self.assertEqual(records.detection_record()["LastStatus"], 63)
        # An attended run writes nothing new.
        records.delete_detection_record()
        attended = self.tool("/version")
        self.assertEqual(attended.returncode, 0)
        self.assertIsNone(records.detection_record())

    def test_log_holds_each_message_on_one_utf8_line_and_closes_each_record(self):
        # A root holding é (1252's 0xE9), long enough that a missing
        # package's error wraps on the console.
        root = "C:\\Program Files\\Microsoft Visual Studio 8 \u00e9dition\\"
        folder = wine.drive_c() / "Program Files" / "Microsoft Visual Studio 8 \u00e9dition"
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(fixture.vs_root() / "Common7", folder / "Common7")
        packages = folder / "Quarv Vantrel" / "ZqPackages"
        packages.mkdir(parents=True)
        for name in NAMES:
            if name != "ZqDunmire.dll":
                shutil.copyfile(fixture.package_build("ok_" + name[2:-4].lower()), packages / name)
        self.addCleanup(shutil.rmtree, folder, True)
        self.addCleanup(fixture.install_visual_studio)
        wine.set_install_dir((root + "Common7\\IDE\\").encode("cp1252") + b"\0")
        result = self.tool("/quiet", self.log_arg)
        self.assertEqual(result.returncode, 63, result)
        path = (root + "Quarv Vantrel\\ZqPackages\\ZqDunmire.dll").encode("cp1252")
        wrapped = wine.error_line(b"loading " + path, 126)
        self.assertIn(wrapped, result.stdout)
        self.assertGreater(wrapped.count(b"\r\n"), 2)  # the console wraps it
        text = wine.system_text(126, ignore_inserts=True).rstrip(b"\r\n")
        one_line = b" Error while loading " + path.decode("cp1252").encode() + b": " + text + b"\r\n"
        ((lines, closing),) = records.records(self.log.read_bytes())
        self.assertEqual(lines.count(one_line), 2, lines)  # both passes
        self.assertIn(b" Visual Studio 2005 installed at " + root.encode() + b"\r\n", lines)
        self.assertEqual((closing["mode"], closing["status"], records.unquoted(closing["skipped"])),
                         (b"quiet", b"63", b"ZqDunmire.dll"))
        self.assertTrue(self.log.read_bytes().startswith(records.BOM))
        # Another run, complete, appends its record, closed with 0.
        fixture.install_visual_studio()
        self.assertEqual(self.tool("/quiet", self.log_arg).returncode, 0)
        (_, first), (second_lines, second) = records.records(self.log.read_bytes())
        self.assertEqual(second_lines, ROOT_LINE + PASSES + wine.SETUP_LINE + SUCCESS)
        self.assertEqual((second["status"], second["skipped"]), (b"0", b'""'))
        self.assertGreater(int(second["pid"]), 0)

    def test_one_event_per_unattended_run(self):
        result = self.tool("/quiet", self.log_arg, winedebug=EVENT_DEBUG)
        self.assertEqual(result.returncode, 0, result)
        ((_, closing),) = records.records(self.log.read_bytes())
        self.assertEqual(events(result.stderr), [(4, 100, closing.group(0)[:-2])])
        self.assertEqual(without_wine_lines(result.stderr), b"")
        # The source, registered with eventcreate's message file.
        self.assertEqual(wine.registry_value("HKLM", SOURCE_KEY, "EventMessageFile"),
                         b"%SystemRoot%\\System32\\EventCreate.exe\0")
        self.assertEqual(wine.registry_value("HKLM", SOURCE_KEY, "TypesSupported"), (7).to_bytes(4, "little"))
        cases = [
            ("skipped, an error", ["/quiet"], lambda: fixture.install_packages(ZqDunmire=None), (1, 163), b"quiet"),
            # /check's events lie in a range of their own.
            ("check", ["/check"], lambda: None, (4, 500), b"check"),
            ("check, skipped, a warning", ["/check"], lambda: fixture.install_packages(ZqDunmire=None), (2, 563),
             b"check"),
            ("log not opened", ["/quiet", "/log:C:\\zq-no-such-folder\\zq.log"], lambda: None, (1, 160), b"quiet"),
        ]
        for name, args, arrange, (kind, number), mode in cases:
            with self.subTest(name):
                arrange()
                run = self.tool(*args, winedebug=EVENT_DEBUG)
                ((got_kind, got_number, text),) = events(run.stderr)
                self.assertEqual((got_kind, got_number), (kind, number), run)
                self.assertIsNotNone(records.CLOSING.match(text + b"\r\n"), text)
                self.assertIn(b" mode=" + mode + b" ", text)
                fixture.install_packages()
        # Attended: none.
        attended = wine.run(wine.EXE, "/version", winedebug=EVENT_DEBUG)
        self.assertEqual(events(attended.stderr), [])

    def test_event_under_msi_codes_is_the_tools_own(self):
        fixture.install_packages(ZqDunmire=None)
        seen = []
        for args in ([], ["/returncodes:msi"]):
            with self.subTest(args):
                run = self.tool("/quiet", *args, winedebug=EVENT_DEBUG)
                self.assertEqual(run.returncode, 1603 if args else 63, run)
                ((kind, number, text),) = events(run.stderr)
                self.assertIn(b" tool_status=63 reason=packages-skipped ", text)
                seen.append((kind, number))
        self.assertEqual(seen, [(1, 163), (1, 163)])

    def test_event_of_a_run_that_never_held_the_machine(self):
        first = wine.start_tool("/quiet", temp=self.temp, variables={"ZQ_DEVENV_SECONDS": 6})
        try:
            for line in iter(first.stdout.readline, b""):
                if line == wine.SETUP_LINE:
                    break
            second = self.tool("/quiet", "/timeout:2", winedebug=EVENT_DEBUG)
        finally:
            first.communicate(timeout=120)
        self.assertEqual(second.returncode, 69)
        ((kind, number, text),) = events(second.stderr)
        self.assertEqual((kind, number), (2, 169))
        self.assertIn(b" status=69 ", text)


if __name__ == "__main__":
    unittest.main()
