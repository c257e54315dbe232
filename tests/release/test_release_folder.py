"""The release folder beside the .exe: the deployment's scripts, as deploy/
holds them, each with its SHA-256 line in the .exe's form. The folder is what
an administrator takes, and remoting.ps1 checks its copies against these
lines."""
import hashlib
import os
import unittest
from pathlib import Path

EXE = Path(os.environ["ZQ_EXE"])
DEPLOY = Path(__file__).resolve().parents[2] / "deploy"


class ShippedScriptsTest(unittest.TestCase):
    def test_each_script_lies_beside_the_exe_with_its_digest(self):
        scripts = sorted(DEPLOY.glob("*.ps1"))
        self.assertIn("renew.ps1", [script.name for script in scripts])
        for script in scripts:
            with self.subTest(script.name):
                shipped = EXE.parent / script.name
                self.assertEqual(shipped.read_bytes(), script.read_bytes())
                self.assertEqual(Path(f"{shipped}.sha256").read_bytes(),
                                 f"{hashlib.sha256(script.read_bytes()).hexdigest()}  {script.name}\n".encode())


if __name__ == "__main__":
    unittest.main()
