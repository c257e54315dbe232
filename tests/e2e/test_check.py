"""/check under Wine, against the real registry and the stand-in packages:
a machine where a renewal succeeds is touched nowhere (not even a package
whose DllMain would hang runs), and on each machine that fails /check names
the problem and ends with the status that a /quiet renewal on the same
machine ends with."""
import os
import shutil
import signal
import struct
import time
from pathlib import Path
import unittest

import fixture
import wine
from test_package_images import Image, fixed, package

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


def own_functions(image):
    """The RVA of each function the image exports by name."""
    directory = image.offset(struct.unpack_from("<I", image.data, image.optional + 96)[0])
    count, functions, names, ordinals = struct.unpack_from("<IIII", image.data, directory + 24)
    found = {}
    for i in range(count):
        name_rva = struct.unpack_from("<I", image.data, image.offset(names) + 4 * i)[0]
        name = bytes(image.data[image.offset(name_rva):]).split(b"\0", 1)[0]
        ordinal = struct.unpack_from("<H", image.data, image.offset(ordinals) + 2 * i)[0]
        found[name] = struct.unpack_from("<I", image.data, image.offset(functions) + 4 * ordinal)[0]
    return found


def exporting(entries, image=None, dll_name=b"ZqCorvel.dll"):
    """The package (or `image`) with an export directory made anew at its
    file's end: `entries` as (name, target) in this order, a target the RVA
    of a function (of the image's own, by name: bytes "=Name") or a
    forward's text (bytes), which lies inside the directory."""
    image = image or package("ok_corvel")
    own = own_functions(image)
    n = len(entries)
    texts = [name for name, _ in entries] + [t for _, t in entries if isinstance(t, bytes) and t[:1] != b"="]
    size = 40 + 10 * n + len(dll_name) + 1 + sum(len(t) + 1 for t in texts)
    base = image.grow_last_section(bytes(size))
    cursor = base + 40 + 10 * n

    def text(value):
        nonlocal cursor
        at = image.offset(cursor)
        image.data[at:at + len(value) + 1] = value + b"\0"
        cursor += len(value) + 1
        return cursor - len(value) - 1

    dll = text(dll_name)
    names = [text(name) for name, _ in entries]
    functions = [own[t[1:]] if isinstance(t, bytes) and t[:1] == b"=" else text(t) if isinstance(t, bytes) else t
                 for _, t in entries]
    struct.pack_into("<12xIIIIIII", image.data, image.offset(base), dll, 1, n, n, base + 40, base + 40 + 4 * n,
                     base + 40 + 8 * n)
    struct.pack_into(f"<{n}I{n}I{n}H", image.data, image.offset(base) + 40, *functions, *names, *range(n))
    struct.pack_into("<II", image.data, image.optional + 96, base, size)
    return image


REGISTER = (b"DllRegisterServer", b"=DllRegisterServer")
UNREGISTER = (b"DllUnregisterServer", b"=DllUnregisterServer")


def chain_of_forwards(links):
    # DllRegisterServer forwarded to the package's own F1, F1 to F2, ...,
    # the last to its own function.
    hops = [(b"F%d" % i, b"ZqCorvel.F%d" % (i + 1)) for i in range(1, links)]
    hops.append((b"F%d" % links, b"=DllRegisterServer"))
    return exporting(sorted([(b"DllRegisterServer", b"ZqCorvel.F1"), UNREGISTER] + hops))


def sibling_with_a_chain_of_forwards(links):
    # ZqShared.dll's ZqSharedValue, which the package imports, forwarded to
    # its own F1, F1 to F2, ..., the last to its own function.
    image = Image((wine.HELPERS / "shared" / "ZqShared.dll").read_bytes())
    hops = [(b"F%d" % i, b"ZqShared.F%d" % (i + 1)) for i in range(1, links)]
    hops.append((b"F%d" % links, b"=ZqSharedValue"))
    return exporting(sorted([(b"ZqSharedValue", b"ZqShared.F1")] + hops), image, b"ZqShared.dll")


def export_count_past_the_table():
    image = package("ok_corvel")
    directory = image.offset(struct.unpack_from("<I", image.data, image.optional + 96)[0])
    struct.pack_into("<I", image.data, directory + 20, 0x10000000)
    return image


def a_name_no_lookup_compares():
    # First of three: the searches for both entry points probe the middle
    # one first and never reach it. Its name lies outside the image.
    image = exporting([(b"A", b"=DllRegisterServer"), REGISTER, UNREGISTER])
    directory = image.offset(struct.unpack_from("<I", image.data, image.optional + 96)[0])
    names = image.offset(struct.unpack_from("<I", image.data, directory + 32)[0])
    struct.pack_into("<I", image.data, names, 0x7FFFFF00)
    return image


def import_section(image):
    rva = image.import_directory()
    return next(i for i, (_, size, address, _, _) in enumerate(image.sections) if address <= rva < address + size)


def raw_pointer_off_a_sector():
    # The import section's raw pointer 496 bytes past its sector: the loader
    # reads it from the sector's start, where its bytes are.
    image = package("ok_corvel")
    header = image.table + 40 * import_section(image)
    pointer = struct.unpack_from("<I", image.data, header + 20)[0]
    assert pointer % 512 == 0
    struct.pack_into("<I", image.data, header + 20, pointer + 0x1F0)
    return image


