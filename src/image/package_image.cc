/*
 * Maps the file through MappedImage and looks for the two registration exports only if that
 * succeeded; otherwise both flags stay false.
 */
#include "image/package_image.h"

#include "image/mapped_image.h"

namespace zq {

PackageImage ReadPackageImage(System& system, const char* path) {
  const MappedImage image(system, path);
  PackageImage package;
  package.load_code = image.code();
  if (package.load_code != 0) return package;
  package.exports_register = image.Exports("DllRegisterServer");
  package.exports_unregister = image.Exports("DllUnregisterServer");
  return package;
}

}  // namespace zq
