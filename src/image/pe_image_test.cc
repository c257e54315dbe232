#include "image/pe_image.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/damaged_images.h"
#include "support/pe_builder.h"

namespace zq {
namespace {

using testing_support::BuildPe;
using testing_support::BuiltPe;
using testing_support::PeLayout;

constexpr std::uint32_t kOptional = 0x80 + 24;
constexpr std::uint32_t kSection = kOptional + 0xE0;

PeLayout Package() {
  PeLayout layout;
  layout.exports = {"DllRegisterServer", "DllUnregisterServer"};
  layout.imports = {{"ZqShared.dll", {"ZqSharedValue", "#5"}}, {"KERNEL32.dll", {"CreateFileA"}}};
  return layout;
}

// What the reader makes of an image's bytes, read as a copy of exactly
// their size, so that a read past them is the sanitizer's to catch.
struct Read {
  explicit Read(const std::string& bytes) : copy(bytes.begin(), bytes.end()), image(copy.data(), copy.size()) {}
  std::vector<unsigned char> copy;
  PeImage image;
};

std::vector<std::string> Functions(const PeImage& image, std::size_t dll) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < image.ImportedFunctionCount(dll); ++i) {
    const ImportedFunction f = image.ImportedFunctionAt(dll, i);
    names.push_back(f.by_ordinal ? "#" + std::to_string(f.ordinal) : std::string(f.name));
  }
  return names;
}

// What the image holds, as a test reads it back: each DLL and its
// functions, "DLL: F, #5".
std::vector<std::string> Imports(const PeImage& image) {
  std::vector<std::string> dlls;
  for (std::size_t dll = 0; dll < image.ImportedDllCount(); ++dll) {
    std::string line = std::string(image.ImportedDll(dll)) + ":";
    for (const std::string& function : Functions(image, dll)) line += " " + function;
    dlls.push_back(line);
  }
  return dlls;
}

TEST(PeImageTest, ReadsImportsExportsAndTheManifestThroughTheSections) {
  PeLayout layout = Package();
  layout.manifest = true;
  const Read read(BuildPe(layout).bytes);
  const PeImage& image = read.image;
  ASSERT_EQ(image.verdict(), ImageVerdict::kReadable);
  ASSERT_EQ(image.ImportedDllCount(), 2u);
  EXPECT_EQ(image.ImportedDll(0), "ZqShared.dll");
  EXPECT_EQ(Functions(image, 0), (std::vector<std::string>{"ZqSharedValue", "#5"}));
  EXPECT_EQ(image.ImportedDll(1), "KERNEL32.dll");
  EXPECT_EQ(Functions(image, 1), (std::vector<std::string>{"CreateFileA"}));
  EXPECT_TRUE(image.Exports("DllRegisterServer"));
  EXPECT_TRUE(image.Exports("DllUnregisterServer"));
  EXPECT_FALSE(image.Exports("DllRegister"));
  EXPECT_TRUE(image.HasManifest());
  EXPECT_FALSE(Read(BuildPe(Package()).bytes).image.HasManifest());
}

