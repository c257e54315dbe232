"""A Visual Studio 2005 installation inside a Wine prefix, as the tool
expects to find it: the folder under C:\\Program Files and its registry value.
The demo and the end-to-end tests use the same one."""
import wine

VS_FOLDER = "Program Files/Microsoft Visual Studio 8"
VS_ROOT = "C:\\Program Files\\Microsoft Visual Studio 8\\"
INSTALL_DIR = VS_ROOT + "Common7\\IDE\\"


def install_visual_studio():
    root = wine.drive_c() / VS_FOLDER
    (root / "Common7" / "IDE").mkdir(parents=True, exist_ok=True)
    (root / "Common7" / "Tools").mkdir(parents=True, exist_ok=True)
    wine.set_install_dir(INSTALL_DIR.encode() + b"\0")
    return root
