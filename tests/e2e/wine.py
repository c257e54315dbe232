"""Runs the real zqrenew.exe and the tests' helpers under Wine.

One Wine prefix serves every test module (ZQ_PREFIX); it is made on first
use and its wineserver is started with quiet stdio, so that a captured run
ends when the program ends and not when Wine's services do.
"""
import atexit
import fcntl
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

BUILD = Path(os.environ.get("ZQ_BUILD", Path(__file__).resolve().parents[2] / "build" / "win32"))
PREFIX = Path(os.environ.get("ZQ_PREFIX", BUILD / "e2e" / "prefix"))
EXE = BUILD / "zqrenew.exe"
HELPERS = BUILD / "tests" / "e2e"

ENV = dict(os.environ, WINEPREFIX=str(PREFIX), WINEDEBUG="-all")
ENV.pop("DISPLAY", None)  # no window station is needed, and none is wanted

def _quiet(*cmd):
    return subprocess.run(cmd, env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False).returncode


def wineserver(*args):
    """Runs wineserver with these options for the prefix, quietly; its status."""
    return _quiet("wineserver", *args)


_desktop = None


def prepare_prefix():
    """Makes the prefix when it is missing, and starts its wineserver with
    quiet stdio. The one place a prefix is made: the CTest fixture of each
    prefix, the unit tests' runner and a module run by hand all come here."""
    PREFIX.parent.mkdir(parents=True, exist_ok=True)
    with open(PREFIX.parent / f"{PREFIX.name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (PREFIX / "system.reg").exists():
            _quiet("wineboot", "-i")
            wineserver("-w")
        # It fails when one runs already; a new one needs Wine's services started.
        if wineserver("-p60") == 0:
            _quiet("wine", "cmd", "/c", "exit")


# Taken shared by each run of a unit test in the prefix (cmake/wine_run.sh.in)
# and whole by a restart of its wineserver, which would end them.
USERS_LOCK = PREFIX.parent / f"{PREFIX.name}.users.lock"


def held_names():
    """The tool's names in Global\\ that an object of the prefix holds now,
    each with the code its open ended with (helpers/names.cc)."""
    result = run(HELPERS / "names.exe")
    assert result.returncode in (0, 1), result
    return result.stdout.decode().splitlines()


def start_clean():
    """Makes the prefix what a module expects at its start, whatever an
    earlier module left in it: where one of the tool's names is held, or a
    run of the tool still lives, its wineserver is restarted, which ends
    every process of the prefix and every object they held. Under Wine a
    job keeps its name while a process in it lives: a desktop process that
    joined a setup's job (see helpers/desktop.cc) holds it for good. The
    unit tests that share the prefix end first, and wait meanwhile. Fails,
    saying so, where the names are held even then."""
    held = held_names()
    if not held and tool_pid() is None:
        return
    print(f"wine.py: an earlier module left {', '.join(held) or 'a run of the tool'} in the prefix {PREFIX}: "
          "its wineserver is restarted", file=sys.stderr)
    USERS_LOCK.parent.mkdir(parents=True, exist_ok=True)
    with open(USERS_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        wineserver("-k")
        wineserver("-w")
        prepare_prefix()
    held = held_names()
    assert not held, (f"the prefix {PREFIX} holds the tool's names after its wineserver was restarted, "
                      f"so no run here would get them: {', '.join(held)}")


def ensure_prefix():
    """The prefix, ready for the tests of this process: made, started clean
    once, with Wine's desktop process running."""
    global _desktop
    prepare_prefix()
    # Wine's desktop process, kept running for as long as this test process
    # runs (see helpers/desktop.cc): its standard input ends with us.
    if _desktop is None or _desktop.poll() is not None:
        if _desktop is None:
            start_clean()
            atexit.register(_end_desktop)
        else:
            _desktop.stdin.close()  # it ended with a restart of the server
        _desktop = subprocess.Popen(["wine", str(HELPERS / "desktop.exe")], env=ENV, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(_explorer_runs, 10)


def _end_desktop():
    _desktop.stdin.close()
    try:
        _desktop.wait(timeout=10)
    except subprocess.TimeoutExpired:
        _desktop.kill()


def _explorer_runs():
    return next(prefix_processes("explorer.exe"), None) is not None


def win_path(path):
    """The Windows name of a Unix path, through Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def drive_c():
    return PREFIX / "drive_c"


def run(program, *args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60, cwd=None, preexec_fn=None,
        winedebug=None):
    """Runs a Windows program; returns the CompletedProcess with bytes. With
    `winedebug`, Wine's debug channels as it says (on standard error)."""
    env = ENV if winedebug is None else dict(ENV, WINEDEBUG=winedebug)
    return subprocess.run(["wine", str(program), *args], env=env, stdin=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=timeout, cwd=cwd, check=False, preexec_fn=preexec_fn)


def _tool_command(args, temp, variables):
    sets = "".join(f"set {name}={value}&& " for name, value in (variables or {}).items())
    return f"{sets}set TEMP={temp}&& {win_path(EXE)}" + "".join(f" {a}" for a in args)


def run_tool(*args, temp=None, variables=None, **kwargs):
    """Runs zqrenew.exe; with `temp`, under that TEMP (and these other
    environment variables). Wine takes TEMP from the prefix's registry, not
    from the Unix environment, so it is set in a cmd that then starts the
    tool with its own stdio and hands back its exit status."""
    if temp is None:
        return run(EXE, *args, **kwargs)
    return run("cmd", "/c", _tool_command(args, temp, variables), **kwargs)


# A TEMP folder that does not exist: the setup stage ends at once with fatal
# failure 29, for tests that look at what comes before it.
NO_TEMP = "C:\\zqrenew-no-such-folder"
NO_TEMP_FATAL = b"zqrenew fatal error (29): file not found, unit 1, file C:\\zqrenew-no-such-folder\\HALSK.bat\r\n"
SETUP_LINE = b" Running devenv setup - please wait...\r\n"


def _sysmsg(code, size, ignore_inserts):
    args = [str(code & 0xFFFFFFFF), str(size)] + (["ignore"] if ignore_inserts else [])
    result = run(HELPERS / "sysmsg.exe", *args)
    assert result.returncode in (0, 1), result
    return result


def system_text(code, size=200, ignore_inserts=False):
    """The platform's FormatMessageA text for a code, or None when it has none."""
    result = _sysmsg(code, size, ignore_inserts)
    return result.stdout if result.returncode == 0 else None


def lookup_failure_code(code, size=200):
    """The last-error code a failed FormatMessageA lookup of `code` leaves."""
    result = _sysmsg(code, size, False)
    assert result.returncode == 1, f"the platform has a text for {code:#x}"
    return int(result.stdout)


def set_install_dir(value: bytes, reg_type=1):
    """Stores InstallDir with exactly these bytes (REG_SZ unless told)."""
    result = run(HELPERS / "regset.exe", "set", str(reg_type), value.hex())
    assert result.returncode == 0, result


def delete_install_dir():
    assert run(HELPERS / "regset.exe", "delvalue").returncode == 0


def delete_vs_key():
    assert run(HELPERS / "regset.exe", "delkey").returncode == 0


def layout(*items):
    """The console lines a message of text (bytes) and integer items gives:
    80 columns, a leading blank, integers in 12-column fields."""
    lines, line, last = [], b"", None

    def out():
        nonlocal line, last
        lines.append(line + b"\r\n")
        line, last = b"", None

    for item in items:
        if isinstance(item, int):
            if 80 - len(line) < 12:
                out()
            line += str(item).rjust(12).encode()
            last = "int"
            continue
        fresh, room = not line, 80 - len(line)
        if last == "int" and len(line) < 80:
            line += b" "
        if not fresh and len(item) > room:
            out()
        if not line:
            line = b" "
        for byte in item:
            if len(line) == 80:
                out()
                line = b" "
            line += bytes([byte])
        last = "text"
    if not line:
        line = b" "
    out()
    return b"".join(lines)


def error_line(phrase: bytes, code: int):
    """What the tool's error report shows for an action and a code. The tool
    asks for a text as it stands, insertion markers and all."""
    text = system_text(code, ignore_inserts=True)
    if text is not None:
        return layout(b"Error while ", phrase, b": ", text)
    signed = code - (1 << 32) if code >= 1 << 31 else code
    return layout(b"Format message failed for status ", signed, b" while ", phrase, b": eror status = ",
                  lookup_failure_code(code))


def registry_value(root, subkey, name="-"):
    """A value's bytes (root HKLM or HKCR; name "-" is the default), or None."""
    result = run(HELPERS / "regset.exe", "get", root, subkey, name)
    return result.stdout if result.returncode == 0 else None


def delete_registry_key(root, subkey):
    assert run(HELPERS / "regset.exe", "del", root, subkey).returncode == 0


def prefix_processes(name):
    """The Unix processes of this prefix whose name (as ps shows it) is `name`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() != name:
                    continue
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if f"WINEPREFIX={PREFIX}".encode() in environ.read().split(b"\0"):
                    yield int(entry)
        except OSError:
            continue


def is_worker(pid):
    """Whether the Unix process `pid` is a worker the tool started for its
    packages (its command line ends with the worker's switch)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return b"/worker" in cmdline.read().split(b"\0")
    except OSError:
        return False


def tool_pid():
    """The Unix process of this prefix's running zqrenew.exe (the tool, not
    its worker), or None."""
    return next((pid for pid in prefix_processes("zqrenew.exe") if not is_worker(pid)), None)


def worker_pids():
    """The Unix processes of this prefix's workers of zqrenew.exe."""
    return [pid for pid in prefix_processes("zqrenew.exe") if is_worker(pid)]


def launch_tool(*args, env, exe=EXE, cwd=None, timeout=60, repeated=None, winedebug=None, whole_status=False):
    """Runs zqrenew.exe (or a copy of it at `exe`) with these environment
    variables set exactly as given, through a launcher of the tests' own: no
    cmd comes in between to expand what they hold. `repeated` sets others,
    each to a text so many times over: {"NAME": ("a", 32760)}. With
    `whole_status`, the returncode is the whole 32-bit status, which Wine cuts
    to eight bits on its way to a Unix parent."""
    settings = [f"{name}={value}" for name, value in env.items()]
    settings += [f"{name}*{count}={text}" for name, (text, count) in (repeated or {}).items()]
    status_file = BUILD / "e2e" / f"status-{os.getpid()}.txt"
    status = [f"--status-to={win_path(status_file)}"] if whole_status else []
    result = run(HELPERS / "launch.exe", *status, *settings, "--", win_path(exe), *args, cwd=cwd, timeout=timeout,
                 winedebug=winedebug)
    if whole_status:
        result.returncode = int(status_file.read_text())
        status_file.unlink()
    return result


def start_tool(*args, temp, variables=None, stdout=subprocess.PIPE):
    """Starts zqrenew.exe under this TEMP, its output piped (or to `stdout`);
    returns the Popen."""
    command = _tool_command(args, temp, variables)
    return subprocess.Popen(["wine", "cmd", "/c", command], env=ENV, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE)


def interrupt_after(process, line, pause):
    """Reads the started tool's output up to `line`, waits `pause` seconds,
    and sends the tool (not its worker) a SIGINT, which Wine turns into
    CTRL_C_EVENT."""
    for shown in iter(process.stdout.readline, b""):
        if shown == line:
            break
    time.sleep(pause)
    os.kill(tool_pid(), signal.SIGINT)


def wait_for(condition, seconds=30):
    """Polls `condition` until it holds or `seconds` have passed; its last answer."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return bool(condition())


if __name__ == "__main__":
    prepare_prefix()
