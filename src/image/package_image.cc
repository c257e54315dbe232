#include "image/package_image.h"

#include <cstring>

#include "image/pe_format.h"
#include "system/owners.h"

namespace zq {
namespace {

// The names the image exports, through the system's image helper.
class ExportedNames {
 public:
  ExportedNames(System& system, void* base, void* nt) : system_(system), base_(base), nt_(nt) {
    std::uint32_t size = 0;
    directory_ = static_cast<const pe::ExportDirectory*>(
        system.ImageDirectoryEntryToData(base, false, pe::kExportDirectory, &size));
    if (directory_ != nullptr && size < sizeof(pe::ExportDirectory)) directory_ = nullptr;
  }

  bool Has(std::string_view wanted) const {
    if (directory_ == nullptr) return false;
    pe::ExportDirectory directory;
    std::memcpy(&directory, directory_, sizeof directory);
    const auto* names = static_cast<const unsigned char*>(system_.ImageRvaToVa(nt_, base_, directory.AddressOfNames));
    if (names == nullptr) return false;
    for (std::uint32_t i = 0; i < directory.NumberOfNames; ++i) {
      std::uint32_t rva = 0;
      std::memcpy(&rva, names + 4 * i, sizeof rva);
      const auto* name = static_cast<const char*>(system_.ImageRvaToVa(nt_, base_, rva));
      if (name != nullptr && std::string_view(name) == wanted) return true;
    }
    return false;
  }

 private:
  System& system_;
  void* base_;
  void* nt_;
  const pe::ExportDirectory* directory_ = nullptr;
};

}  // namespace

PackageImage ReadPackageImage(System& system, const char* path) {
  PackageImage image;
  const Module mapped(system, system.LoadLibraryExA(path, nullptr, win::LOAD_LIBRARY_AS_DATAFILE));
  if (!mapped) {
    image.load_code = system.GetLastError();
    return image;
  }
  // The mapping's base: the handle without the low bits that mark it as data.
  void* base = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(mapped.get()) & ~std::uintptr_t{3});
  void* nt = system.ImageNtHeader(base);
  pe::NtHeadersStart headers{};
  if (nt != nullptr) std::memcpy(&headers, nt, sizeof headers);
  if (nt == nullptr || headers.File.Machine != pe::kMachineI386 ||
      (headers.File.Characteristics & pe::kDllCharacteristic) == 0) {
    image.load_code = win::ERROR_BAD_EXE_FORMAT;
    return image;
  }
  const ExportedNames exports(system, base, nt);
  image.exports_register = exports.Has("DllRegisterServer");
  image.exports_unregister = exports.Has("DllUnregisterServer");
  return image;
}

}  // namespace zq
