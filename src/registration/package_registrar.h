// The five COM packages of the integration, in "Quarv Vantrel\ZqPackages\"
// under the Visual Studio installation root, and the renewal of their
// registration: unregister all five backwards, then register all five.
#ifndef ZQRENEW_REGISTRATION_PACKAGE_REGISTRAR_H_
#define ZQRENEW_REGISTRATION_PACKAGE_REGISTRAR_H_

#include <string_view>

#include "common/logical.h"
#include "common/text_field.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "image/image_file.h"
#include "limit/package_in_progress.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/loader.h"
#include "system/registry.h"
#include "system/system_parts.h"
#include "worker/package_steps.h"

namespace zq {

// Package file names, each a 20-character field padded with blanks.
inline constexpr std::string_view PackageTable[] = {
    "ZqBaldor.dll        ", "ZqCorvel.dll        ", "ZqDunmire.dll       ",
    "ZqElvast.dll        ", "ZqFennick.dll       ",
};
inline constexpr int kPackageCount = 5;

// The same names without their blanks.
inline constexpr std::string_view kPackageNames[] = {
    TrimBlanks(PackageTable[0]), TrimBlanks(PackageTable[1]), TrimBlanks(PackageTable[2]),
    TrimBlanks(PackageTable[3]), TrimBlanks(PackageTable[4]),
};

inline constexpr std::string_view kPackageFolder = "Quarv Vantrel\\ZqPackages\\";

class PackageRegistrar {
 public:
  // `in_progress` is told each package while its code runs. The packages
  // are loaded and called through `steps` (the worker's, in the tool); a
  // load that fails has the package's image and its imports read
  // (image/dependencies.h).
  PackageRegistrar(SystemParts<Registry, Loader, Files, Environment> system, ConsoleOutput& output,
                   ErrorReporter& errors, const PathField& install_root, PackageInProgress& in_progress,
                   PackageSteps& steps)
      : system_(system),
        steps_(steps),
        output_(output),
        errors_(errors),
        install_root_(install_root),
        in_progress_(in_progress),
        images_(system) {}

  // The unregister pass (rows 5 to 1), then the register pass (rows 1 to 5).
  // False as soon as a package fails; a file that does not load is reported
  // and skipped.
  Logical RunPackagePasses();
  // One pass alone: the unregister pass, false as soon as a package fails
  // (/unregister); the register pass, which with `each_package` tries every
  // package whatever became of the one before, and is false when any
  // failed (/repair).
  Logical RunUnregisterPass();
  Logical RunRegisterPass(bool each_package);

  // One package: load, find both entry points, call the one `register_flag`
  // asks for, write one line, unload. True on success and when the file did
  // not load; false otherwise.
  Logical RegisterPackage(std::string_view name, Logical register_flag);

  // How many package files did not load in the last pass.
  int packages_not_loaded() const { return packages_not_loaded_; }

 private:
  // After a load that failed with `code`: when a DLL, a function or an
  // ordinal that the package at `path` needs is missing, or an image is
  // damaged, one more line names it.
  void NameTheMissingPiece(std::string_view path, std::uint32_t code);
  // A step that neither did its work nor failed with a code: the package's
  // code crashed, ended its process or broke its answer, or the process
  // could not be started. Its line; false, as for any package that failed.
  Logical Broken(std::string_view name, bool registering, const StepResult& step);

  SystemParts<Registry, Loader, Files, Environment> system_;
  PackageSteps& steps_;
  ConsoleOutput& output_;
  ErrorReporter& errors_;
  const PathField& install_root_;
  PackageInProgress& in_progress_;
  ImageFiles images_;  // the files read to name a missing piece, each once a run
  PathField PackagePath;
  int packages_not_loaded_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_REGISTRATION_PACKAGE_REGISTRAR_H_
