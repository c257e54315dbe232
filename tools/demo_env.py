"""The demo's sandbox: a Wine prefix of its own with a Visual Studio 2005
installation and the integration's five packages in it.

  demo_env.py prepare   makes the prefix and puts everything in place
  demo_env.py report    tells what a run left behind
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

import fixture  # noqa: E402
import wine  # noqa: E402


DEMO_TEMP = "C:\\zqrenew-demo-temp"


def demo_temp():
    return wine.drive_c() / "zqrenew-demo-temp"


def prepare():
    wine.ensure_prefix()
    root = fixture.install_visual_studio()
    demo_temp().mkdir(exist_ok=True)
    fixture.install_packages(keep_registrations=True)
    print(f"Sandbox Wine prefix: {wine.PREFIX}")
    print(f"Visual Studio 2005:  {root}")
    print(f"InstallDir value:    {fixture.INSTALL_DIR}")
    print(f"TEMP for the run:    {DEMO_TEMP}")


def report():
    print("Class registrations in the sandbox's registry (HKCR\\CLSID\\{id}\\InprocServer32):")
    for name, clsid in fixture.PACKAGES.items():
        found = fixture.registration(name)
        if found is None:
            print(f"  {name:<14} {clsid}  (not registered)")
        else:
            server, model = (v.rstrip(b"\0").decode(errors="replace") for v in found)
            print(f"  {name:<14} {clsid}  {server}  ThreadingModel={model}")
    batch = demo_temp() / "HALSK.bat"
    print(f"\nThe setup batch, {DEMO_TEMP}\\HALSK.bat:")
    if batch.exists():
        for line in batch.read_bytes().decode(errors="replace").splitlines():
            print(f"  {line}")
    else:
        print("  (not written)")
    record = fixture.devenv_record()
    print("\nWhat the devenv stand-in recorded of its start (Common7\\IDE\\devenv-record.txt):")
    for line in (record.decode(errors="replace").splitlines() if record else ["(devenv did not run)"]):
        print(f"  {line}")


if sys.argv[1] == "temp":
    print(DEMO_TEMP)
else:
    {"prepare": prepare, "report": report}[sys.argv[1]]()
