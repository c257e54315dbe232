"""A Visual Studio 2005 installation inside a Wine prefix, as the tool
expects to find it: the folder under C:\\Program Files, its registry value,
and the integration's five packages. The demo and the end-to-end tests use
the same one."""
import shutil
import subprocess
from pathlib import Path

import wine

VS_FOLDER = "Program Files/Microsoft Visual Studio 8"
VS_ROOT = "C:\\Program Files\\Microsoft Visual Studio 8\\"
INSTALL_DIR = VS_ROOT + "Common7\\IDE\\"
IDE_FOLDER = VS_ROOT + "Common7\\IDE"  # as cmd's %CD% shows it


def typical_batch():
    """The batch file's bytes for the typical root."""
    return b'@call "' + VS_ROOT.encode() + b'Common7\\Tools\\vsvars32.bat"\r\ndevenv /setup\r\n'


PACKAGE_FOLDER = VS_ROOT + "Quarv Vantrel\\ZqPackages\\"

# The package table, in its order, with each stand-in's class id.
PACKAGES = {
    "ZqBaldor.dll": "{5A9E0001-7C1B-4E0A-9D1F-2B5C3A4D0001}",
    "ZqCorvel.dll": "{5A9E0002-7C1B-4E0A-9D1F-2B5C3A4D0002}",
    "ZqDunmire.dll": "{5A9E0003-7C1B-4E0A-9D1F-2B5C3A4D0003}",
    "ZqElvast.dll": "{5A9E0004-7C1B-4E0A-9D1F-2B5C3A4D0004}",
    "ZqFennick.dll": "{5A9E0005-7C1B-4E0A-9D1F-2B5C3A4D0005}",
}


def vs_root():
    return wine.drive_c() / VS_FOLDER


def package_folder():
    return vs_root() / "Quarv Vantrel" / "ZqPackages"


# Stand-ins for Visual Studio's own scripts. vsvars32.bat sets up the command
# environment as the real one does (the IDE folder on PATH, a marker of the
# environment); devenv.bat records how it was started, where and in which
# environment, in devenv-record.txt beside itself, and the image and command
# line of the cmd that runs it in devenv-parent.txt, and how many handles
# to a job it runs in it holds in devenv-job.txt. Started with
# ZQ_DEVENV_SECONDS in its environment it then takes that long and leaves
# devenv-done.txt; with ZQ_DEVENV_EXIT it ends with that status; with
# ZQ_DEVENV_CHILD_SECONDS it leaves a child running that long after it.
VSVARS32 = (
    "@rem Sets up the Visual Studio 2005 command environment.\r\n"
    '@set "VSINSTALLDIR=%~dp0..\\.."\r\n'
    '@set "DevEnvDir=%~dp0..\\IDE"\r\n'
    '@set "PATH=%~dp0..\\IDE;%PATH%"\r\n'
    "@set VSCMDENV=vsvars32\r\n"
)
DEVENV = (
    "@rem Records how devenv was started.\r\n"
    '@echo args=[%*]> "%~dp0devenv-record.txt"\r\n'
    '@echo cwd=[%CD%]>> "%~dp0devenv-record.txt"\r\n'
    '@echo env=[%VSCMDENV%]>> "%~dp0devenv-record.txt"\r\n'
    '@"%~dp0parent.exe"> "%~dp0devenv-parent.txt"\r\n'
    '@"%~dp0heldjob.exe"> "%~dp0devenv-job.txt"\r\n'
    '@if defined ZQ_DEVENV_SECONDS "%~dp0sleeper.exe" %ZQ_DEVENV_SECONDS%\r\n'
    '@if defined ZQ_DEVENV_SECONDS echo done> "%~dp0devenv-done.txt"\r\n'
    '@if defined ZQ_DEVENV_CHILD_SECONDS start "" /min "%~dp0sleeper.exe" %ZQ_DEVENV_CHILD_SECONDS%\r\n'
    "@if defined ZQ_DEVENV_EXIT exit /b %ZQ_DEVENV_EXIT%\r\n"
)


def install_visual_studio():
    root = vs_root()
    (root / "Common7" / "IDE").mkdir(parents=True, exist_ok=True)
    (root / "Common7" / "Tools").mkdir(parents=True, exist_ok=True)
    (root / "Common7" / "Tools" / "vsvars32.bat").write_bytes(VSVARS32.encode())
    (root / "Common7" / "IDE" / "devenv.bat").write_bytes(DEVENV.encode())
    for helper in ("sleeper.exe", "parent.exe", "heldjob.exe"):
        shutil.copyfile(wine.HELPERS / helper, root / "Common7" / "IDE" / helper)
    wine.set_install_dir(INSTALL_DIR.encode() + b"\0")
    return root


