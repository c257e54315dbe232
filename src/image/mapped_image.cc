/*
 * Has the system map a DLL as data, keeps the outcome as a code, and answers questions about its
 * exports, imports and manifest. The constructor does the one-time work: it finds the headers,
 * refuses what is not a 32-bit x86 DLL, copies the export directory and notes where the import
 * descriptors start. The queries walk those tables on demand and turn RVAs into pointers through
 * At, which gives null once a code is set. The names they return point into the mapping and last
 * no longer than it does.
 */
#include "image/mapped_image.h"

#include <cstring>

#include "image/pe_format.h"

namespace zq {
namespace {

constexpr std::uint16_t kImportDirectory = 1;  // IMAGE_DIRECTORY_ENTRY_IMPORT
constexpr std::size_t kDescriptorSize = 20;    // IMAGE_IMPORT_DESCRIPTOR
constexpr std::uint32_t kByOrdinal = 0x80000000u;  // IMAGE_ORDINAL_FLAG32
constexpr std::uintptr_t kManifestType = 24;   // RT_MANIFEST
constexpr std::uintptr_t kDllManifest = 2;     // ISOLATIONAWARE_MANIFEST_RESOURCE_ID

std::uint32_t Read32(const unsigned char* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

MappedImage::MappedImage(System& system, const char* path)
    : system_(system), mapping_(system, system.LoadLibraryExA(path, nullptr, win::LOAD_LIBRARY_AS_DATAFILE)) {
  if (!mapping_) {
    code_ = system.GetLastError();
    return;
  }
  // The mapping's base: the handle without the low bits that mark it as
  // data. Without them it is the image of a DLL the process has loaded.
  const auto handle = reinterpret_cast<std::uintptr_t>(mapping_.get());
  // A handle of 0x10000001 gives the base 0x10000000, and its low bits, being 1, leave as_image_
  // false.
  base_ = reinterpret_cast<void*>(handle & ~std::uintptr_t{3});
  as_image_ = (handle & 3) == 0;
  nt_ = system.ImageNtHeader(base_);
  pe::NtHeadersStart headers{};
  if (nt_ != nullptr) std::memcpy(&headers, nt_, sizeof headers);
  // Returning here leaves has_exports_ false and imports_ null, so the queries answer as for an
  // image with no tables.
  if (nt_ == nullptr || headers.File.Machine != pe::kMachineI386 ||
      (headers.File.Characteristics & pe::kDllCharacteristic) == 0) {
    code_ = win::ERROR_BAD_EXE_FORMAT;
    return;
  }
  std::uint32_t size = 0;
  const void* exports = system.ImageDirectoryEntryToData(base_, as_image_, pe::kExportDirectory, &size);
  if (exports != nullptr && size >= sizeof exports_) {
    std::memcpy(&exports_, exports, sizeof exports_);
    has_exports_ = true;
  }
  imports_ = static_cast<const unsigned char*>(
      system.ImageDirectoryEntryToData(base_, as_image_, kImportDirectory, &imports_size_));
}

// RVA 0 stands for an absent table, so callers may pass a field on without testing it first.
const unsigned char* MappedImage::At(std::uint32_t rva) const {
  if (code_ != 0 || rva == 0) return nullptr;
  if (as_image_) return static_cast<const unsigned char*>(base_) + rva;
  // A data mapping keeps the file's own layout, so the address has to be translated section by
  // section.
  return static_cast<const unsigned char*>(system_.ImageRvaToVa(nt_, base_, rva));
}

bool MappedImage::Exports(std::string_view wanted) const {
  if (!has_exports_) return false;
  const unsigned char* names = At(exports_.AddressOfNames);
  if (names == nullptr) return false;
  for (std::uint32_t i = 0; i < exports_.NumberOfNames; ++i) {
    const auto* name = reinterpret_cast<const char*>(At(Read32(names + 4 * i)));
    if (name != nullptr && std::string_view(name) == wanted) return true;
  }
  return false;
}

bool MappedImage::ExportsOrdinal(std::uint16_t ordinal) const {
  // The test against Base comes first so that the subtraction cannot wrap. With Base 10 and 4
  // functions, 10 to 13 pass and 14 fails, since 14 - 10 is 4.
  if (!has_exports_ || ordinal < exports_.Base || ordinal - exports_.Base >= exports_.NumberOfFunctions) return false;
  const unsigned char* functions = At(exports_.AddressOfFunctions);
  return functions != nullptr && Read32(functions + 4 * (ordinal - exports_.Base)) != 0;
}

const unsigned char* MappedImage::Descriptor(int dll) const {
  if (imports_ == nullptr) return nullptr;
  const auto offset = static_cast<std::size_t>(dll) * kDescriptorSize;
  // In a directory of 60 bytes, index 2 ends at 60 and fits; index 3 would end at 80 and gives
  // null.
  if (offset + kDescriptorSize > imports_size_) return nullptr;
  const unsigned char* descriptor = imports_ + offset;
  return Read32(descriptor + 12) != 0 ? descriptor : nullptr;  // the table ends with an empty one
}

int MappedImage::ImportedDllCount() const {
  int count = 0;
  while (Descriptor(count) != nullptr) ++count;
  return count;
}

std::string_view MappedImage::ImportedDll(int dll) const {
  const unsigned char* descriptor = Descriptor(dll);
  const auto* name = descriptor != nullptr ? reinterpret_cast<const char*>(At(Read32(descriptor + 12))) : nullptr;
  return name != nullptr ? std::string_view(name) : std::string_view();
}

std::uint32_t MappedImage::Thunks(int dll) const {
  const unsigned char* descriptor = Descriptor(dll);
  if (descriptor == nullptr) return 0;
  // The names' table; old linkers left only the bound one.
  const std::uint32_t original = Read32(descriptor);
  return original != 0 ? original : Read32(descriptor + 16);
}

int MappedImage::ImportedFunctionCount(int dll) const {
  // An index past the last DLL makes Thunks return 0, which At turns into null, so the count is 0.
  const unsigned char* thunks = At(Thunks(dll));
  if (thunks == nullptr) return 0;
  int count = 0;
  while (Read32(thunks + 4 * count) != 0) ++count;
  return count;
}

ImportedFunction MappedImage::ImportedFunctionAt(int dll, int function) const {
  const unsigned char* thunks = At(Thunks(dll));
  if (thunks == nullptr) return ImportedFunction{};
  const std::uint32_t thunk = Read32(thunks + 4 * function);
  // The low 16 bits are the ordinal: 0x80000005 is ordinal 5.
  if ((thunk & kByOrdinal) != 0) return ImportedFunction{std::string_view(), static_cast<std::uint16_t>(thunk)};
  const unsigned char* by_name = At(thunk);  // IMAGE_IMPORT_BY_NAME: its hint, then its name
  return ImportedFunction{by_name != nullptr ? std::string_view(reinterpret_cast<const char*>(by_name + 2))
                                             : std::string_view(),
                          0};
}

bool MappedImage::HasManifest() const {
  // Takes the handle as the loader returned it, not base_: its low bits tell the system that the
  // module is mapped as data.
  return code_ == 0 && system_.FindResourceA(mapping_.get(), kDllManifest, kManifestType) != nullptr;
}

}  // namespace zq
