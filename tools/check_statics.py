"""Fails when what the process keeps outside the run's objects differs from
the list in src/run/process_statics.h: a variable of the product's kept for
the whole process (a namespace's, or a function's own static) that the list
lacks, or a name the list gives that its file no longer keeps. Read from the
objects the build compiled, with their local symbols: writable data only
(.bss, .data); constants are left out. A file the build did not compile
(the Win32 parts, in the host's build) is not asked.
Run by CTest; `check_statics.py SOURCE_ROOT BUILD_DIR NM`."""
import re
import subprocess
import sys
from pathlib import Path

LIST = Path("src/run/process_statics.h")
ROW = re.compile(r"^//   (\w+/\w+\.cc)  (.+)$")
# The objects that hold the product's code with their local symbols: the
# logic's (in the Win32 build the unit tests' copy, since the tool's own is
# optimised across files and keeps none), and the Win32 parts the unit tests
# link.
LOGIC_FOLDERS = ["CMakeFiles/zqcore_tested.dir/src", "CMakeFiles/zqcore.dir/src"]
PLATFORM_FOLDER = "CMakeFiles/unit_tests.dir/src"
WRITABLE = re.compile(r"^\.(bss|data)(\.|\$|$)")
NOT_WRITABLE = re.compile(r"^\.data\.rel\.ro")


def listed(root):
    """{file: set of names}, as the list gives them."""
    rows = {}
    for line in (root / LIST).read_text().splitlines():
        match = ROW.match(line)
        if match:
            names = {name.strip() for name in match.group(2).split(",")}
            rows.setdefault(match.group(1), set()).update(names)
    return rows


def short_name(symbol):
    """zq::(anonymous namespace)::F(int) const::x as F::x."""
    name = symbol.replace("(anonymous namespace)::", "")
    while True:
        shorter = re.sub(r"\([^()]*\)( const)?", "", name)
        if shorter == name:
            break
        name = shorter
    return name[len("zq::"):] if name.startswith("zq::") else None


def kept(root, build, nm):
    """{file: set of names} of the writable variables each object keeps."""
    found = {}
    logic = next((folder for folder in LOGIC_FOLDERS if (build / folder).is_dir()), None)
    for folder in [logic, PLATFORM_FOLDER]:
        base = build / folder if folder else None
        if base is None or not base.is_dir():
            continue
        for obj in sorted(base.rglob("*.o*")):
            if obj.suffix not in (".o", ".obj") or obj.name.split(".")[0].endswith("_test"):
                continue
            source = obj.relative_to(base).as_posix()
            source = source[: source.index(".cc") + 3]
            if not (root / "src" / source).is_file():
                continue  # left in the build from a file since removed
            names = found.setdefault(source, set())
            table = subprocess.run([nm, "-C", "-f", "sysv", str(obj)], check=True, capture_output=True,
                                   text=True).stdout
            for line in table.splitlines():
                fields = [field.strip() for field in line.split("|")]
                if len(fields) < 7 or fields[0].startswith(".") or fields[0].startswith("guard variable"):
                    continue
                section = fields[6]
                if not WRITABLE.match(section) or NOT_WRITABLE.match(section):
                    continue
                name = short_name(fields[0])
                if name is not None:
                    names.add(name)
    return found


def problems(root, build, nm):
    rows = listed(root)
    found = kept(root, build, nm)
    result = []
    if not found:
        result.append(f"{build}: no object of the product was found")
    for source, names in sorted(found.items()):
        for name in sorted(names - rows.get(source, set())):
            result.append(f"src/{source}: {name} is kept for the whole process and not listed in {LIST}")
    for source, names in sorted(rows.items()):
        if not (root / "src" / source).is_file():
            result.append(f"{LIST}: lists src/{source}, which does not exist")
        elif source in found:
            for name in sorted(names - found[source]):
                result.append(f"{LIST}: lists {name} of src/{source}, which that file does not keep")
    return result


def main():
    root, build, nm = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    found = problems(root, build, nm)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