def name_across_the_size_in_memory():
    # The import section's size in memory cut inside KERNEL32.dll's name:
    # the rest of the page, its raw data's, is mapped all the same.
    image = package("ok_corvel")
    index = import_section(image)
    _, size, address, raw_size, _ = image.sections[index]
    name = struct.unpack_from("<I", image.data, image.descriptor(b"KERNEL32.dll") + 12)[0]
    cut = name - address + 4
    assert (cut + 0xFFF) // 0x1000 == (size + 0xFFF) // 0x1000 and raw_size >= size
    struct.pack_into("<I", image.data, image.table + 40 * index + 8, cut)
    return image


def import_of_no_name():
    image = package("ok_corvel")
    at = image.descriptor(b"KERNEL32.dll")
    struct.pack_into("<I", image.data, at + 12, image.grow_last_section(b"\0"))
    return image


def fixed_at(base):
    image = Image(fixed(fixture.package_build("ok_corvel").read_bytes()))
    struct.pack_into("<I", image.data, image.optional + 28, base)
    return image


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

    def test_the_loaders_answer_where_wines_loader_gives_windows_own(self):
        # ZqCorvel.dll made as each row says: /check ends as the renewal does.
        # Windows' GetProcAddress fails a forward whose DLL is not found
        # with 126, Wine's with 127: the status is the same, 62.
        folder = fixture.package_folder()

        def beside_it():
            shutil.copyfile(wine.HELPERS / "shared" / "ZqShared.dll", folder / "ZqShared.dll")

        def imported_through_forwards(links):
            def arrange():
                (folder / "ZqShared.dll").write_bytes(bytes(sibling_with_a_chain_of_forwards(links).data))
            return arrange

        rows = [
            # The entry points as GetProcAddress finds them.
            ("DllRegisterServer forwarded to a DLL that is nowhere",
             lambda: exporting([(b"DllRegisterServer", b"ZqNowhere.DllRegisterServer"), UNREGISTER]), None, 62),
            ("DllRegisterServer forwarded to a function KERNEL32 lacks",
             lambda: exporting([(b"DllRegisterServer", b"KERNEL32.ZqNoSuchFunction"), UNREGISTER]), None, 62),
            ("DllRegisterServer forwarded to a text with no dot",
             lambda: exporting([(b"DllRegisterServer", b"ZqNoDot"), UNREGISTER]), None, 62),
            ("DllRegisterServer forwarded to a sibling the process's search does not reach",
             lambda: exporting([(b"DllRegisterServer", b"ZqShared.ZqSharedValue"), UNREGISTER]), beside_it, 62),
            ("DllRegisterServer at the address 0", lambda: exporting([(b"DllRegisterServer", 0), UNREGISTER]), None, 62),
            ("the entry points' names out of order", lambda: exporting([UNREGISTER, REGISTER]), None, 62),
            ("a chain of 17 forwards", lambda: chain_of_forwards(17), None, 0),
            ("a chain of 40 forwards", lambda: chain_of_forwards(40), None, 0),
            ("an import through a chain of 17 forwards", lambda: package("shared_corvel"),
             imported_through_forwards(17), 0),
            ("an import through a chain of 40 forwards", lambda: package("shared_corvel"),
             imported_through_forwards(40), 0),
            # Only what a lookup reads of the exports.
            ("a name of 5,000 bytes that the search compares",
             lambda: exporting([REGISTER, (b"DllS" + b"x" * 5000, b"=DllRegisterServer"), UNREGISTER]), None, 0),
            ("a count of functions past the table", export_count_past_the_table, None, 0),
            ("a name outside the image that no lookup compares", a_name_no_lookup_compares, None, 0),
            # The image as Windows maps it.
            ("a raw pointer off a sector", raw_pointer_off_a_sector, None, 0),
            ("a DLL's name across its section's size in memory", name_across_the_size_in_memory, None, 0),
            ("an import of a DLL whose name is empty", import_of_no_name, None, 63),
            # Fixed bases the process cannot have.
            ("a package fixed at 0", lambda: fixed_at(0), None, 63),
            ("a package fixed at 0x10000", lambda: fixed_at(0x10000), None, 63),
            ("a package fixed on the shared user-data page", lambda: fixed_at(0x7FFE0000), None, 63),
        ]
        for name, made, arrange, status in rows:
            with self.subTest(name):
                fixture.install_visual_studio()
                fixture.install_packages()
                (folder / "ZqShared.dll").unlink(missing_ok=True)
                (folder / "ZqCorvel.dll").write_bytes(bytes(made().data))
                if arrange:
                    arrange()
                result = self.check()
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(result.stderr, b"")
                renewal = self.renew()
                self.assertEqual(renewal.returncode, status, renewal)

    def test_fixed_bases_windows_refuses_and_wine_maps(self):
        # Windows cannot map a package fixed at or above 2 GB in this
        # process, which is not large-address-aware, nor one off a multiple
        # of 64 KiB: the load fails and the renewal skips the package (63).
        # Wine's loader maps both; the call into the unrelocated code then
        # fails (62), so no renewal is run here.
        corvel = fixture.PACKAGE_FOLDER.encode() + b"ZqCorvel.dll"
        for base in (0x90000000, 0x30001000):
            with self.subTest(hex(base)):
                fixture.install_packages()
                (fixture.package_folder() / "ZqCorvel.dll").write_bytes(bytes(fixed_at(base).data))
                result = self.check()
                self.assertEqual(result.returncode, 63, result)
                self.assertEqual(result.stdout, ROOT_LINE + wine.error_line(b"loading " + corvel, 487) +
                                 wine.layout(b"ZqCorvel.dll is fixed at 0x%08X, where this process can have no image"
                                             % base) + ONE_PROBLEM)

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
