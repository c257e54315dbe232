"""/check under Wine, against the real registry and the stand-in packages:
a machine where a renewal succeeds is touched nowhere (not even a package
whose DllMain would hang runs), and on each machine that fails /check names
the problem and ends with the status that a /quiet renewal on the same
machine ends with."""
import os
import shutil
import signal
import time
from pathlib import Path
import unittest

import fixture
import wine

ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
CAN_RUN = b" A renewal can run on this machine\r\n"
ONE_PROBLEM = b" 1 problem found on this machine\r\n"


def setUpModule():
    wine.ensure_prefix()
    fixture.install_visual_studio()
    fixture.install_packages()


def classes_export(path):
    """The classes key of the 32-bit view, as reg exports it."""
    result = wine.run("reg", "export", "HKLM\\Software\\Classes", wine.win_path(path), "/y", "/reg:32")
    assert result.returncode == 0, result
    return path.read_bytes()


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.temp_dir = wine.drive_c() / f"zq-check-{os.getpid()}"
        shutil.rmtree(self.temp_dir, ignore_errors=True)
        self.temp_dir.mkdir()
        self.addCleanup(shutil.rmtree, self.temp_dir, True)
        self.temp = f"C:\\zq-check-{os.getpid()}"
        self.ide = fixture.vs_root() / "Common7" / "IDE"
        (self.ide / "devenv-record.txt").unlink(missing_ok=True)
        self.addCleanup(fixture.install_visual_studio)
        self.addCleanup(fixture.install_packages)

    def check(self, temp=None):
        return wine.launch_tool("/check", env={"TEMP": temp or self.temp})

    def renew(self, temp=None):
        return wine.launch_tool("/quiet", "/timeout:20", env={"TEMP": temp or self.temp})

    def test_machine_where_a_renewal_succeeds_is_touched_nowhere(self):
        # ZqCorvel's DllMain would never return: /check runs none of it.
        fixture.install_packages(ZqCorvel="hung_dllmain_corvel")
        before = classes_export(self.temp_dir / "before.reg")
        started = time.monotonic()
        result = self.check()
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stdout, ROOT_LINE + CAN_RUN)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(classes_export(self.temp_dir / "after.reg"), before)
        self.assertEqual(sorted(p.name for p in self.temp_dir.iterdir()), ["after.reg", "before.reg"])
        self.assertIsNone(fixture.devenv_record())

    def test_each_problem_is_named_with_the_status_a_renewal_ends_with(self):
        package = fixture.PACKAGE_FOLDER.encode() + b"ZqDunmire.dll"
        percent_dir = wine.drive_c() / f"zq-a%X%b-{os.getpid()}"
        self.addCleanup(shutil.rmtree, percent_dir, True)

        def no_key():
            wine.delete_vs_key()

        def no_devenv():
            (self.ide / "devenv.bat").unlink()

        def hard_link():
            victim = self.temp_dir / "victim.ini"
            victim.write_bytes(b"[boot loader]\r\n")
            os.link(victim, self.temp_dir / "HALSK.bat")

        def text_package():
            (fixture.package_folder() / "ZqDunmire.dll").write_bytes(b"not an image\r\n")

        def percent():
            percent_dir.mkdir(exist_ok=True)

        rows = [
            ("no Visual Studio key", no_key, None, b"", wine.error_line(b"opening VS2005 registry key", 2), 61),
            ("a package missing", lambda: fixture.install_packages(ZqDunmire=None), None, ROOT_LINE,
             wine.error_line(b"loading " + package, 126), 63),
            ("a text file as a package", text_package, None, ROOT_LINE,
             wine.error_line(b"loading " + package, 193), 63),
            ("a 64-bit DLL", lambda: fixture.install_packages(ZqDunmire="x64_dunmire"), None, ROOT_LINE,
             wine.error_line(b"loading " + package, 193), 63),
            ("a DLL without DllUnregisterServer", lambda: fixture.install_packages(ZqDunmire="no_unregister"), None,
             ROOT_LINE, wine.error_line(b"finding DllUnregisterServer in ZqDunmire.dll", 127), 62),
            ("the IDE folder without devenv", no_devenv, None, ROOT_LINE,
             wine.error_line(b"running devenv /setup", 2), 64),
            ("TEMP missing", lambda: None, wine.NO_TEMP, ROOT_LINE,
             wine.error_line(b"creating " + wine.NO_TEMP.encode() + b"\\HALSK.bat", 3), 29),
            ("TEMP with %", percent, f"C:\\zq-a%X%b-{os.getpid()}", ROOT_LINE,
             wine.error_line(b"running devenv /setup", 123), 64),
            ("HALSK.bat a hard link", hard_link, None, ROOT_LINE,
             b" Error while creating " + self.temp.encode() + b"\\HALSK.bat: \r\n"
             b" the name is held by a link, not one this run made\r\n", 64),
        ]
        for name, arrange, temp, first, line, status in rows:
            with self.subTest(name):
                fixture.install_visual_studio()
                fixture.install_packages()
                for old in self.temp_dir.iterdir():
                    old.unlink()
                (self.ide / "devenv-record.txt").unlink(missing_ok=True)
                arrange()
                result = self.check(temp)
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(result.stdout, first + line + ONE_PROBLEM)
                self.assertIsNone(fixture.devenv_record())
                renewal = self.renew(temp)
                self.assertEqual(renewal.returncode, status, renewal)

    def test_what_a_package_needs_is_named_with_its_chain(self):
        corvel = fixture.PACKAGE_FOLDER.encode() + b"ZqCorvel.dll"
        folder = fixture.package_folder()
        missing = wine.layout(b"ZqCorvel.dll needs ZqShared.dll: not in ZqCorvel.dll's folder, the system folder or "
                              b"the assemblies its manifest names")
        lacking = wine.layout(b"ZqCorvel.dll needs ZqSharedValue of ZqShared.dll: ZqShared.dll does not export it")
        rows = [
            ("a DLL beside it", "shared", 0, b"", None),
            ("a DLL absent from its folder", None, 63, wine.error_line(b"loading " + corvel, 126) + missing, 126),
            ("a function its sibling lacks", "shared-lacking", 63, None, None),
        ]
        for name, shared, status, lines, _ in rows:
            with self.subTest(name):
                fixture.install_packages(ZqCorvel="shared_corvel")
                if shared:
                    shutil.copyfile(wine.HELPERS / shared / "ZqShared.dll", folder / "ZqShared.dll")
                result = self.check()
                self.assertEqual(result.returncode, status, result)
                # Mapped as data: ZqShared's DllMain, which leaves a mark, never ran.
                self.assertFalse((folder / "ZqShared-loaded.txt").exists())
                if lines is None:
                    # Windows' loader refuses a missing function with 127, and
                    # the renewal skips the package; Wine's binds a stub that
                    # ends the process when called, so no renewal is run here.
                    self.assertEqual(result.stdout, ROOT_LINE + wine.error_line(b"loading " + corvel, 127) + lacking +
                                     ONE_PROBLEM)
                    continue
                renewal = self.renew()
                self.assertEqual(renewal.returncode, status, renewal)
                if status == 0:
                    self.assertEqual(result.stdout, ROOT_LINE + CAN_RUN)
                    continue
                self.assertEqual(result.stdout, ROOT_LINE + lines + ONE_PROBLEM)
                # The renewal names it too, after its load's own line, in each pass.
                self.assertEqual(renewal.stdout.count(lines), 2, renewal.stdout)

    def test_what_a_package_takes_from_its_manifests_assembly(self):
        # ZqCorvel's manifest names the private assembly Zq.Runtime, a
        # subfolder beside it holding its manifest and ZqShared.dll.
        corvel = fixture.PACKAGE_FOLDER.encode() + b"ZqCorvel.dll"
        assembly = fixture.package_folder() / "Zq.Runtime"
        source = Path(__file__).resolve().parent / "helpers" / "sxs" / "Zq.Runtime.manifest"
        missing = wine.layout(b"ZqCorvel.dll needs ZqShared.dll: not in ZqCorvel.dll's folder, the system folder or "
                              b"the assemblies its manifest names")
        absent = wine.layout(b"ZqCorvel.dll: the side-by-side assemblies its manifest names are not there")

        def whole():
            assembly.mkdir()
            shutil.copyfile(source, assembly / "Zq.Runtime.manifest")
            shutil.copyfile(wine.HELPERS / "shared" / "ZqShared.dll", assembly / "ZqShared.dll")

        def without_its_dll():
            whole()
            (assembly / "ZqShared.dll").unlink()

        # Windows' loader ends the load of a package whose assemblies are not
        # there with 14001; Wine's with 126, so the renewal's own line has it.
        rows = [
            ("the assembly whole", whole, 0, None),
            ("the assembly without its DLL", without_its_dll, 63, (126, missing)),
            ("no assembly", lambda: None, 63, (14001, absent)),
        ]
        for name, arrange, status, problem in rows:
            with self.subTest(name):
                fixture.install_packages(ZqCorvel="sxs_corvel")
                arrange()
                result = self.check()
                self.assertEqual(result.returncode, status, result)
                renewal = self.renew()
                self.assertEqual(renewal.returncode, status, renewal)
                if problem is None:
                    self.assertEqual(result.stdout, ROOT_LINE + CAN_RUN)
                    # The renewal took ZqShared.dll from the assembly.
                    self.assertTrue((assembly / "ZqShared-loaded.txt").exists())
                    continue
                code, line = problem
                self.assertEqual(result.stdout, ROOT_LINE + wine.error_line(b"loading " + corvel, code) + line +
                                 ONE_PROBLEM)
                self.assertEqual(renewal.stdout.count(wine.error_line(b"loading " + corvel, 126) + line), 2,
                                 renewal.stdout)

    def test_another_renewal_holding_the_machine(self):
        # A renewal whose package never returns holds the machine meanwhile.
        fixture.install_packages(ZqCorvel="hung_register_corvel")
        holder = wine.start_tool("/quiet", "/timeout:30", temp=self.temp)
        try:
            self.assertTrue(wine.wait_for(lambda: wine.tool_pid() is not None, 20))
            time.sleep(2)
            result = self.check()
            self.assertEqual(result.returncode, 69, result)
            self.assertEqual(result.stdout, b" Another renewal is running on this machine\r\n" + ROOT_LINE + ONE_PROBLEM)
            renewal = wine.launch_tool("/quiet", "/timeout:2", env={"TEMP": self.temp})
            self.assertEqual(renewal.returncode, 69, renewal)
        finally:
            pid = wine.tool_pid()
            if pid:
                os.kill(pid, signal.SIGKILL)
            holder.kill()
            holder.communicate(timeout=30)


if __name__ == "__main__":
    unittest.main()
