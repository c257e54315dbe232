"""Prepares the demo's sandbox: a Wine prefix of its own with a Visual
Studio 2005 installation in it."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

import fixture  # noqa: E402
import wine  # noqa: E402

wine.ensure_prefix()
root = fixture.install_visual_studio()
print(f"Sandbox prefix: {wine.PREFIX}")
print(f"Visual Studio 2005 folder: {root}")
