"""What an administrator downloads: zqrenew.exe as Windows sees it before it
runs it. Its imports, header versions, manifest, version block and size, read
with pefile; on Linux the manifest and version block once more through
Windows' own calls under Wine; and the SHA-256 the build writes beside it."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile

EXE = Path(os.environ["ZQ_EXE"])
EXE_INFO = Path(os.environ.get("ZQ_EXE_INFO", ""))  # helpers/exe_info.cc, under Wine off Windows
VERSION = os.environ["ZQ_VERSION"]  # the CMake project version, "1.0.0"

# What the tool means to import: the calls of its seam, each part of which
# lists its Win32 calls (src/system/<part>.h), and what Win32System, the
# MinGW-w64 startup code and msvcrt need beside them. Every one is in Windows
# XP SP3; nothing comes from libstdc++, libgcc or winpthread, which would
# have to ship beside it.
SEAM = Path(__file__).resolve().parents[2] / "src" / "system"
SEAM_PARTS = ("kernel", "registry", "records", "loader", "files", "console_device", "processes", "sync",
              "environment")

# The seam's calls that are no import, with where each comes from.
NOT_IMPORTED = {
    # Windows XP lacks them: looked up in kernel32 (GetModuleHandleA,
    # GetProcAddress) where it has them.
    "SetDefaultDllDirectories": "kernel32, looked up",
    "GetFinalPathNameByHandleA": "kernel32, looked up",
    "QueryFullProcessImageNameA": "kernel32, looked up",
    "CompareStringOrdinal": "kernel32, looked up",
    "ReOpenFile": "kernel32, looked up",
    # SetFileInformationByHandle with FileDispositionInfo, looked up in
    # kernel32 where it is (from Vista on).
    "SetFileDispositionInfo": "kernel32, looked up",
    # Windows before 10 lacks it: looked up in the kernelbase.dll the
    # process has loaded.
    "IsApiSetImplemented": "kernelbase, looked up",
    # Windows XP's upper-casing, from user32.dll loaded from the system
    # folder by its full path, there only.
    "CharUpperBuffW": "user32, loaded by its path on Windows XP",
    # No Win32 call: a package's own entry point, which the worker calls.
    "CallEntryPoint": "the package",
}

BESIDE_THE_SEAM = {
    "kernel32.dll": {
        # Win32System's own: the last error of a call looked up, a manifest's
        # folder compared, the worker's crash filter ending its process
        "SetLastError", "CompareStringW", "GetCurrentProcess", "TerminateProcess",
        # the startup code's, which reads the command line in UTF-16 (LoadLibraryA
        # only takes a reference on libgcc's DLL where one is loaded already;
        # it loads nothing by name; it also calls GetFullPathNameA and
        # GetModuleHandleA, which are the seam's too)
        "DeleteCriticalSection", "EnterCriticalSection", "GetStartupInfoW", "LoadLibraryA",
        "InitializeCriticalSection", "LeaveCriticalSection", "SetUnhandledExceptionFilter", "Sleep", "TlsGetValue",
        "VirtualProtect", "VirtualQuery",
    },
    "msvcrt.dll": {
        "__wgetmainargs", "__winitenv", "__p__wcmdln", "__p__commode", "__p__fmode",
        "__set_app_type", "__setusermatherr", "_amsg_exit", "_cexit", "_initterm", "_iob",
        "_onexit", "abort", "calloc", "exit", "fprintf", "free", "fwrite", "malloc",
        "memchr", "memcmp", "memcpy", "signal", "strlen", "strncmp", "vfprintf",
    },
}
# Neither user32 nor gdi32: a console program that has loaded either no
# longer gets CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT (SetConsoleCtrlHandler's
# remarks, Windows 7 on); the packages, which may, load in the worker.
DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll"}


def seam_calls() -> set:
    """The calls the seam's part headers declare."""
    calls = set()
    for part in SEAM_PARTS:
        text = (SEAM / f"{part}.h").read_text()
        calls |= set(re.findall(r"virtual\s+(?:\[\[noreturn\]\]\s+)?[\w:<>*&\s]+?\b([A-Z]\w+)\s*\(", text))
    return calls


