"""Fails when a file of the product includes a folder it may not: each folder
of src/ includes only itself and the folders below it, in the order below;
a unit's test may also include the tests' support. Run by CTest; `check_layers.py [ROOT]`."""
import re
import sys
from pathlib import Path

# From the bottom up; folders on one line stand side by side and include
# none of each other.
ORDER = [
    ["system"],
    ["common"],
    ["text"],
    ["console"],
    ["image", "limit", "worker"],
    ["machine", "install", "registration"],
    ["setup"],
    ["check"],
    ["run"],
]
LEVEL = {folder: level for level, folders in enumerate(ORDER) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def problems(root):
    src = root / "src"
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or path.parent == src:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LEVEL:
            found.append(f"{path.relative_to(root)}: the folder {folder}/ has no place in the order")
            continue
        test = path.name.endswith("_test.cc")
        for included in INCLUDE.findall(path.read_text()):
            if included == folder or (test and included == "support"):
                continue
            if included not in LEVEL or LEVEL[included] >= LEVEL[folder]:
                found.append(f"{path.relative_to(root)}: includes {included}/, which {folder}/ may not")
    return found


if __name__ == "__main__":
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1]
    listed = problems(root)
    for line in listed:
        print(line)
    print(f"{len(listed)} include(s) against the order" if listed else "every include follows the order")
    sys.exit(1 if listed else 0)
