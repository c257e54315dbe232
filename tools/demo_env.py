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


def prepare():
    wine.ensure_prefix()
    root = fixture.install_visual_studio()
    fixture.install_packages(keep_registrations=True)
    print(f"Sandbox Wine prefix: {wine.PREFIX}")
    print(f"Visual Studio 2005:  {root}")
    print(f"InstallDir value:    {fixture.INSTALL_DIR}")


def report():
    print("Class registrations in the sandbox's registry (HKCR\\CLSID\\{id}\\InprocServer32):")
    for name, clsid in fixture.PACKAGES.items():
        found = fixture.registration(name)
        if found is None:
            print(f"  {name:<14} {clsid}  (not registered)")
        else:
            server, model = (v.rstrip(b"\0").decode(errors="replace") for v in found)
            print(f"  {name:<14} {clsid}  {server}  ThreadingModel={model}")


{"prepare": prepare, "report": report}[sys.argv[1]]()
