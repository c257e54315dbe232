"""What a run leaves for machines to read: the log's records (a header
naming the mode, one UTF-8 line per message, a closing line), the usage
line of a refused argument, the detection record and the Application log's
event, which Wine writes to its debug channel `eventlog`."""
import re

import wine

BOM = b"\xef\xbb\xbf"
SYNOPSIS = b"zqrenew [/quiet] [/check | /repair | /unregister] [/timeout:SECONDS] [/log:FILE] [/returncodes:msi] [/? | /version]"
ISO_TIME = rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d"
# A record's header; the byte-order mark stands before the first one of a
# file the tool made.
HEADER = re.compile(rb"(?:" + BOM + rb")?zqrenew 1\.0\.0 (?:renewal|check|repair|unregister) run on \S+ at " + ISO_TIME + rb"\r\n")
# A value of the closing line: bare, or in quotes with each quote inside
# doubled.
QUOTED = rb'"(?:[^"]|"")*"'
CLOSING = re.compile(rb"zqrenew 1\.0\.0 end host=(?P<host>\S+) time=(?P<time>" + ISO_TIME + rb") mode=(?P<mode>\w+) "
                     rb"user=(?P<user>" + QUOTED + rb") pid=(?P<pid>\d+) status=(?P<status>\d+) "
                     rb"tool_status=(?P<tool_status>\d+) reason=(?P<reason>[a-z-]+) "
                     rb"seconds=(?P<seconds>\d+\.\d) skipped=(?P<skipped>" + QUOTED + rb") "
                     rb"unregistered=(?P<unregistered>" + QUOTED + rb")\r\n$")


def unquoted(value: bytes) -> bytes:
    """A value of the closing line as it stands: its quotes taken off."""
    if value.startswith(b'"'):
        return value[1:-1].replace(b'""', b'"')
    return value


def key_values(line: bytes):
    """The closing line read as a key=value reader reads it: split at the
    blanks outside quotes."""
    pairs = re.findall(rb'(\w+)=(' + QUOTED + rb'|[^\s"]*)', line)
    return {key.decode(): unquoted(value) for key, value in pairs}


RECORD_KEY = "SOFTWARE\\Quarv Vantrel\\ZqRenew"


def refused(argument: bytes):
    """What standard error shows for an argument that is none of the switches."""
    return b'zqrenew: invalid argument "' + argument + b'"; usage: ' + SYNOPSIS + b"\r\n"


def not_absolute(argument: bytes):
    """What standard error shows for a /log: whose path is not absolute."""
    return b'zqrenew: "' + argument + b'": an absolute path is needed; usage: ' + SYNOPSIS + b"\r\n"


def needs_unattended(argument: bytes):
    """What standard error shows for a switch of the unattended run's alone
    given without /quiet or /check."""
    return b'zqrenew: "' + argument + b'" needs /quiet or /check; usage: ' + SYNOPSIS + b"\r\n"


def records(log: bytes):
    """The log's records after what came before the first header: (lines,
    closing) each, the closing line's match or None for a record cut short."""
    parts = HEADER.split(log)
    result = []
    for part in parts[1:]:
        closing = CLOSING.search(part)
        result.append((part[:closing.start()] if closing else part, closing))
    return result


def bodies(log: bytes):
    """The lines of each record, without its header and closing line."""
    return [lines for lines, _ in records(log)]


def detection_record():
    """The detection record's values (LastStatus and ToolStatus as numbers,
    the strings without their NUL), or None when the key is missing."""
    status = wine.registry_value("HKLM", RECORD_KEY, "LastStatus")
    if status is None:
        return None
    tool_status = wine.registry_value("HKLM", RECORD_KEY, "ToolStatus")
    strings = {name: wine.registry_value("HKLM", RECORD_KEY, name) for name in ("Reason", "LastRun", "Version")}
    return {"LastStatus": int.from_bytes(status, "little"),
            "ToolStatus": int.from_bytes(tool_status, "little") if tool_status is not None else None,
            **{name: value.rstrip(b"\0") if value is not None else None for name, value in strings.items()}}


def delete_detection_record():
    wine.delete_registry_key("HKLM", RECORD_KEY)


WAITING = b" Another renewal is running on this machine - waiting...\r\n"
GAVE_UP = re.compile(WAITING + rb" Another renewal was still running after (\d+\.\d) seconds\r\n")


def assert_gave_up(test, stdout, limit):
    """The 69 lines of a run with this limit: the seconds it waited, three
    quarters of the limit from its start (and what Wine's start adds)."""
    gave_up = GAVE_UP.fullmatch(stdout)
    test.assertIsNotNone(gave_up, stdout)
    test.assertGreaterEqual(float(gave_up.group(1)), 0.75 * limit - 0.05)
    test.assertLess(float(gave_up.group(1)), 0.75 * limit + 1.0)
