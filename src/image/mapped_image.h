// A file mapped as data by the system (LoadLibraryExA with
// LOAD_LIBRARY_AS_DATAFILE: none of its code runs) and read through the
// system's image helper: its machine, its exports, its imports and whether
// it carries a manifest.
#ifndef ZQRENEW_IMAGE_MAPPED_IMAGE_H_
#define ZQRENEW_IMAGE_MAPPED_IMAGE_H_

#include <cstdint>
#include <string_view>

#include "image/pe_format.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {

// One function a DLL imports from another: by name, or by ordinal.
struct ImportedFunction {
  std::string_view name;  // empty: by ordinal
  std::uint16_t ordinal = 0;
};

class MappedImage {
 public:
  // Maps `path` (which ends with a NUL). `code()` tells how it went.
  MappedImage(System& system, const char* path);

  // 0, or the code the loader would fail with: the mapping's own, or 193
  // for a file that is not a 32-bit x86 DLL.
  std::uint32_t code() const { return code_; }

  bool Exports(std::string_view name) const;
  bool ExportsOrdinal(std::uint16_t ordinal) const;

  // The DLLs imported at load time (delay-loaded ones are not), in the
  // image's order, and the functions imported from each.
  int ImportedDllCount() const;
  std::string_view ImportedDll(int dll) const;
  int ImportedFunctionCount(int dll) const;
  ImportedFunction ImportedFunctionAt(int dll, int function) const;

  // The manifest the loader reads for a DLL (resource type 24, id 2): the
  // side-by-side assemblies it names may hold DLLs the image needs.
  bool HasManifest() const;

 private:
  const unsigned char* At(std::uint32_t rva) const;
  // The import descriptor of `dll`'s 5 fields, and the thunk array's RVA.
  const unsigned char* Descriptor(int dll) const;
  std::uint32_t Thunks(int dll) const;

  System& system_;
  Module mapping_;
  std::uint32_t code_ = 0;
  void* base_ = nullptr;
  void* nt_ = nullptr;
  // A DLL the process has loaded already comes back as its image, not as
  // data: then an RVA is an offset from the base.
  bool as_image_ = false;
  // The directories, as the image helper found them when it was mapped.
  bool has_exports_ = false;
  pe::ExportDirectory exports_{};
  const unsigned char* imports_ = nullptr;
  std::uint32_t imports_size_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_IMAGE_MAPPED_IMAGE_H_
