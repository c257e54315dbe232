// A package file read as an image, mapped as data by the system (its code,
// its DllMain included, never runs): whether the loader would take it as a
// 32-bit x86 DLL, and whether it exports the self-registration entry
// points.
#ifndef ZQRENEW_IMAGE_PACKAGE_IMAGE_H_
#define ZQRENEW_IMAGE_PACKAGE_IMAGE_H_

#include <cstdint>
#include <string_view>

#include "system/system.h"

namespace zq {

struct PackageImage {
  // 0, or the code a renewal's load would fail with: 193 for a file that is
  // not a 32-bit x86 DLL, else the mapping's own.
  std::uint32_t load_code = 0;
  bool exports_register = false;    // DllRegisterServer
  bool exports_unregister = false;  // DllUnregisterServer
};

// Reads the file at `path` (which ends with a NUL).
PackageImage ReadPackageImage(System& system, const char* path);

}  // namespace zq

#endif  // ZQRENEW_IMAGE_PACKAGE_IMAGE_H_