MAX_SIZE = 128 * 1024
I386 = 0x14C
WINDOWS_CUI = 3
XP = (5, 1)

ACTCTX_RUN_LEVEL_REQUIRE_ADMIN = 3
RT_VERSION = 16
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS_IN_ORDER = (
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
)
SUPPORTED_OS = set(SUPPORTED_OS_IN_ORDER)

# The version block: its fixed version and its U.S. English strings.
VERSION_QUAD = VERSION + ".0"
STRING_TABLE = "040904B0"
VERSION_STRINGS = {
    "FileDescription": "Renews the registration of the Zq integration for Visual Studio 2005",
    "FileVersion": VERSION,
    "ProductName": "Zq integration for Visual Studio 2005",
    "ProductVersion": VERSION,
    "OriginalFilename": "zqrenew.exe",
}


def imports(image: pefile.PE) -> dict:
    """{dll (lower case): {function}} from the import table."""
    table = {}
    for entry in image.DIRECTORY_ENTRY_IMPORT:
        names = table.setdefault(entry.dll.decode().lower(), set())
        names.update(imported.name.decode() for imported in entry.imports)
    return table


def resource(image: pefile.PE, kind: int, ident: int) -> bytes:
    """The data of the one resource of this type and numeric id."""
    matches = []
    for of_type in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if of_type.id != kind:
            continue
        for named in of_type.directory.entries:
            if named.id != ident:
                continue
            for language in named.directory.entries:
                matches.append(image.get_data(language.data.struct.OffsetToData, language.data.struct.Size))
    if len(matches) != 1:
        raise AssertionError(f"{len(matches)} resources of type {kind}, id {ident}")
    return matches[0]


