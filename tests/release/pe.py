"""Just enough of the PE format to read what Windows reads from zqrenew.exe
before it runs it: the header's versions, the resources, the version block."""
import struct
from dataclasses import dataclass

PE32_MAGIC = 0x10B
RESOURCE_DIRECTORY = 2


@dataclass
class Header:
    machine: int
    subsystem: int
    os_version: tuple
    subsystem_version: tuple


class Image:
    def __init__(self, data: bytes):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        if struct.unpack_from("<H", data, opt)[0] != PE32_MAGIC:
            raise ValueError("not a 32-bit image")
        os_v = struct.unpack_from("<HH", data, opt + 40)
        subsystem_v = struct.unpack_from("<HH", data, opt + 48)
        subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        self.header = Header(machine, subsystem, os_v, subsystem_v)
        self.resource_rva = struct.unpack_from("<I", data, opt + 96 + 8 * RESOURCE_DIRECTORY)[0]
        self.sections = []
        for i in range(sections):
            at = opt + optional_size + 40 * i
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(vsize, raw_size), raw))

    def offset(self, rva: int) -> int:
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def resources(self) -> dict:
        """{(type, name, language): bytes} for resources with numeric ids."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        found = {}

        def walk(at, path):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                key = path + (ident if not ident & 0x80000000 else None,)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found[key] = self.data[start:start + size]

        walk(0, ())
        return found


def _align(n: int) -> int:
    return (n + 3) & ~3


def version_block(data: bytes, at: int = 0):
    """One node of a VS_VERSIONINFO tree: (key, value, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = _align(key_end + 2)
    if is_text:
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    children = []
    pos = _align(pos)
    while pos < end:
        child = version_block(data, pos)
        children.append(child[:3])
        pos = _align(child[3])
    return key, value, children, end


@dataclass
class VersionInfo:
    file_version: tuple
    product_version: tuple
    strings: dict


def read_version(data: bytes) -> VersionInfo:
    key, fixed, children, _ = version_block(data)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"version block named {key!r}")
    signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO")
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for table_key, _, values in tables:
                for name, text, _ in values:
                    strings[(table_key, name)] = text

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    return VersionInfo(quad(fms, fls), quad(pms, pls), strings)
