#include "check/package_checks.h"

#include <cstdint>

#include "common/text_field.h"
#include "console/console_line.h"
#include "image/dependencies.h"
#include "image/image_file.h"
#include "registration/package_registrar.h"
#include "system/owners.h"

namespace zq {
namespace {

// The packages' class registrations go under HKLM\SOFTWARE\Classes.
constexpr char kClassesKey[] = "SOFTWARE\\Classes";
constexpr std::uint32_t kModuleNotFound = 126;  // what the load of a missing file gives

using PathText = JoinedText<PathField::kWidth + 64>;

// A package file that is there, mapped as data: what the loader would make
// of it and of what it needs at load time, and both entry points as
// GetProcAddress finds them, which a renewal looks for in every package and
// calls (one missing, or whose code cannot run, ends its passes).
void CheckThePackageImage(PackageParts system, ConsoleOutput& output, ErrorReporter& errors, Findings& findings,
                          ImageFiles& files, int row, std::string_view shown) {
  MissingPieceLine missing;
  const std::uint32_t load = FindMissingPiece(system, files, shown, missing);
  if (load != 0) {
    errors.ReportError(PathText({"loading ", shown}).view(), static_cast<std::int32_t>(load));
    if (!missing.view().empty()) WriteMessage(output, missing.view());
    findings.Skipped(row);
    return;
  }
  const ImageFiles::Entry* package = files.Open(shown);
  if (package == nullptr) return;  // no room to read it: nothing more is known
  // An image the loader loads but does not set up as a DLL: its entry
  // points cannot run.
  const PeImage& image = package->file.image();
  if (!image.dll() || image.il_only()) {
    WriteMessage(output, PathText({kPackageNames[row], image.dll() ? " holds .NET code only, which the loader hands to "
                                                                     "the runtime"
                                                                   : " is not a DLL: its load binds no imports and "
                                                                     "runs no code"})
                             .view());
    findings.Ending(ExitStatus(Outcome::kPackageFailed));
    return;
  }
  for (std::string_view entry : {"DllRegisterServer", "DllUnregisterServer"}) {
    MissingPieceLine line;
    bool callable = true;
    const std::uint32_t code = FindEntryPoint(system, files, shown, entry, line, &callable);
    if (code == 0 && callable) continue;
    if (code != 0) {
      errors.ReportError(PathText({"finding ", entry, " in ", kPackageNames[row]}).view(),
                         static_cast<std::int32_t>(code));
    }
    if (!line.view().empty()) WriteMessage(output, line.view());
    findings.Ending(ExitStatus(Outcome::kPackageFailed));
    return;
  }
}

}  // namespace

// The right the packages' self-registration needs: to create keys and set
// values under HKLM\SOFTWARE\Classes. The key is opened and closed unused.
void CheckTheClassesKey(Registry& system, ErrorReporter& errors, Findings& findings) {
  Handle opened = nullptr;
  const std::int32_t status = system.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kClassesKey, 0,
                                                   win::KEY_CREATE_SUB_KEY | win::KEY_SET_VALUE, &opened);
  RegKey key(system);
  key.adopt_if(status == 0, opened);
  if (status == 0) return;
  errors.ReportError("opening HKLM\\SOFTWARE\\Classes to register the packages", status);
  findings.Ending(ExitStatus(Outcome::kPackageFailed));
}

// Each package file as the unregister pass meets them: one that a renewal
// could not load is reported with the line and the code its load would
// give, and would be skipped.
void CheckThePackages(PackageParts system, ConsoleOutput& output, ErrorReporter& errors, Findings& findings,
                      std::string_view root) {
  ImageFiles files(system);  // each DLL that packages share is mapped once
  for (int row = kPackageCount - 1; row >= 0; --row) {
    const PathText path({root, kPackageFolder, kPackageNames[row], kNul});
    const std::string_view shown(path.view().data(), path.view().size() - 1);
    const std::uint32_t attributes = system.get<Files>().GetFileAttributesA(path.view().data());
    std::uint32_t code = 0;
    if (shown.size() + 1 > PathField::kWidth) {
      code = win::ERROR_FILENAME_EXCED_RANGE;
    } else if (attributes == win::INVALID_FILE_ATTRIBUTES) {
      code = kModuleNotFound;
    } else if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      code = win::ERROR_ACCESS_DENIED;
    }
    if (code == 0) {
      CheckThePackageImage(system, output, errors, findings, files, row, shown);
      continue;
    }
    errors.ReportError(PathText({"loading ", shown}).view(), static_cast<std::int32_t>(code));
    findings.Skipped(row);
  }
}

}  // namespace zq
