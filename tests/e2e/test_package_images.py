"""Damaged and unusual package files under Wine: neither /check nor a
renewal crashes on them, and on each machine /check ends with the status
that a /quiet renewal on the same machine ends with. The files are the
stand-in packages, changed byte by byte as a damaged copy or an odd build
would have them."""
import shutil
import struct
import unittest

import fixture
import wine

ROOT_LINE = b" Visual Studio 2005 installed at " + fixture.VS_ROOT.encode() + b"\r\n"
PAGE = 0x1000


class Image:
    """A PE file's bytes, with the few edits the rows make."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.nt = struct.unpack_from("<I", self.data, 0x3C)[0]
        count, optional_size = struct.unpack_from("<H12xH", self.data, self.nt + 6)
        self.optional = self.nt + 24
        self.table = self.optional + optional_size
        self.sections = [struct.unpack_from("<8sIIII", self.data, self.table + 40 * i) for i in range(count)]

    def offset(self, rva):
        for _, size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(hex(rva))

    def imports(self):
        """(descriptor offset, DLL name) of each import descriptor."""
        rva = struct.unpack_from("<I", self.data, self.optional + 104)[0]
        at = self.offset(rva)
        while True:
            name = struct.unpack_from("<I", self.data, at + 12)[0]
            if name == 0:
                return
            text = self.data[self.offset(name):].split(b"\0", 1)[0]
            yield at, text
            at += 20

    def descriptor(self, dll):
        return next(at for at, name in self.imports() if name == dll)

    def grow_last_section(self, tail, zeros=0):
        """Ends the file with `tail`, in its last section: its raw data cut to
        what the headers give, the tail after it, the file a whole number of
        pages; in memory the section goes on for `zeros` bytes more, which
        the loader fills with zeros. The RVA of the tail's first byte."""
        index = len(self.sections) - 1
        name, size, address, raw_size, raw = self.sections[index]
        del self.data[raw + raw_size:]
        room = -(raw + raw_size + len(tail)) % PAGE
        self.data += bytes(room) + tail
        new_raw = len(self.data) - raw
        struct.pack_into("<8sIIII", self.data, self.table + 40 * index, name, new_raw + zeros, address, new_raw, raw)
        self.set_image_size(address + new_raw + zeros)
        self.sections[index] = (name, new_raw + zeros, address, new_raw, raw)
        return address + new_raw - len(tail)

    def set_image_size(self, end):
        struct.pack_into("<I", self.data, self.optional + 56, (end + PAGE - 1) // PAGE * PAGE)

    def add_section_without_raw_data(self, size):
        """A section after the last, `size` bytes in memory and none in the
        file. Its RVA."""
        _, last_size, last_address, _, _ = self.sections[-1]
        address = last_address + (last_size + PAGE - 1) // PAGE * PAGE
        header = self.table + 40 * len(self.sections)
        assert header + 40 <= min(raw for *_, raw in self.sections if raw)
        struct.pack_into("<8sIIIIIIHHI", self.data, header, b".zeros", size, address, 0, 0, 0, 0, 0, 0, 0xC0000040)
        self.sections.append((b".zeros", size, address, 0, 0))
        struct.pack_into("<H", self.data, self.nt + 6, len(self.sections))
        self.set_image_size(address + size)
        return address

    def import_directory(self):
        return struct.unpack_from("<I", self.data, self.optional + 104)[0]

    def rename_import(self, dll, tail):
        """The import of `dll` names `tail` instead, placed at the file's end."""
        at = self.descriptor(dll)
        struct.pack_into("<I", self.data, at + 12, self.grow_last_section(tail))


def fixed(data):
    """The image with its relocations stripped, as MSVC's /FIXED links it:
    no base relocation directory, and IMAGE_FILE_RELOCS_STRIPPED set."""
    image = Image(data)
    struct.pack_into("<II", image.data, image.optional + 96 + 8 * 5, 0, 0)
    characteristics = struct.unpack_from("<H", image.data, image.nt + 22)[0]
    struct.pack_into("<H", image.data, image.nt + 22, characteristics | 0x0001)
    return bytes(image.data)


def package(variant):
    return Image(fixture.package_build(variant).read_bytes())


# Images the loader maps, whose tables end in the zeros that follow a
# section's raw data in memory: /check reads them as the loader does.
def descriptors_closed_in_the_zeros():
    # The descriptors moved to the file's end, less the closing one.
    image = package("ok_corvel")
    count = len(list(image.imports()))
    at = image.offset(image.import_directory())
    moved = image.grow_last_section(bytes(image.data[at:at + 20 * count]), zeros=0x100)
    struct.pack_into("<I", image.data, image.optional + 104, moved)
    return "ZqCorvel.dll", bytes(image.data)


def thunks_closed_in_the_zeros():
    # KERNEL32.dll's names' table moved to the file's end, less its closing 0.
    image = package("ok_corvel")
    at = image.descriptor(b"KERNEL32.dll")
    names = image.offset(struct.unpack_from("<I", image.data, at)[0])
    end = names
    while struct.unpack_from("<I", image.data, end)[0] != 0:
        end += 4
    moved = image.grow_last_section(bytes(image.data[names:end]), zeros=0x100)
    struct.pack_into("<I", image.data, at, moved)
    return "ZqCorvel.dll", bytes(image.data)


def name_ended_by_the_zeros():
    # ZqShared.dll's name at the file's end with no NUL: the zeros end it.
    image = package("shared_corvel")
    at = image.descriptor(b"ZqShared.dll")
    struct.pack_into("<I", image.data, at + 12, image.grow_last_section(b"ZqShared.dll", zeros=0x100))
    return "ZqCorvel.dll", bytes(image.data)


def imports_in_a_section_without_raw_data():
    # The sibling's import directory (it imports nothing) in a section the
    # file holds nothing of: all zeros, no imports.
    image = Image((wine.HELPERS / "shared-bare" / "ZqShared.dll").read_bytes())
    struct.pack_into("<I", image.data, image.optional + 104, image.add_section_without_raw_data(0x1000))
    return "ZqShared.dll", bytes(image.data)


def unsorted_sibling():
    # ZqShared.dll's export directory made anew at the file's end, its names
    # not sorted: ZqSharedValue fourth, after three that sort after it.
    image = Image((wine.HELPERS / "shared" / "ZqShared.dll").read_bytes())
    old = image.offset(struct.unpack_from("<I", image.data, image.optional + 96)[0])
    function = struct.unpack_from("<I", image.data, image.offset(struct.unpack_from("<I", image.data, old + 28)[0]))[0]
    texts = [b"ZqShared.dll", b"Zz0", b"Zz1", b"Zz2", b"ZqSharedValue"]
    size = 40 + 4 + 16 + 8 + sum(len(t) + 1 for t in texts)
    base = image.grow_last_section(bytes(size))
    at = image.offset(base)
    rvas, cursor = [], base + 40 + 4 + 16 + 8
    for text in texts:
        image.data[image.offset(cursor):image.offset(cursor) + len(text) + 1] = text + b"\0"
        rvas.append(cursor)
        cursor += len(text) + 1
    struct.pack_into("<12xIIIIIII", image.data, at, rvas[0], 1, 1, 4, base + 40, base + 44, base + 60)
    struct.pack_into("<I4I4H", image.data, at + 40, function, *rvas[1:], 0, 0, 0, 0)
    struct.pack_into("<II", image.data, image.optional + 96, base, size)
    return bytes(image.data)


def hinted_corvel(hint):
    # shared_corvel's import of ZqSharedValue with that hint.
    image = package("shared_corvel")
    names = image.offset(struct.unpack_from("<I", image.data, image.descriptor(b"ZqShared.dll"))[0])
    struct.pack_into("<H", image.data, image.offset(struct.unpack_from("<I", image.data, names)[0]), hint)
    return "ZqCorvel.dll", bytes(image.data)


def image_of_4_gib():
    image = package("ok_corvel")
    struct.pack_into("<I", image.data, image.optional + 56, 0xFFFFF000)
    return "ZqCorvel.dll", bytes(image.data)


def name_to_the_last_byte():
    # The crash of a renewal: a name that runs to the file's last byte with
    # no NUL, in a file of whole pages; the loader reads it on into the
    # zeros past the file and finds no such DLL (126).
    image = package("ok_baldor")
    image.rename_import(b"KERNEL32.dll", b"ZqNoSuchDll" + b"x" * 200)
    assert len(image.data) % PAGE == 0
    return "ZqBaldor.dll", bytes(image.data)


def truncated():
    # A copy cut short: its import table lies past the end of the file.
    image = package("ok_corvel")
    descriptors = image.offset(struct.unpack_from("<I", image.data, image.optional + 104)[0])
    return "ZqCorvel.dll", bytes(image.data[:descriptors + 8])


def without_extension():
    # The loader gives a name without an extension ".dll".
    image = package("shared_corvel")
    at = image.offset(struct.unpack_from("<I", image.data, image.descriptor(b"ZqShared.dll") + 12)[0])
    image.data[at:at + 12] = b"ZqShared\0\0\0\0"
    return "ZqCorvel.dll", bytes(image.data)


def api_set_the_system_lacks():
    image = package("shared_corvel")
    image.rename_import(b"ZqShared.dll", b"api-ms-win-zq-nonexistent-l1-1-0.dll\0")
    return "ZqCorvel.dll", bytes(image.data)


class PackageImagesTest(unittest.TestCase):
    def setUp(self):
        # Whatever an earlier module left: the installation and the five packages fresh.
        fixture.install_visual_studio()
        fixture.install_packages()
        self.addCleanup(fixture.install_packages)
        self.folder = fixture.package_folder()

    def check(self):
        return wine.launch_tool("/check", env={"TEMP": wine.win_path(wine.drive_c())})

    def renew(self):
        return wine.launch_tool("/quiet", "/timeout:20", env={"TEMP": wine.win_path(wine.drive_c())})

    def put(self, made):
        name, data = made
        (self.folder / name).write_bytes(data)
        return name

    def test_each_machine_ends_check_as_it_ends_a_renewal(self):
        def shared(name="ZqShared.dll", data=None):
            def arrange():
                fixture.install_packages(ZqCorvel="shared_corvel")
                if data is None:
                    shutil.copyfile(wine.HELPERS / "shared" / "ZqShared.dll", self.folder / name)
                else:
                    (self.folder / name).write_bytes(data)
            return arrange

        def put(made):
            return lambda: self.put(made())

        def exe_as_package():
            shutil.copyfile(wine.HELPERS / "sleeper.exe", self.folder / "ZqElvast.dll")

        def text_kernel32():
            (self.folder / "kernel32.dll").write_bytes(b"not an image\r\n")

        def imports_without_extension():
            fixture.install_packages(ZqCorvel="shared_corvel")
            shutil.copyfile(wine.HELPERS / "shared" / "ZqShared.dll", self.folder / "ZqShared.dll")
            self.put(without_extension())

        def api_set():
            fixture.install_packages(ZqCorvel="shared_corvel")
            self.put(api_set_the_system_lacks())

        def with_shared(made, variant="shared"):
            def arrange():
                fixture.install_packages(ZqCorvel="shared_corvel")
                shutil.copyfile(wine.HELPERS / variant / "ZqShared.dll", self.folder / "ZqShared.dll")
                self.put(made())
            return arrange

        def fixed_package(variant):
            return lambda: self.put(("ZqCorvel.dll", fixed(fixture.package_build(variant).read_bytes())))

        def hinted(hint):
            return shared(data=unsorted_sibling()), lambda: self.put(hinted_corvel(hint))

        def both(*steps):
            return lambda: [step() for step in steps]

        rows = [
            # Found only at its hint. One found neither there nor by halves
            # is a unit test's (dependencies_test.cc): Wine's loader puts in
            # a stub that ends the process when called, where Windows'
            # fails the load with 127.
            ("an import found at its hint in names not sorted", both(*hinted(3)), 0),
            ("a package whose import's name runs to its last byte", put(name_to_the_last_byte), 63),
            ("descriptors closed by the zeros past the raw data", put(descriptors_closed_in_the_zeros), 0),
            ("a names' table closed by the zeros past the raw data", put(thunks_closed_in_the_zeros), 0),
            ("a DLL's name ended by the zeros past the raw data", with_shared(name_ended_by_the_zeros), 0),
            ("a sibling's imports in a section without raw data",
             with_shared(imports_in_a_section_without_raw_data, "shared-bare"), 0),
            ("an image's size of 4 GiB less a page", put(image_of_4_gib), 63),
            ("a truncated package", put(truncated), 63),
            ("a sibling of no bytes", shared(data=b""), 63),
            ("a text file named kernel32.dll beside the packages", text_kernel32, 0),
            ("an import named without its extension", imports_without_extension, 0),
            ("an API set the system lacks", api_set, 63),
            ("an EXE under a package's name", exe_as_package, 62),
            # Fixed images go at their base or nowhere: Wine's loader fails
            # the package's load with 487 where the tool's image lies, as
            # Windows' does. A fixed sibling there fails the package's load
            # too (with 126 under Wine, which gives that for any failed
            # import; /check gives Windows' 487, the unit tests' line).
            ("a fixed package where the tool's image lies", fixed_package("based_corvel"), 63),
            ("a fixed package where no image lies", fixed_package("free_based_corvel"), 0),
            ("a fixed sibling where the tool's image lies",
             shared(data=fixed((wine.HELPERS / "shared-based" / "ZqShared.dll").read_bytes())), 63),
        ]
        for name, arrange, status in rows:
            with self.subTest(name):
                fixture.install_visual_studio()
                fixture.install_packages()
                arrange()
                result = self.check()
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(result.stderr, b"")
                renewal = self.renew()
                self.assertEqual(renewal.returncode, status, renewal)

    def test_a_damaged_package_is_skipped_and_named_and_the_others_are_registered_again(self):
        # The name runs on into the zeros that end its section's last page
        # in memory: the loader looks for that DLL and finds none, and
        # /check names it as the loader reads it.
        self.put(name_to_the_last_byte())
        baldor = fixture.PACKAGE_FOLDER.encode() + b"ZqBaldor.dll"
        named = wine.error_line(b"loading " + baldor, 126) + wine.layout(
            b"ZqBaldor.dll needs ZqNoSuchDll" + b"x" * 200 + b": not in ZqBaldor.dll's folder, the system folder or "
            b"the assemblies its manifest names")
        renewal = self.renew()
        self.assertEqual(renewal.returncode, 63, renewal)
        self.assertEqual(renewal.stderr, b"")
        self.assertEqual(renewal.stdout.count(named), 2, renewal.stdout)
        for name in ("ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll", "ZqFennick.dll"):
            self.assertIn(b" Successfully registered " + name.encode() + b"\r\n", renewal.stdout)
            self.assertEqual(fixture.registration(name), fixture.registered(name))
        result = self.check()
        self.assertEqual(result.returncode, 63, result)
        self.assertEqual(result.stdout, ROOT_LINE + named + b" 1 problem found on this machine\r\n")

    def test_a_fixed_package_where_the_tools_image_lies_is_named_as_the_renewal_meets_it(self):
        self.put(("ZqCorvel.dll", fixed(fixture.package_build("based_corvel").read_bytes())))
        loading = wine.error_line(b"loading " + fixture.PACKAGE_FOLDER.encode() + b"ZqCorvel.dll", 487)
        renewal = self.renew()
        self.assertEqual(renewal.returncode, 63, renewal)
        self.assertEqual(renewal.stdout.count(loading), 2, renewal.stdout)
        result = self.check()
        self.assertEqual(result.returncode, 63, result)
        self.assertEqual(result.stdout, ROOT_LINE + loading +
                         wine.layout(b"ZqCorvel.dll is fixed at 0x00400000, where zqrenew.exe lies") +
                         b" 1 problem found on this machine\r\n")


if __name__ == "__main__":
    unittest.main()
