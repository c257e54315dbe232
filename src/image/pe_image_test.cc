#include "image/pe_image.h"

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
    names.push_back(f.name.empty() ? "#" + std::to_string(f.ordinal) : std::string(f.name));
  }
  return names;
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
// the file, is read slot by slot. Here the first slot is the file's last
// four bytes and the second lies in the file's zero-filled DOS header.
TEST(PeImageTest, AThunkTableRunningIntoTheNextSectionIsReadByItsAddresses) {
  BuiltPe pe = BuildPe(Package());
  const std::uint32_t end = static_cast<std::uint32_t>(pe.bytes.size());
  pe.bytes.append(4, '\0');
  pe.Put32(end, 0x80000007u);  // by ordinal, 7
  const std::uint32_t sections = 0x80 + 24 + 0xE0;
  auto section = [&pe, sections](std::uint16_t index, std::uint32_t rva, std::uint32_t offset) {
    const std::uint32_t header = sections + 40 * index;
    pe.Put32(header + 8, 4);  // its size in memory
    pe.Put32(header + 12, rva);
    pe.Put32(header + 16, 4);  // and in the file
    pe.Put32(header + 20, offset);
  };
  section(1, 0x7000, end);
  section(2, 0x7004, 0x40);
  pe.Put16(0x80 + 6, 3);
  pe.Put32(0x80 + 24 + 56, 0x8000);    // SizeOfImage: the image holds both sections
  pe.Put32(pe.at["imports"], 0x7000);  // ZqShared.dll's original thunks
  const Read read(pe.bytes);
  ASSERT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(Functions(read.image, 0), (std::vector<std::string>{"#7"}));
}

// The loader loads an EXE as a DLL (a renewal then misses its entry
// points): its image is read as any other.
TEST(PeImageTest, AnExeIsReadable) {
  PeLayout layout = Package();
  layout.dll = false;
  const Read read(BuildPe(layout).bytes);
  EXPECT_EQ(read.image.verdict(), ImageVerdict::kReadable);
  EXPECT_EQ(read.image.ImportedDllCount(), 2u);
}

// A forwarded export (its address points into the export directory, at the
// forwarder's text) is present all the same.
TEST(PeImageTest, AForwardedExportCountsAsPresent) {
  PeLayout layout;
  layout.exports = {"Forwarded"};
  BuiltPe pe = BuildPe(layout);
  const std::uint32_t directory = pe.at["exports"];
  pe.Put32(directory + 40, pe.Rva(directory));
  const Read read(pe.bytes);
  EXPECT_TRUE(read.image.Exports("Forwarded"));
  EXPECT_TRUE(read.image.ExportsOrdinal(1));
}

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