def devenv_record():
    """What the devenv stand-in recorded of its last start, or None."""
    path = vs_root() / "Common7" / "IDE" / "devenv-record.txt"
    return path.read_bytes() if path.exists() else None


def devenv_parent():
    """The image and command line of the cmd that ran devenv, or None."""
    path = vs_root() / "Common7" / "IDE" / "devenv-parent.txt"
    return path.read_bytes() if path.exists() else None


def batch_cmd(batch_path):
    """What devenv_parent() shows for the system's cmd started on a batch."""
    cmd = b"C:\\windows\\system32\\cmd.exe"
    return (b"image=[" + cmd + b"]\r\ncommand=[\"" + cmd + b"\" /d /v:off /s /c \"\"" + batch_path.encode() +
            b"\"\"]\r\n")


def export_rva(dll, name):
    """The RVA of an export of a 32-bit DLL, by name, read from its export table."""
    data = Path(dll).read_bytes()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    sections = pe + 24 + int.from_bytes(data[pe + 20:pe + 22], "little")
    count = int.from_bytes(data[pe + 6:pe + 8], "little")

    def at(rva):
        for s in range(sections, sections + 40 * count, 40):
            start, size, raw = (int.from_bytes(data[s + o:s + o + 4], "little") for o in (12, 8, 20))
            if start <= rva < start + size:
                return rva - start + raw
        raise ValueError(f"RVA {rva:#x} in no section")

    def word(rva, size=4):
        return int.from_bytes(data[at(rva):at(rva) + size], "little")

    directory = int.from_bytes(data[pe + 24 + 96:pe + 24 + 100], "little")
    functions, names, ordinals = word(directory + 28), word(directory + 32), word(directory + 36)
    for i in range(word(directory + 24)):
        text = data[at(word(names + 4 * i)):].split(b"\0", 1)[0]
        if text == name.encode():
            return word(functions + 4 * word(ordinals + 2 * i, 2))
    raise KeyError(name)


def package_build(variant):
    """A stand-in package as built: ok_baldor ... ok_fennick succeed; the
    other variants fail in the way their names say."""
    folder = wine.HELPERS / "packages" / variant
    (dll,) = folder.glob("*.dll")
    return dll


def install_packages(keep_registrations=False, **variants):
    """Puts the five packages in place, fresh: by default each one's own
    succeeding stand-in; ZqDunmire="register_1" puts that variant under the
    name, and ZqDunmire=None leaves the file out. The five class
    registrations are removed unless kept."""
    folder = package_folder()
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name in PACKAGES:
        stem = name[:-4]
        variant = variants.get(stem, "ok_" + stem[2:].lower())
        if variant is not None:
            shutil.copyfile(package_build(variant), folder / name)
    for name, clsid in PACKAGES.items():
        if not keep_registrations:
            wine.delete_registry_key("HKCR", f"CLSID\\{clsid}")


def registration(name):
    """The class registration a package left: (server path, threading model),
    or None."""
    key = f"CLSID\\{PACKAGES[name]}\\InprocServer32"
    server = wine.registry_value("HKCR", key)
    if server is None:
        return None
    return server, wine.registry_value("HKCR", key, "ThreadingModel")


def registered(name):
    """What a package that registered itself from the package folder leaves."""
    return (PACKAGE_FOLDER + name).encode() + b"\0", b"Apartment\0"


def run_with_the_batch_held(temp, clear, run, stopped):
    """Runs `run()` while another process (helpers/holdfile.cc) waits to open
    the batch file in TEMP `temp` for writing the moment the tool closes it.
    The holder must open it between the tool's close and its lock; on a
    loaded machine it may miss that moment, and then hold it only once the
    tool and its setup have let go of it, so the run is made again, a few
    times, each after `clear()`, until `stopped(result)` tells that the
    holder came in time. Returns what `run` returned the last time and the
    holder's line ("held <size>", or empty where it never held it). The
    holder waits for as long as the run takes to write the batch, however
    loaded the machine, and is ended with the run."""
    for _ in range(5):
        clear()
        holder = subprocess.Popen(["wine", str(wine.HELPERS / "holdfile.exe"), f"{temp}\\HALSK.bat", "600"],
                                  env=wine.ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            assert holder.stdout.readline() == b"waiting\r\n"
            result = run()
            held = holder.stdout.readline()
        finally:
            holder.kill()
            holder.wait()
        if held and stopped(result):
            break
    return result, held
