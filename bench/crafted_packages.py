"""Writes the packages of the benchmark's three crafted machines, byte by
byte: a ZqCorvel.dll whose 4 MiB export table holds, after its two entry
points, about 700,000 names that all share one text of 4,000 bytes
(shared-names/); a ZqCorvel.dll of 60,000 sections whose exports, 100,000
names, lie in the last (sections/); and a ZqCorvel.dll of 20,000 import
descriptors that all name ZqWide.dll and share one table of 1,000 names,
beside that ZqWide.dll (shared-thunks/). All are images the loader would
map; /check reads them whole and finds nothing missing.

  crafted_packages.py OUTPUT_FOLDER
"""
import struct
import sys
from pathlib import Path

PAGE = 0x1000
FILE_ALIGNMENT = 0x200
SHARED_NAMES_BYTES = 4 * 1024 * 1024
SHARED_NAME = b"Zq" + b"z" * 3998
SECTIONS = 60000
DESCRIPTORS = 20000
THUNK_NAMES = 1000
CODE_SECTION = 0xE0000060  # code and data, executable, readable, writable


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def image(extra_names, sections):
    """A DLL that exports DllRegisterServer and DllUnregisterServer (and
    `extra_names` names that share one text) from its last section, the one
    of data; before it come `sections` - 1 sections with no raw data."""
    names = [b"DllRegisterServer", b"DllUnregisterServer"]
    nt, optional = 0x80, 0x80 + 24
    table = optional + 0xE0
    headers = align(table + 40 * sections, FILE_ALIGNMENT)
    data_rva = align(headers, PAGE) + (sections - 1) * PAGE
    count = len(names) + extra_names
    # The export directory, the functions' table (two functions), the names'
    # and ordinals' tables, then the texts.
    functions = data_rva + 40
    name_table = functions + 8
    ordinals = name_table + 4 * count
    texts = ordinals + 2 * count
    body = bytearray(texts - data_rva)
    text = bytearray()
    rvas = []
    for name in names + [SHARED_NAME]:
        rvas.append(texts + len(text))
        text += name + b"\0"
    dll_name = texts + len(text)
    text += b"ZqCorvel.dll\0"
    struct.pack_into("<12xIIIIIII", body, 0, dll_name, 1, 2, count, functions, name_table, ordinals)
    struct.pack_into("<II", body, 40, data_rva + 0x100, data_rva + 0x104)  # in the names' table: never run
    struct.pack_into(f"<{count}I", body, name_table - data_rva, *(rvas[:2] + [rvas[2]] * extra_names))
    struct.pack_into(f"<{count}H", body, ordinals - data_rva, 0, 1, *([1] * extra_names))
    body += text
    raw = align(len(body), FILE_ALIGNMENT)
    body += bytes(raw - len(body))
    section_table = bytearray()
    for i in range(sections - 1):
        address = align(headers, PAGE) + i * PAGE
        section_table += struct.pack("<8sIIIIIIHHI", b".zq%d" % i, PAGE, address, 0, 0, 0, 0, 0, 0, 0xC0000080)
    section_table += struct.pack("<8sIIIIIIHHI", b".zqdata", len(body), data_rva, raw, headers, 0, 0, 0, 0, CODE_SECTION)
    end = data_rva + align(len(body), PAGE)
    head = bytearray(headers)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, nt)
    struct.pack_into("<IHHIIIHH", head, nt, 0x4550, 0x14C, sections, 0, 0, 0, 0xE0, 0x2102)
    struct.pack_into("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", head, optional, 0x10B, 2, 0, 0, 0, 0, 0, 0, 0, 0x10000000,
                     PAGE, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0, end, headers, 0, 2, 0, 0x100000, 0x1000, 0x100000,
                     0x1000, 0, 16)
    struct.pack_into("<II", head, optional + 96, data_rva, 40)
    head[table:table + len(section_table)] = section_table
    return bytes(head + body)