// Names compare as the loader compares them: case and all, looked up by
// halves in the sorted table.
TEST(PeImageTest, ExportNamesDifferingOnlyByCaseAreDifferentNames) {
  PeLayout layout;
  layout.exports = {"value", "Value", "ZqSharedValue", "aardvark", "Zebra"};
  const Read read(BuildPe(layout).bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  for (const char* name : {"value", "Value", "ZqSharedValue", "aardvark", "Zebra"}) {
    EXPECT_TRUE(read.image.Exports(name)) << name;
  }
  for (const char* name : {"VALUE", "vALUE", "zqsharedvalue", "Aardvark", "", "zz"}) {
    EXPECT_FALSE(read.image.Exports(name)) << name;
  }
}

// Ordinals run from the base over the functions' table: its last entry is
// exported, one past it is not (and is never read).
TEST(PeImageTest, OrdinalsFromTheBaseToTheTablesLastEntry) {
  PeLayout layout;
  layout.exports = {"Named"};
  layout.ordinal_only = 3;
  layout.ordinal_base = 10;
  BuiltPe pe = BuildPe(layout);
  const Read read(pe.bytes);
  EXPECT_FALSE(read.image.ExportsOrdinal(9));
  for (std::uint16_t ordinal = 10; ordinal <= 13; ++ordinal) EXPECT_TRUE(read.image.ExportsOrdinal(ordinal)) << ordinal;
  EXPECT_FALSE(read.image.ExportsOrdinal(14));
  EXPECT_FALSE(read.image.ExportsOrdinal(0));
  // A function whose address is 0 is no export.
  const std::uint32_t functions = pe.at["exports"] + 40;
  pe.Put32(functions + 4 * 2, 0);
  EXPECT_FALSE(Read(pe.bytes).image.ExportsOrdinal(12));
}

// A bound import's first thunks hold addresses: the names are read from the
// original thunks. An old linker's image without them has the names in the
// first thunks.
TEST(PeImageTest, ImportNamesComeFromTheOriginalThunksWhereThereAreAny) {
  PeLayout bound = Package();
  bound.bound = true;
  const Read read_bound(BuildPe(bound).bytes);
  ASSERT_EQ(read_bound.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(Functions(read_bound.image, 0), (std::vector<std::string>{"ZqSharedValue", "#5"}));
  PeLayout old = Package();
  old.without_original_thunks = true;
  const Read read_old(BuildPe(old).bytes);
  ASSERT_EQ(read_old.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(Functions(read_old.image, 0), (std::vector<std::string>{"ZqSharedValue", "#5"}));
}

// The loader reads a thunk table by its addresses in the mapped image: one
// that runs from a section into the next one, whose bytes lie elsewhere in
// the file, is read slot by slot. Here the first slot is the last four bytes
// of a section of 4 KiB, and the second lies in the file's zero-filled DOS
// header, where the next section's raw data begin.
TEST(PeImageTest, AThunkTableRunningIntoTheNextSectionIsReadByItsAddresses) {
  BuiltPe pe = BuildPe(Package());
  pe.bytes.resize((pe.bytes.size() + 0x1FF) & ~std::size_t{0x1FF}, '\0');
  const std::uint32_t end = static_cast<std::uint32_t>(pe.bytes.size());
  pe.bytes.append(0x1000, '\0');
  pe.Put32(end + 0x1000 - 4, 0x80000007u);  // by ordinal, 7
  const std::uint32_t sections = 0x80 + 24 + 0xE0;
  auto section = [&pe, sections](std::uint16_t index, std::uint32_t rva, std::uint32_t raw, std::uint32_t offset) {
    const std::uint32_t header = sections + 40 * index;
    pe.Put32(header + 8, 0x1000);  // its size in memory
    pe.Put32(header + 12, rva);
    pe.Put32(header + 16, raw);  // and in the file
    pe.Put32(header + 20, offset);
  };
  std::uint32_t span = 0;
  std::memcpy(&span, &pe.bytes[sections + 8], 4);
  const std::uint32_t first = 0x1000 + ((span + 0xFFF) & ~0xFFFu);
  section(1, first, 0x1000, end);
  section(2, first + 0x1000, 4, 0x40);
  pe.Put16(0x80 + 6, 3);
  pe.Put32(0x80 + 24 + 56, first + 0x2000);     // SizeOfImage: the image holds both sections
  pe.Put32(pe.at["imports"], first + 0x1000 - 4);  // ZqShared.dll's original thunks
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(Functions(read.image, 0), (std::vector<std::string>{"#7"}));
}

// The descriptors end, as the loader reads them, at the first that names no
// DLL or has no thunks: either alone ends them.
TEST(PeImageTest, TheDescriptorsEndAtOneWithoutANameOrWithoutThunks) {
  for (const std::uint32_t field : {12u, 16u}) {
    BuiltPe pe = BuildPe(Package());
    pe.Put32(pe.at["imports"] + 20 + field, 0);  // KERNEL32.dll's
    const Read read(pe.bytes);
    ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable) << field;
    EXPECT_EQ(Imports(read.image), (std::vector<std::string>{"ZqShared.dll: ZqSharedValue #5"})) << field;
  }
}

// A named export whose function lies at or past the end of the functions'
// table is none.
TEST(PeImageTest, ANameWhoseFunctionIsPastTheTableIsNotExported) {
  PeLayout layout;
  layout.exports = {"A", "B"};
  BuiltPe pe = BuildPe(layout);
  std::uint32_t ordinals = 0;
  std::memcpy(&ordinals, &pe.bytes[pe.at["exports"] + 36], 4);
  pe.Put16(ordinals - pe.section_rva + pe.section_offset, 2);  // A's: the table holds 2
  const Read read(pe.bytes);
  EXPECT_FALSE(read.image.Exports("A"));
  EXPECT_TRUE(read.image.Exports("B"));
}

// Only the directories the header counts are there: with one, the exports
// are read and the imports are not.
TEST(PeImageTest, OnlyTheDirectoriesTheHeaderCountsAreRead) {
  BuiltPe pe = BuildPe(Package());
  pe.Put32(kOptional + 92, 1);
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(read.image.ImportedDllCount(), 0u);
  EXPECT_TRUE(read.image.Exports("DllRegisterServer"));
}

// The loader loads an EXE as a DLL (a renewal then misses its entry
// points): its image is read as any other.
// Where the image asks to be mapped and what it spans, from its optional
// header, and whether its file header says it can go nowhere else.
TEST(PeImageTest, TellsItsBaseItsSizeAndWhetherItIsFixed) {
  PeLayout layout = Package();
  layout.image_base = 0x00400000;
  const BuiltPe movable = BuildPe(layout);
  layout.relocations_stripped = true;
  const BuiltPe fixed = BuildPe(layout);
  for (const BuiltPe* built : {&movable, &fixed}) {
    const Read read(built->bytes);
    ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
    EXPECT_EQ(read.image.image_base(), 0x00400000u);
    std::uint32_t size = 0;
    std::memcpy(&size, built->bytes.data() + kOptional + 56, 4);
    EXPECT_EQ(read.image.image_size(), size);
    EXPECT_EQ(read.image.relocations_stripped(), built == &fixed);
  }
}

TEST(PeImageTest, AnExeIsReadable) {
  PeLayout layout = Package();
  layout.dll = false;
  const Read read(BuildPe(layout).bytes);
  EXPECT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(read.image.ImportedDllCount(), 2u);
}

// The loader looks a name up at its hint first: in a table that is not
// sorted, a name found there and nowhere by halves. The hint is taken as it
// is written; one past the table is none.
TEST(PeImageTest, ANameIsLookedUpAtItsHintFirst) {
  PeLayout layout;
  layout.exports = {"Zz0", "Zz1", "Zz2", "ZqSharedValue"};
  layout.exports_unsorted = true;
  const Read read(BuildPe(layout).bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_TRUE(read.image.FindExport("ZqSharedValue", 3).found);
  EXPECT_TRUE(read.image.FindExport("Zz1", 3).found);
  for (std::uint16_t hint : {0, 1, 2, 4, 0xFFFF}) EXPECT_FALSE(read.image.FindExport("ZqSharedValue", hint).found) << hint;
  // The hint is what the importer wrote.
  PeLayout importer = Package();
  importer.hints = {{"ZqSharedValue", 3}};
  const Read imports(BuildPe(importer).bytes);
  EXPECT_EQ(imports.image.ImportedFunctionAt(0, 0).hint, 3);
  EXPECT_EQ(imports.image.ImportedFunctionAt(1, 0).hint, 0);
}

// A forwarded export (its address points into the export directory, at the
// forward's text) is found with that text, by name and by ordinal; one whose
// text is empty forwards nowhere and is not found.
TEST(PeImageTest, AForwardedExportIsFoundWithItsForward) {
  PeLayout layout;
  layout.exports = {"Forwarded", "Own"};
  layout.forwards = {{"Forwarded", "ZqShared.F1"}};
  BuiltPe pe = BuildPe(layout);
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_TRUE(read.image.FindExport("Forwarded").found);
  EXPECT_EQ(read.image.FindExport("Forwarded").forward, "ZqShared.F1");
  EXPECT_EQ(read.image.FindOrdinal(1).forward, "ZqShared.F1");
  EXPECT_TRUE(read.image.FindExport("Own").found);
  EXPECT_EQ(read.image.FindExport("Own").forward, "");
  EXPECT_FALSE(read.image.FindExport("F1").found);
  const std::uint32_t directory = pe.at["exports"];
  pe.Put32(directory + 40, pe.Rva(directory));  // at the directory's first field, 0
  EXPECT_FALSE(Read(pe.bytes).image.FindExport("Forwarded").found);
}

// The export data's range ends before its last byte's successor: a function
// placed exactly there (the first byte after the data, where the names'
// texts follow in this layout) is the DLL's own, not a forward.
TEST(PeImageTest, AnExportAtTheEndOfTheExportDataIsNoForward) {
  PeLayout layout;
  layout.exports = {"Forwarded", "Own"};
  layout.forwards = {{"Forwarded", "ZqShared.F1"}};
  BuiltPe pe = BuildPe(layout);
  std::uint32_t start = 0, size = 0;
  std::memcpy(&start, pe.bytes.data() + kOptional + 96, 4);
  std::memcpy(&size, pe.bytes.data() + kOptional + 100, 4);
  const std::uint32_t functions = pe.at["exports"] + 40;
  pe.Put32(functions + 4, start + size);  // Own's, the second function
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_TRUE(read.image.FindExport("Own").found);
  EXPECT_EQ(read.image.FindExport("Own").forward, "");
  EXPECT_EQ(read.image.FindOrdinal(2).forward, "");
  // Inside, at the forward's text that ends the data ("ZqShared.F1" and its
  // NUL), it is a forward.
  pe.Put32(functions + 4, start + size - 12);
  EXPECT_EQ(Read(pe.bytes).image.FindExport("Own").forward, "ZqShared.F1");
}

// The first section `extra` bytes longer in memory than in the file: zeros,
// as the loader maps them. The image's size follows.
void ZeroFilled(BuiltPe& pe, std::uint32_t extra) {
  std::uint32_t span = 0;
  std::memcpy(&span, &pe.bytes[kSection + 8], 4);
  pe.Put32(kSection + 8, span + extra);
  pe.Put32(kOptional + 56, 0x1000 + ((span + extra + 0xFFF) & ~0xFFFu));
}

struct MappedCase {
  std::string name;
  std::function<BuiltPe()> build;
  std::vector<std::string> imports;
  std::vector<std::string> exports;  // found by name
};
ZQ_PRINT_CASE_NAME(MappedCase)

class PeImageMappedTest : public ::testing::TestWithParam<MappedCase> {};

// Images the loader maps: what lies past a section's raw data, up to its
// size in memory, reads as zeros, so a table or a name may end there.
TEST_P(PeImageMappedTest, ReadsTheImageAsTheLoaderMapsIt) {
  const Read read(GetParam().build().bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(Imports(read.image), GetParam().imports);
  for (const std::string& name : GetParam().exports) EXPECT_TRUE(read.image.Exports(name)) << name;
}

BuiltPe Built(const std::function<void(PeLayout&)>& change, const std::function<void(BuiltPe&)>& damage) {
  PeLayout layout = Package();
  change(layout);
  BuiltPe pe = BuildPe(layout);
  damage(pe);
  return pe;
}

const std::vector<std::string> kPackageImports = {"ZqShared.dll: ZqSharedValue #5", "KERNEL32.dll: CreateFileA"};

INSTANTIATE_TEST_SUITE_P(
    Images, PeImageMappedTest,
    ::testing::Values(
        MappedCase{"AsBuilt", [] { return BuildPe(Package()); }, kPackageImports, {"DllRegisterServer"}},
        MappedCase{"ASecondSectionWhereTheLoaderPutsIt",
                   [] {
                     return Built([](PeLayout&) {}, [](BuiltPe& pe) {
                       pe.Put16(0x80 + 6, 2);
                       pe.Put32(kSection + 40 + 8, 0x1000);
                       pe.Put32(kSection + 40 + 12, 0x2000);
                       pe.Put32(kOptional + 56, 0x3000);
                     });
                   },
                   kPackageImports, {"DllRegisterServer"}},
        // The descriptors moved to the file's end, less their closing one,
        // which the zeros after the raw data give.
        MappedCase{"ImportTableClosedInTheZeros",
                   [] {
                     return Built([](PeLayout&) {}, [](BuiltPe& pe) {
                       const std::uint32_t moved = static_cast<std::uint32_t>(pe.bytes.size());
                       pe.bytes += pe.bytes.substr(pe.at["imports"], 2 * 20);
                       pe.Put32(kSection + 16, static_cast<std::uint32_t>(pe.bytes.size()) - 0x200);
                       pe.Put32(kSection + 8, static_cast<std::uint32_t>(pe.bytes.size()) - 0x200);
                       pe.Put32(kOptional + 96 + 8, pe.Rva(moved));
                       ZeroFilled(pe, 0x100);
                     });
                   },
                   kPackageImports, {"DllRegisterServer"}},
        MappedCase{"ImportDirectoryWhereTheFileHoldsNothing",
                   [] {
                     return Built([](PeLayout&) {}, [](BuiltPe& pe) {
                       ZeroFilled(pe, 0x100);
                       pe.Put32(kOptional + 96 + 8, pe.Rva(static_cast<std::uint32_t>(pe.bytes.size())) + 0x10);
                     });
                   },
                   {}, {"DllRegisterServer"}},
        MappedCase{"DescriptorsRunIntoTheZeros",
                   [] {
                     return Built([](PeLayout&) {}, [](BuiltPe& pe) {
                       pe.Put32(kOptional + 96 + 8, pe.Rva(static_cast<std::uint32_t>(pe.bytes.size() - 12)));
                       ZeroFilled(pe, 0x100);
                     });
                   },
                   {}, {"DllRegisterServer"}},
        MappedCase{"DllNameEndsInTheZeros",
                   [] {
                     return Built(
                         [](PeLayout& s) {
                           s.last_text = "KERNEL32.dll";
                           s.last_text_without_nul = true;
                         },
                         [](BuiltPe& pe) { ZeroFilled(pe, 1); });
                   },
                   kPackageImports, {"DllRegisterServer"}},
        MappedCase{"FunctionNameEndsInTheZeros",
                   [] {
                     return Built(
                         [](PeLayout& s) {
                           s.last_text = "CreateFileA";
                           s.last_text_without_nul = true;
                         },
                         [](BuiltPe& pe) { ZeroFilled(pe, 0x10); });
                   },
                   kPackageImports, {"DllRegisterServer"}},
        MappedCase{"ExportNameEndsInTheZeros",
                   [] {
                     return Built(
                         [](PeLayout& s) {
                           s.last_text = "DllUnregisterServer";
                           s.last_text_without_nul = true;
                         },
                         [](BuiltPe& pe) { ZeroFilled(pe, 0x10); });
                   },
                   kPackageImports, {"DllRegisterServer", "DllUnregisterServer"}},
        MappedCase{"ThunksEndInTheZeros",
                   [] {
                     return Built([](PeLayout&) {}, [](BuiltPe& pe) {
                       const auto last = static_cast<std::uint32_t>(pe.bytes.size() - 4);
                       pe.Put32(last, 0x80000001u);
                       pe.Put32(pe.at["imports"], pe.Rva(last));
                       ZeroFilled(pe, 0x10);
                     });
                   },
                   {"ZqShared.dll: #1", "KERNEL32.dll: CreateFileA"}, {"DllRegisterServer"}}),
    CaseName());

class PeImageDamageTest : public ::testing::TestWithParam<testing_support::DamagedImage> {};

// Whatever the image says, nothing outside its bytes is read, and an image
// that points outside them is damaged; one that is no 32-bit x86 PE image
// is what the loader refuses with 193.
TEST_P(PeImageDamageTest, IsToldWithoutAReadOutsideTheFile) {
  const Read read(GetParam().bytes);
  EXPECT_EQ(read.image.verdict(), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(Images, PeImageDamageTest, ::testing::ValuesIn(testing_support::DamagedImages()), CaseName());

// A manifest's resource tree that points outside the file is no manifest;
// the image is read all the same.
TEST(PeImageTest, AResourceTreeOutsideTheFileIsNoManifest) {
  PeLayout layout = Package();
  layout.manifest = true;
  BuiltPe pe = BuildPe(layout);
  pe.Put32(0x80 + 24 + 96 + 16, 0x7FFFFF00u);
  const Read read(pe.bytes);
  EXPECT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_FALSE(read.image.HasManifest());
}

}  // namespace
}  // namespace zq