def quad(most, least):
    return (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


class ExecutableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = EXE.read_bytes()
        cls.image = pefile.PE(data=cls.data)

    def test_imports_only_the_intended_functions_of_windows_own_dlls(self):
        found = imports(self.image)
        self.assertEqual(sorted(found), sorted(DLLS))
        seam = seam_calls()
        self.assertGreater(len(seam), 90)  # the headers were read
        self.assertEqual(set(NOT_IMPORTED) - seam, set(), "no longer seam calls")
        intended = (seam - set(NOT_IMPORTED)).union(*BESIDE_THE_SEAM.values())
        self.assertEqual(set().union(*found.values()), intended)
        self.assertEqual(found["msvcrt.dll"], BESIDE_THE_SEAM["msvcrt.dll"])

    def test_header_lets_windows_xp_load_it_as_a_32_bit_console_program(self):
        self.assertEqual(self.image.FILE_HEADER.Machine, I386)
        header = self.image.OPTIONAL_HEADER
        self.assertEqual(header.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertEqual(header.Subsystem, WINDOWS_CUI)
        self.assertEqual((header.MajorSubsystemVersion, header.MinorSubsystemVersion), XP)
        self.assertEqual((header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion), XP)

    def test_stripped_and_small(self):
        # A signed copy (tools/sign.sh) holds the image and, after it, its
        # signature: the image is what the build made and what is held small.
        security = self.image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        size = security.VirtualAddress if security.Size else len(self.data)
        print(f"\nzqrenew.exe: {size} bytes", flush=True)
        self.assertLessEqual(size, MAX_SIZE)
        names = [section.Name.rstrip(b"\0").decode() for section in self.image.sections]
        self.assertFalse([name for name in names if name.startswith(".debug") or name.startswith("/")], names)

    def test_holds_no_time_of_its_build_and_no_debug_directory(self):
        # Two builds of one commit give the same bytes (test_reproducible.py):
        # none of the places a PE file keeps a time holds one.
        self.assertEqual(self.image.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(self.image.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp, 0)
        (fixed,) = self.image.VS_FIXEDFILEINFO
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        debug = self.image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]]
        self.assertEqual((debug.VirtualAddress, debug.Size), (0, 0))

    def test_manifest_asks_for_administrator_and_names_vista_to_11(self):
        manifest = ET.fromstring(resource(self.image, RT_MANIFEST,
                                          CREATEPROCESS_MANIFEST_RESOURCE_ID))
        identity = manifest.find(f"{ASM_V1}assemblyIdentity")
        self.assertEqual(identity.get("version"), VERSION_QUAD)
        self.assertEqual(identity.get("processorArchitecture"), "x86")
        levels = manifest.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/"
                                  f"{ASM_V3}requestedPrivileges/{ASM_V3}requestedExecutionLevel")
        self.assertEqual([(l.get("level"), l.get("uiAccess")) for l in levels],
                         [("requireAdministrator", "false")])
        ids = [entry.get("Id") for entry in manifest.findall(
            f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/{COMPATIBILITY}supportedOS")]
        self.assertEqual(len(ids), len(SUPPORTED_OS))
        self.assertEqual(set(ids), SUPPORTED_OS)

    def test_version_block_carries_the_project_version_and_names(self):
        self.assertTrue(resource(self.image, RT_VERSION, 1))  # one version block, not empty
        (fixed,) = self.image.VS_FIXEDFILEINFO
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        expected = tuple(int(n) for n in VERSION_QUAD.split("."))
        self.assertEqual(quad(fixed.FileVersionMS, fixed.FileVersionLS), expected)
        self.assertEqual(quad(fixed.ProductVersionMS, fixed.ProductVersionLS), expected)
        strings = {}
        for info in self.image.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                for name, text in table.entries.items():
                    strings[(table.LangID.decode(), name.decode())] = text.decode()
        for name, text in VERSION_STRINGS.items():
            with self.subTest(name=name):
                self.assertEqual(strings[(STRING_TABLE, name)], text)


class Sha256Test(unittest.TestCase):
    """zqrenew.exe.sha256 beside the .exe: its SHA-256 and its name, as
    `sha256sum -c` reads it (two blanks: the GNU tools' form)."""

    def test_names_the_digest_of_the_exe_beside_it(self):
        line = Path(f"{EXE}.sha256").read_bytes()
        self.assertEqual(line, f"{hashlib.sha256(EXE.read_bytes()).hexdigest()}  {EXE.name}\n".encode())

    @unittest.skipUnless(shutil.which("sha256sum"), "sha256sum checks it where it is installed")
    def test_sha256sum_checks_it(self):
        run = subprocess.run(["sha256sum", "-c", f"{EXE.name}.sha256"], cwd=EXE.parent,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((run.returncode, run.stdout), (0, f"{EXE.name}: OK\n".encode()), run)


def run_exe_info():
    """exe_info on the .exe: natively on Windows, else in the end-to-end
    tests' prefix under Wine."""
    if os.name == "nt":
        return subprocess.run([str(EXE_INFO), str(EXE)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
    import wine  # the end-to-end tests' prefix and its runner
    wine.ensure_prefix()
    return wine.run(EXE_INFO, wine.win_path(EXE))


@unittest.skipUnless(EXE_INFO.is_file() and (os.name == "nt" or shutil.which("wine")),
                     "Windows' own calls are read on Windows, or under Wine")
class WindowsReadsTest(unittest.TestCase):
    """The same manifest and version block through Windows' own calls: the
    activation context that CreateActCtxA builds from the manifest, and what
    GetFileVersionInfoA and VerQueryValueA find."""

    def test_activation_context_and_version_calls_see_them(self):
        run = run_exe_info()
        self.assertEqual(run.returncode, 0, run)
        expected = [f"runlevel {ACTCTX_RUN_LEVEL_REQUIRE_ADMIN} uiaccess 0"]
        expected += [f"supportedOS {os_id}" for os_id in SUPPORTED_OS_IN_ORDER]
        expected += [f"fileversion {VERSION_QUAD}"]
        expected += [f"{name} {text}" for name, text in VERSION_STRINGS.items()]
        self.assertEqual(run.stdout.decode().splitlines(), expected)


if __name__ == "__main__":
    unittest.main()
