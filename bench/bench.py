"""Times zqrenew.exe against the usual way of doing its registrations and
against an empty program, all under Wine, and reports the ratios.

zqrenew.exe runs the way that does all its real work but the fixed 30-second
wait: the root, the ten unregistrations and registrations of five real
packages, then TEMP naming a folder that does not exist, so the run ends at
fatal failure 29. The usual way is a batch file with regsvr32 /u /s and then
regsvr32 /s, one process per package. The floor is an empty program; the
tool's is two starts, its own and its worker's (zqrenew.exe /worker, which
a worker not started by the tool ends at once), where the packages' code
runs.

hyperfine times each command in a block of runs; to alternate, every round
runs one block of each command, after its warm-up, and the medians are taken
over all rounds. The wineserver stays up throughout.

Everything runs on one CPU, the wineserver included: a Wine start is a
handful of processes waking one another, and on a virtual machine a wake-up
on another CPU can cost more than the whole start (medians spread by 2x and
more). --all-cpus leaves the scheduler free.

  bench.py [--rounds N] [--runs N] [--warmup N] [--all-cpus] [--smoke]

--smoke makes one short round and holds no figure to its target: the test
suite runs it to keep this script working.
"""
import argparse
import contextlib
import json
import shutil
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "win32"
os.environ.setdefault("ZQ_BUILD", str(BUILD))
os.environ.setdefault("ZQ_PREFIX", str(ROOT / "build" / "bench" / "prefix"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import fixture  # noqa: E402
import wine  # noqa: E402

NO_TEMP = "C:\\zqrenew-bench-no-such-folder"
BATCH = "C:\\zqrenew-bench\\regsvr32-ten.bat"

FASTER_THAN_REGSVR32 = 6.0   # at least this many times faster
# At most this many times its processes' floor: two empty programs' starts,
# the tool's and its worker's (the packages' code runs in a process of the
# tool's own, which one start of the image costs).
ABOVE_FLOOR = 1.3
CHECK_OVER_RUN = 1.5         # /check: at most this many times the run to fatal 29
WIDE_OVER_CHECK = 2.0        # /check on a wide machine: at most this many times /check
SHARED_THUNKS_OVER_CHECK = 3.0  # /check, descriptors sharing one table: at most this many times /check
WIDE = BUILD / "bench" / "wide-packages"


def prepare(pin):
    # A wineserver started here inherits this process's CPU.
    wine.wineserver("-k")
    if pin:
        os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    wine.ensure_prefix()
    wine.wineserver("-p")  # up until the benchmark ends
    fixture.install_visual_studio()
    fixture.install_packages()
    # Every program started in this prefix sees this TEMP: the tool starts
    # as plainly as the other commands do.
    for name in ("TEMP", "TMP"):
        subprocess.run(["wine", "reg", "add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ",
                        "/d", NO_TEMP, "/f"], env=wine.ENV, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The tool's order: unregistered backwards through the table, registered forwards.
    lines = [f'@regsvr32 /u /s "{fixture.PACKAGE_FOLDER}{name}"' for name in reversed(fixture.PACKAGES)]
    lines += [f'@regsvr32 /s "{fixture.PACKAGE_FOLDER}{name}"' for name in fixture.PACKAGES]
    batch = wine.drive_c() / "zqrenew-bench" / "regsvr32-ten.bat"
    batch.parent.mkdir(exist_ok=True)
    batch.write_bytes(("\r\n".join(lines) + "\r\n").encode())


def all_registered():
    return all(fixture.registration(name) == fixture.registered(name) for name in fixture.PACKAGES)


def check_commands():
    """Each command does its whole work once before anything is timed."""
    run = wine.run(wine.EXE)
    successes = sum(1 for line in run.stdout.split(b"\r\n") if line.startswith(b" Successfully "))
    fatal = f"zqrenew fatal error (29): file not found, unit 1, file {NO_TEMP}\\HALSK.bat\r\n"
    if run.returncode != 29 or successes != 10 or run.stderr != fatal.encode() or not all_registered():
        sys.exit(f"zqrenew.exe did not do the ten registrations and end at 29:\n{run}")
    for clsid in fixture.PACKAGES.values():
        wine.delete_registry_key("HKCR", f"CLSID\\{clsid}")
    run = wine.run("cmd", "/c", BATCH)
    if run.returncode != 0 or not all_registered():
        sys.exit(f"the regsvr32 batch did not register the five packages:\n{run}")
    if wine.run(BUILD / "bench" / "empty.exe").returncode != 0:
        sys.exit("the empty program failed")
    if wine.run(wine.EXE, "/worker").returncode != 87:
        sys.exit("zqrenew.exe /worker, not started by the tool, was not refused with 87")
    with packages_away():
        run = wine.run(wine.EXE)
    if run.returncode != 29 or b"Successfully" in run.stdout:
        sys.exit(f"zqrenew.exe without its package files did not end at 29 alone:\n{run}")
    # /check looks at everything, names the missing TEMP and ends with its 29.
    run = wine.run(wine.EXE, "/check")
    if run.returncode != 29 or b" 1 problem found on this machine\r\n" not in run.stdout:
        sys.exit(f"zqrenew.exe /check did not find the one problem:\n{run}")
    # On the wide machines every piece is found: the one problem is TEMP's.
    for machine in WIDE_FOLDERS:
        with wide_machine(machine):
            wide = wine.run(wine.EXE, "/check")
        if wide.returncode != 29 or wide.stdout != run.stdout:
            sys.exit(f"zqrenew.exe /check on the machine of {machine!r} found more than TEMP:\n{wide}")


TOOL = "zqrenew.exe, ends at fatal 29"
USUAL = "regsvr32 /u /s, /s, 10 processes"
FLOOR = "empty program"
# Not a target: the same run with the package files moved away, so that
# each load fails at once. Its distance from the floor is the tool's own
# part; the rest of the first line's time is the packages' loading.
TOOL_ALONE = "zqrenew.exe, package files absent"
CHECK = "zqrenew.exe /check, TEMP missing"
# What the worker adds to a renewal: one start of the tool's own image, which
# a worker that is not the tool's own ends at once (87). Nothing per package.
WORKER_START = "zqrenew.exe /worker, its start alone"
SIBLINGS = "/check, 40 siblings import each other"
WIDE_EXPORTS = "/check, 2,000 of 20,000 exports"
SHARED_NAMES = "/check, 4 MiB of names sharing a text"
SECTIONS = "/check, 60,000 sections"
SHARED_THUNKS = "/check, 20,000 descriptors, one table"

COMMANDS = {
    TOOL: f"wine '{wine.EXE}'",
    USUAL: f"wine cmd /c '{BATCH}'",
    FLOOR: f"wine '{BUILD / 'bench' / 'empty.exe'}'",
    TOOL_ALONE: f"wine '{wine.EXE}'",
    CHECK: f"wine '{wine.EXE}' /check",
    WORKER_START: f"wine '{wine.EXE}' /worker",
    SIBLINGS: f"wine '{wine.EXE}' /check",
    WIDE_EXPORTS: f"wine '{wine.EXE}' /check",
    SHARED_NAMES: f"wine '{wine.EXE}' /check",
    SECTIONS: f"wine '{wine.EXE}' /check",
    SHARED_THUNKS: f"wine '{wine.EXE}' /check",
}
WIDE_FOLDERS = {SIBLINGS: WIDE / "siblings", WIDE_EXPORTS: WIDE / "wide", SHARED_NAMES: WIDE / "shared-names",
                SECTIONS: WIDE / "sections", SHARED_THUNKS: WIDE / "shared-thunks"}
# Each wide machine's target over a healthy /check.
WIDE_TARGETS = {name: WIDE_OVER_CHECK for name in WIDE_FOLDERS}
WIDE_TARGETS[SHARED_THUNKS] = SHARED_THUNKS_OVER_CHECK


@contextlib.contextmanager
def packages_away():
    """The package files moved aside for a while, so that every load fails."""
    folder = fixture.package_folder()
    hidden = folder.with_name(folder.name + ".away")
    folder.rename(hidden)
    try:
        yield
    finally:
        hidden.rename(folder)


@contextlib.contextmanager
def wide_machine(name):
    """ZqCorvel.dll replaced, for a while, by the wide machine's, with the
    DLLs it needs beside it."""
    folder = fixture.package_folder()
    corvel = (folder / "ZqCorvel.dll").read_bytes()
    added = []
    for dll in WIDE_FOLDERS[name].glob("*.dll"):
        shutil.copyfile(dll, folder / dll.name)
        added.append(folder / dll.name)
    try:
        yield
    finally:
        for path in added:
            path.unlink()
        (folder / "ZqCorvel.dll").write_bytes(corvel)


def time_block(command, runs, warmup, out):
    """One hyperfine block: its warm-up, then `runs` timed runs."""
    subprocess.run(["hyperfine", "-N", "-i", "--style", "none", "--warmup", str(warmup),
                    "--runs", str(runs), "--export-json", str(out), command],
                   env=wine.ENV, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return json.loads(out.read_text())["results"][0]["times"]


def measure(rounds, runs, warmup):
    times = {name: [] for name in COMMANDS}
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "block.json"
        for round_number in range(1, rounds + 1):
            for name, command in COMMANDS.items():
                if name == TOOL_ALONE:
                    away = packages_away()
                elif name in WIDE_FOLDERS:
                    away = wide_machine(name)
                else:
                    away = contextlib.nullcontext()
                with away:
                    times[name] += time_block(command, runs, warmup, out)
            print(f"round {round_number} of {rounds} done", file=sys.stderr, flush=True)
    return {name: statistics.median(values) for name, values in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--all-cpus", action="store_true")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    if args.smoke:
        args.rounds, args.runs, args.warmup = 1, 2, 1

    prepare(pin=not args.all_cpus)
    try:
        check_commands()
        medians = measure(args.rounds, args.runs, args.warmup)
    finally:
        # The server was started to stay up; it is not left pinned behind.
        wine.wineserver("-k")
    where = "all CPUs" if args.all_cpus else "one CPU"
    print(f"Medians of {args.rounds * args.runs} runs each, in {args.rounds} alternating rounds, "
          f"on {where}, {wine_version()}:")
    for name, median in medians.items():
        print(f"  {name:<36} {median * 1000:8.1f} ms")
    faster = medians[USUAL] / medians[TOOL]
    above = medians[TOOL] / (medians[FLOOR] + medians[WORKER_START])
    alone = medians[TOOL_ALONE] / medians[FLOOR]
    check = medians[CHECK] / medians[TOOL]
    wide_ratios = {name: medians[name] / medians[CHECK] for name in WIDE_FOLDERS}
    ok_faster, ok_above, ok_check = faster >= FASTER_THAN_REGSVR32, above <= ABOVE_FLOOR, check <= CHECK_OVER_RUN
    ok_wide = all(ratio <= WIDE_TARGETS[name] for name, ratio in wide_ratios.items())
    print(f"  regsvr32 way / zqrenew.exe             {faster:6.2f}x  "
          f"(target: at least {FASTER_THAN_REGSVR32}x, {'met' if ok_faster else 'missed'})")
    print(f"  zqrenew.exe / empty + worker's start   {above:6.2f}x  "
          f"(target: at most {ABOVE_FLOOR}x, {'met' if ok_above else 'missed'})")
    print(f"  zqrenew.exe, files absent / empty      {alone:6.2f}x")
    print(f"  the worker's start / empty program     {medians[WORKER_START] / medians[FLOOR]:6.2f}x")
    print(f"  /check / zqrenew.exe to fatal 29       {check:6.2f}x  "
          f"(target: at most {CHECK_OVER_RUN}x, {'met' if ok_check else 'missed'})")
    for name, ratio in wide_ratios.items():
        target = WIDE_TARGETS[name]
        print(f"  {name:<32} / /check {ratio:6.2f}x  "
              f"(target: at most {target}x, {'met' if ratio <= target else 'missed'})")
    sys.exit(0 if args.smoke or (ok_faster and ok_above and ok_check and ok_wide) else 1)


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()


if __name__ == "__main__":
    main()
