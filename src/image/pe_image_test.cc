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
// of a section of 4 KiB, and the second lies in a sector of zeros at the
// file's end, where the next section's raw data begin.
TEST(PeImageTest, AThunkTableRunningIntoTheNextSectionIsReadByItsAddresses) {
  BuiltPe pe = BuildPe(Package());
  pe.bytes.resize((pe.bytes.size() + 0x1FF) & ~std::size_t{0x1FF}, '\0');
  const std::uint32_t end = static_cast<std::uint32_t>(pe.bytes.size());
  pe.bytes.append(0x1000 + 0x200, '\0');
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
  section(2, first + 0x1000, 4, end + 0x1000);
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
        // The name moved to end the raw data, which end on the file
        // alignment as a linker ends them; the file's bytes past them (a
        // signature's, say) are mapped nowhere: the zeros end the name.
        MappedCase{"DllNameEndsInTheZerosNotInTheFilesNextBytes",
                   [] {
                     return Built(
                         [](PeLayout& s) {
                           s.last_text = "KERNEL32.dll";
                           s.last_text_without_nul = true;
                         },
                         [](BuiltPe& pe) {
                           const auto size = static_cast<std::uint32_t>(pe.bytes.size());
                           const std::uint32_t pad = ((size + 0x1FF) & ~0x1FFu) - size;
                           pe.bytes.insert(pe.at["text:KERNEL32.dll"], pad, '\0');
                           pe.Put32(pe.at["imports"] + 20 + 12, pe.Rva(pe.at["text:KERNEL32.dll"] + pad));
                           pe.Put32(kSection + 8, size + pad - 0x200);
                           pe.Put32(kSection + 16, size + pad - 0x200);
                           ZeroFilled(pe, 1);
                           pe.bytes += std::string("X.dll\0", 6);
                         });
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
        // Its size in memory cut after the first descriptor: the rest of the
        // page, the raw data's, is mapped all the same.
        MappedCase{"TablesPastTheSizeInMemoryWithinItsPage",
                   [] {
                     return Built([](PeLayout&) {},
                                  [](BuiltPe& pe) { pe.Put32(kSection + 8, pe.at["imports"] - 0x200 + 20); });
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

// The loader maps a section in whole units of its alignment: the zeros
// past its size in memory close a table or a name too. An import directory
// of 16 bytes in a section of 16 bytes and no raw data: no imports.
TEST(PeImageTest, ASectionIsMappedToItsAlignedEnd) {
  BuiltPe pe = BuildPe(Package());
  pe.Put16(0x80 + 6, 2);
  std::uint32_t size = 0;
  std::memcpy(&size, &pe.bytes[kOptional + 56], 4);
  pe.Put32(kSection + 40 + 8, 16);
  pe.Put32(kSection + 40 + 12, size);
  pe.Put32(kOptional + 56, size + 0x1000);
  pe.Put32(kOptional + 96 + 8, size);
  pe.Put32(kOptional + 96 + 12, 16);
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(read.image.ImportedDllCount(), 0u);
}

// Where the file alignment is at least a sector, the loader reads a
// section's raw data from its pointer rounded down to 512: here 0x210 reads
// from 0x200, where the image's bytes lie.
TEST(PeImageTest, ARawPointerIsRoundedDownToASector) {
  BuiltPe pe = BuildPe(Package());
  pe.Put32(kSection + 20, 0x210);
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(Imports(read.image), kPackageImports);
}

// Exports are read as lookups read them: what no lookup reaches is no
// reason to refuse the image, and a lookup that would read outside the
// image finds nothing.
TEST(PeImageTest, OnlyWhatALookupReadsOfTheExportsIsJudged) {
  PeLayout layout;
  const std::string long_name(5000, 'Z');
  layout.exports = {"A", "B", "C", long_name};
  BuiltPe pe = BuildPe(layout);
  const std::uint32_t names = pe.at["export_names"];
  pe.Put32(names, 0x7FFFFFF0u);                    // A's name outside the image: the search for B never reads it
  pe.Put32(pe.at["exports"] + 20, 0x7FFFFFF0u);   // NumberOfFunctions past the table
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_TRUE(read.image.Exports("B"));
  EXPECT_TRUE(read.image.Exports("C"));
  EXPECT_TRUE(read.image.Exports(long_name));
  EXPECT_TRUE(read.image.ExportsOrdinal(2));
  EXPECT_FALSE(read.image.Exports("A"));  // the probe that reaches its name reads outside the image
  EXPECT_FALSE(read.image.ExportsOrdinal(4000));
}

// The search by halves is the loader's: a hint where the importer gives
// one, then from 0 to the last name with the middle rounded down.
TEST(PeImageTest, NamesOutOfOrderAreFoundWhereTheLoaderFindsThem) {
  PeLayout layout;
  layout.exports = {"DllUnregisterServer", "DllRegisterServer"};
  layout.exports_unsorted = true;
  const Read read(BuildPe(layout).bytes);
  EXPECT_FALSE(read.image.FindExport("DllRegisterServer").found);
  EXPECT_TRUE(read.image.FindExport("DllRegisterServer", 1).found);
  EXPECT_TRUE(read.image.FindExport("DllUnregisterServer").found);
  // A function whose address is 0 is none, by name as by ordinal.
  BuiltPe pe = BuildPe(Package());
  pe.Put32(pe.at["exports"] + 40, 0);
  EXPECT_FALSE(Read(pe.bytes).image.Exports("DllRegisterServer"));
  EXPECT_TRUE(Read(pe.bytes).image.Exports("DllUnregisterServer"));
}

struct CodeCase {
  std::string name;
  std::function<void(BuiltPe&)> change;
  CodeAt entry;
  CodeAt tls;
  bool relocations_apply;
};
ZQ_PRINT_CASE_NAME(CodeCase)

class PeImageCodeTest : public ::testing::TestWithParam<CodeCase> {};

// Where the code the loader runs lies, and whether it can apply the
// image's relocations.
TEST_P(PeImageCodeTest, TellsWhereTheLoadersCodeLiesAndWhetherItsRelocationsApply) {
  BuiltPe pe = BuildPe(Package());
  GetParam().change(pe);
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(read.image.EntryCode(), GetParam().entry);
  EXPECT_EQ(read.image.TlsCode(), GetParam().tls);
  EXPECT_EQ(read.image.RelocationsApply(), GetParam().relocations_apply);
}

// A table at the section's end: `size` bytes, its RVA in directory `entry`.
std::uint32_t Table(BuiltPe& pe, std::uint32_t entry, const std::vector<std::uint32_t>& words, std::uint32_t size) {
  const std::uint32_t at = static_cast<std::uint32_t>(pe.bytes.size());
  pe.bytes.append(4 * words.size(), '\0');
  for (std::size_t i = 0; i < words.size(); ++i) pe.Put32(at + 4 * static_cast<std::uint32_t>(i), words[i]);
  const std::uint32_t raw = static_cast<std::uint32_t>(pe.bytes.size()) - pe.section_offset;
  pe.Put32(kSection + 8, raw);
  pe.Put32(kSection + 16, raw);
  pe.Put32(kOptional + 96 + 8 * entry, pe.Rva(at));
  pe.Put32(kOptional + 96 + 8 * entry + 4, size);
  return pe.Rva(at);
}

// A TLS directory whose callbacks' array follows it, holding `callback`.
void WithTls(BuiltPe& pe, std::uint32_t callback) {
  const std::uint32_t rva = Table(pe, 9, {0, 0, 0, 0, 0, 0, 0, 0}, 24);
  pe.Put32(pe.bytes.size() - 32 + 12, 0x10000000 + rva + 24);
  pe.Put32(pe.bytes.size() - 32 + 24, callback);
}

// Two relocation entries in one word: `first`, then `second`.
std::uint32_t Entries(std::uint16_t first, std::uint16_t second) {
  return std::uint32_t{first} | std::uint32_t{second} << 16;
}

INSTANTIATE_TEST_SUITE_P(
    Images, PeImageCodeTest,
    ::testing::Values(
        CodeCase{"AsBuilt", [](BuiltPe&) {}, CodeAt::kCode, CodeAt::kCode, true},
        CodeCase{"EntryPointInItsCode", [](BuiltPe& pe) { pe.Put32(kOptional + 16, pe.Rva(pe.at["code"])); },
                 CodeAt::kCode, CodeAt::kCode, true},
        CodeCase{"EntryPointOutsideTheImage", [](BuiltPe& pe) { pe.Put32(kOptional + 16, 0x7FFFFFF0u); },
                 CodeAt::kOutsideTheImage, CodeAt::kCode, true},
        CodeCase{"EntryPointInTheHeaders", [](BuiltPe& pe) { pe.Put32(kOptional + 16, 0x10); }, CodeAt::kNotCode,
                 CodeAt::kCode, true},
        CodeCase{"EntryPointInASectionNotExecutable",
                 [](BuiltPe& pe) {
                   pe.Put32(kOptional + 16, pe.Rva(pe.at["code"]));
                   pe.Put32(kSection + 36, 0xC0000040u);
                 },
                 CodeAt::kNotCode, CodeAt::kCode, true},
        CodeCase{"TlsCallbackInItsCode", [](BuiltPe& pe) { WithTls(pe, 0x10000000 + pe.Rva(pe.at["code"])); },
                 CodeAt::kCode, CodeAt::kCode, true},
        CodeCase{"TlsCallbackOutsideTheImage", [](BuiltPe& pe) { WithTls(pe, 0x70000000); }, CodeAt::kCode,
                 CodeAt::kOutsideTheImage, true},
        CodeCase{"TlsCallbackInTheHeaders", [](BuiltPe& pe) { WithTls(pe, 0x10000010); }, CodeAt::kCode,
                 CodeAt::kNotCode, true},
        CodeCase{"TlsDirectoryOutsideTheImage", [](BuiltPe& pe) { pe.Put32(kOptional + 96 + 8 * 9, 0x7FFFFF00u); },
                 CodeAt::kCode, CodeAt::kOutsideTheImage, true},
        CodeCase{"TlsCallbacksArrayOutsideTheImage",
                 [](BuiltPe& pe) { Table(pe, 9, {0, 0, 0, 0x7FFFFF00u, 0, 0}, 24); },
                 CodeAt::kCode, CodeAt::kOutsideTheImage, true},
        // Relocations: each block's page in the image, its size at least its
        // header's and within the directory, each type one the loader knows.
        CodeCase{"RelocationsSound", [](BuiltPe& pe) { Table(pe, 5, {0x1000, 12, Entries(0x3004, 0)}, 12); },
                 CodeAt::kCode, CodeAt::kCode, true},
        CodeCase{"RelocationsWithAHighAdjustment",
                 [](BuiltPe& pe) { Table(pe, 5, {0x1000, 12, Entries(0x4004, 0x6000)}, 12); },
                 CodeAt::kCode, CodeAt::kCode, true},
        CodeCase{"RelocationsOfAPageOutsideTheImage",
                 [](BuiltPe& pe) { Table(pe, 5, {0x100000, 12, Entries(0x3004, 0)}, 12); }, CodeAt::kCode,
                 CodeAt::kCode, false},
        CodeCase{"RelocationsBlockOfSizeZero", [](BuiltPe& pe) { Table(pe, 5, {0x1000, 0, 0}, 12); }, CodeAt::kCode,
                 CodeAt::kCode, false},
        CodeCase{"RelocationsBlockSmallerThanItsHeader", [](BuiltPe& pe) { Table(pe, 5, {0x1000, 4, 0}, 12); },
                 CodeAt::kCode, CodeAt::kCode, false},
        CodeCase{"RelocationsBlockPastTheDirectory",
                 [](BuiltPe& pe) { Table(pe, 5, {0x1000, 16, Entries(0x3004, 0), 0}, 12); }, CodeAt::kCode,
                 CodeAt::kCode, false},
        CodeCase{"RelocationsOfAnUnknownType",
                 [](BuiltPe& pe) { Table(pe, 5, {0x1000, 12, Entries(0xB004, 0)}, 12); }, CodeAt::kCode,
                 CodeAt::kCode, false},
        CodeCase{"RelocationsDirectoryOutsideTheImage",
                 [](BuiltPe& pe) {
                   pe.Put32(kOptional + 96 + 8 * 5, 0x7FFFFF00u);
                   pe.Put32(kOptional + 96 + 8 * 5 + 4, 8);
                 },
                 CodeAt::kCode, CodeAt::kCode, false}),
    CaseName());

// What tells an image the loader does not set up as a DLL: no IMAGE_FILE_DLL,
// or a COM descriptor that says IL only.
TEST(PeImageTest, TellsAnImageThatIsNoDllOrOnlyIl) {
  EXPECT_TRUE(Read(BuildPe(Package()).bytes).image.dll());
  EXPECT_FALSE(Read(BuildPe(Package()).bytes).image.il_only());
  PeLayout exe = Package();
  exe.dll = false;
  EXPECT_FALSE(Read(BuildPe(exe).bytes).image.dll());
  for (const std::uint32_t flags : {1u, 0u}) {
    BuiltPe pe = BuildPe(Package());
    Table(pe, 14, {72, 0x00050002u, 0, 0, flags, 0}, 72);
    EXPECT_EQ(Read(pe.bytes).image.il_only(), flags == 1) << flags;
  }
}

}  // namespace
}  // namespace zq
