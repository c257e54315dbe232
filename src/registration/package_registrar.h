// The five COM packages of the integration, in "Quarv Vantrel\ZqPackages\"
// under the Visual Studio installation root, and the renewal of their
// registration: unregister all five backwards, then register all five.
#ifndef ZQRENEW_REGISTRATION_PACKAGE_REGISTRAR_H_
#define ZQRENEW_REGISTRATION_PACKAGE_REGISTRAR_H_

#include <atomic>
#include <string_view>

#include "common/logical.h"
#include "common/text_field.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "system/system.h"

namespace zq {

// Package file names, each a 20-character field padded with blanks.
inline constexpr std::string_view PackageTable[] = {
    "ZqBaldor.dll        ", "ZqCorvel.dll        ", "ZqDunmire.dll       ",
    "ZqElvast.dll        ", "ZqFennick.dll       ",
};
inline constexpr int kPackageCount = 5;

inline constexpr std::string_view kPackageFolder = "Quarv Vantrel\\ZqPackages\\";

class PackageRegistrar {
 public:
  PackageRegistrar(System& system, ConsoleOutput& output, ErrorReporter& errors, const PathField& install_root)
      : system_(system), output_(output), errors_(errors), install_root_(install_root) {}

  // The unregister pass (rows 5 to 1), then the register pass (rows 1 to 5).
  // False as soon as a package fails; a file that does not load is reported
  // and skipped.
  Logical RunPackagePasses();

  // One package: load, find both entry points, call the one `register_flag`
  // asks for, write one line, unload. True on success and when the file did
  // not load; false otherwise.
  Logical RegisterPackage(std::string_view name, Logical register_flag);

  // How many package files did not load in the last register pass.
  int packages_not_loaded() const { return packages_not_loaded_; }

  // The package being loaded, called or unloaded now, or an empty text.
  // Read from another thread: the watchdog's.
  std::string_view package_in_progress() const {
    const int row = row_in_progress_.load();
    return row < 0 ? std::string_view() : TrimBlanks(PackageTable[row]);
  }

 private:
  System& system_;
  ConsoleOutput& output_;
  ErrorReporter& errors_;
  const PathField& install_root_;
  PathField PackagePath;
  int packages_not_loaded_ = 0;
  std::atomic<int> row_in_progress_{-1};
};

}  // namespace zq

#endif  // ZQRENEW_REGISTRATION_PACKAGE_REGISTRAR_H_