def one_section(body, exports, imports):
    """A DLL of one section at 0x1000 holding `body`, its export and import
    directories the (RVA, size) given."""
    headers, rva = FILE_ALIGNMENT, PAGE
    raw = align(len(body), FILE_ALIGNMENT)
    head = bytearray(headers)
    head[0:2] = b"MZ"
    nt, optional = 0x80, 0x80 + 24
    struct.pack_into("<I", head, 0x3C, nt)
    struct.pack_into("<IHHIIIHH", head, nt, 0x4550, 0x14C, 1, 0, 0, 0, 0xE0, 0x2102)
    struct.pack_into("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", head, optional, 0x10B, 2, 0, 0, 0, 0, 0, 0, 0, 0x10000000,
                     PAGE, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0, rva + align(len(body), PAGE), headers, 0, 2, 0,
                     0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    struct.pack_into("<IIII", head, optional + 96, *exports, *imports)
    struct.pack_into("<8sIIIIIIHHI", head, optional + 0xE0, b".zq", len(body), rva, raw, headers, 0, 0, 0, 0,
                     CODE_SECTION)
    return bytes(head + body + bytes(raw - len(body)))


def export_table(base, names, dll):
    """An export directory at RVA `base` for `names` (sorted), each a
    function of 16 bytes of `ret` before it; the bytes from `base` on, and
    the directory's RVA."""
    count = len(names)
    code = base
    directory = code + 16
    functions = directory + 40
    name_table = functions + 4 * count
    ordinals = name_table + 4 * count
    texts = ordinals + 2 * count
    body = bytearray(b"\xC3" * 16 + bytes(texts - directory))
    text = bytearray()
    rvas = []
    for name in names + [dll]:
        rvas.append(texts + len(text))
        text += name + b"\0"
    at = directory - base
    struct.pack_into("<12xIIIIIII", body, at, rvas[-1], 1, count, count, functions, name_table, ordinals)
    struct.pack_into(f"<{count}I{count}I{count}H", body, functions - base, *([code] * count), *rvas[:-1],
                     *range(count))
    return body + text, directory


def shared_thunks():
    """ZqCorvel.dll, whose descriptors all import ZqWide.dll's names through
    one table, and ZqWide.dll."""
    wanted = [b"ZqWide%04d" % i for i in range(THUNK_NAMES)]
    wide_body, wide_exports = export_table(PAGE, wanted, b"ZqWide.dll")
    wide = one_section(wide_body, (wide_exports, len(wide_body) - (wide_exports - PAGE)), (0, 0))
    body, exports = export_table(PAGE, [b"DllRegisterServer", b"DllUnregisterServer"], b"ZqCorvel.dll")
    body += bytes(-len(body) % 4)
    descriptors = PAGE + len(body)
    table = descriptors + 20 * (DESCRIPTORS + 1)
    hints = table + 4 * (THUNK_NAMES + 1)
    entries = bytearray()
    rvas = []
    for name in wanted:
        rvas.append(hints + len(entries))
        entries += struct.pack("<H", 0) + name + b"\0" + bytes((len(name) + 1) % 2)
    dll_name = hints + len(entries)
    imports = bytearray(20 * (DESCRIPTORS + 1))
    for i in range(DESCRIPTORS):
        struct.pack_into("<IIIII", imports, 20 * i, table, 0, 0, dll_name, table)
    body += imports + struct.pack(f"<{THUNK_NAMES}I", *rvas) + bytes(4) + entries + b"ZqWide.dll\0"
    corvel = one_section(body, (exports, 40), (descriptors, 20 * (DESCRIPTORS + 1)))
    return corvel, wide


def main():
    out = Path(sys.argv[1])
    # As many names as a table of 4 MiB holds: 6 bytes each (name, ordinal).
    for folder, data in (("shared-names", image(SHARED_NAMES_BYTES // 6, 1)), ("sections", image(100000, SECTIONS))):
        (out / folder).mkdir(parents=True, exist_ok=True)
        (out / folder / "ZqCorvel.dll").write_bytes(data)
    corvel, wide = shared_thunks()
    (out / "shared-thunks").mkdir(parents=True, exist_ok=True)
    (out / "shared-thunks" / "ZqCorvel.dll").write_bytes(corvel)
    (out / "shared-thunks" / "ZqWide.dll").write_bytes(wide)


if __name__ == "__main__":
    main()
