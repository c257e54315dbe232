#include "driver/preflight.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/logical.h"
#include "console/console_line.h"
#include "driver/devenv_setup.h"
#include "driver/install_root.h"
#include "driver/outcome.h"
#include "driver/renewal_lock.h"
#include "driver/setup_launch.h"
#include "image/dependencies.h"
#include "image/image_file.h"
#include "registration/package_registrar.h"
#include "system/owners.h"
#include "system/plain_file.h"
#include "system/file_kind.h"

namespace zq {
namespace {

// The packages' class registrations go under HKLM\SOFTWARE\Classes.
constexpr char kClassesKey[] = "SOFTWARE\\Classes";
constexpr std::string_view kVsvars = "Common7\\Tools\\vsvars32.bat";
constexpr std::uint32_t kModuleNotFound = 126;  // what the load of a missing file gives

using PathText = JoinedText<PathField::kWidth + 64>;

// What the checks found: how many problems, and what a renewal started now
// would end with. The checks run in the order a renewal meets what they
// look at, so the first problem that ends a renewal gives its status.
class Findings {
 public:
  void Ending(std::uint32_t status) {
    ++problems_;
    if (!ending_) ending_ = status;
  }
  // A package file that a renewal reports and skips: 63, unless a later
  // problem ends the renewal.
  void Skipped() {
    ++problems_;
    skipped_ = true;
  }
  // A problem whose effect on the renewal's status cannot be known ahead.
  void Other() { ++problems_; }

  int problems() const { return problems_; }
  std::uint32_t Status() const {
    if (ending_) return *ending_;
    return skipped_ ? ExitStatus(Outcome::kPackagesSkipped) : ExitStatus(Outcome::kComplete);
  }

 private:
  int problems_ = 0;
  std::optional<std::uint32_t> ending_;
  bool skipped_ = false;
};

void CheckTheMachine(const MachineRun& run, Findings& findings) {
  switch (LookAtTheMachine(run)) {
    case MachineState::kFree:
      return;
    case MachineState::kHeld:
      WriteMessage(run.output, "Another renewal is running on this machine");
      break;
    case MachineState::kRefused:  // reported
      break;
  }
  findings.Ending(ExitStatus(Outcome::kAnotherRenewal));
}

// The right the packages' self-registration needs: to create keys and set
// values under HKLM\SOFTWARE\Classes. The key is opened and closed unused.
void CheckTheClassesKey(const MachineRun& run, Findings& findings) {
  Handle opened = nullptr;
  const std::int32_t status = run.system.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kClassesKey, 0,
                                                        win::KEY_CREATE_SUB_KEY | win::KEY_SET_VALUE, &opened);
  RegKey key(run.system);
  key.adopt_if(status == 0, opened);
  if (status == 0) return;
  run.errors.ReportError("opening HKLM\\SOFTWARE\\Classes to register the packages", status);
  findings.Ending(ExitStatus(Outcome::kPackageFailed));
}

// A package file that is there, mapped as data: what the loader would make
// of it and of what it needs at load time, and both entry points, which a
// renewal looks for in every package (a missing one ends its passes).
void CheckThePackageImage(const MachineRun& run, Findings& findings, ImageFiles& files, int row, std::string_view shown) {
  MissingPieceLine missing;
  const std::uint32_t load = FindMissingPiece(run.system, files, shown, missing);
  if (load != 0) {
    run.errors.ReportError(PathText({"loading ", shown}).view(), static_cast<std::int32_t>(load));
    if (!missing.view().empty()) WriteMessage(run.output, missing.view());
    findings.Skipped();
    return;
  }
  const ImageFiles::Entry* package = files.Open(shown);
  if (package == nullptr) return;  // no room to read it: nothing more is known
  for (std::string_view entry : {"DllRegisterServer", "DllUnregisterServer"}) {
    if (package->file.image().Exports(entry)) continue;
    run.errors.ReportError(PathText({"finding ", entry, " in ", kPackageNames[row]}).view(),
                            static_cast<std::int32_t>(win::ERROR_PROC_NOT_FOUND));
    findings.Ending(ExitStatus(Outcome::kPackageFailed));
    return;
  }
}

// Each package file as the unregister pass meets them: one that a renewal
// could not load is reported with the line and the code its load would
// give, and would be skipped.
void CheckThePackages(const MachineRun& run, Findings& findings, std::string_view root) {
  System& system = run.system;
  ImageFiles files(system);  // each DLL that packages share is mapped once
  for (int row = kPackageCount - 1; row >= 0; --row) {
    const PathText path({root, kPackageFolder, kPackageNames[row], kNul});
    const std::string_view shown(path.view().data(), path.view().size() - 1);
    const std::uint32_t attributes = system.GetFileAttributesA(path.view().data());
    std::uint32_t code = 0;
    if (shown.size() + 1 > PathField::kWidth) {
      code = win::ERROR_FILENAME_EXCED_RANGE;
    } else if (attributes == win::INVALID_FILE_ATTRIBUTES) {
      code = kModuleNotFound;
    } else if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      code = win::ERROR_ACCESS_DENIED;
    }
    if (code == 0) {
      CheckThePackageImage(run, findings, files, row, shown);
      continue;
    }
    run.errors.ReportError(PathText({"loading ", shown}).view(), static_cast<std::int32_t>(code));
    findings.Skipped();
  }
}

// Whether the process may create a file in `folder` (with its NUL), learnt
// from the folder's security descriptor and the process's token, without
// creating anything. True where that cannot be learnt.
bool MayCreateIn(System& system, const char* folder) {
  alignas(8) static unsigned char descriptor[8192];  // kept off the stack
  std::uint32_t needed = 0;
  constexpr std::uint32_t kWhat =
      win::OWNER_SECURITY_INFORMATION | win::GROUP_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION;
  if (!system.GetFileSecurityA(folder, kWhat, descriptor, sizeof descriptor, &needed)) return true;
  Handle opened = nullptr;
  const bool token_opened =
      system.OpenProcessToken(system.GetCurrentProcess(), win::TOKEN_QUERY | win::TOKEN_DUPLICATE, &opened);
  KernelHandle token(system);
  token.adopt_if(token_opened, opened);
  if (!token_opened) return true;
  Handle made = nullptr;
  const bool duplicated = system.DuplicateToken(token.get(), win::SecurityImpersonation, &made);
  KernelHandle impersonation(system);
  impersonation.adopt_if(duplicated, made);
  if (!duplicated) return true;
  std::uint32_t granted = 0;
  bool allowed = false;
  if (!system.AccessCheck(descriptor, impersonation.get(), win::FILE_ADD_FILE, &granted, &allowed)) return true;
  return allowed;
}

void ReportBatchProblem(const MachineRun& run, Findings& findings, std::string_view path, std::uint32_t code,
                        std::uint32_t status) {
  run.errors.ReportError(PathText({"creating ", path}).view(), static_cast<std::int32_t>(code));
  findings.Ending(status);
}

// Where TEMP puts the batch file, as the setup stage would create it: its
// name, its folder, and a HALSK.bat already there.
void CheckTheBatchFile(const MachineRun& run, Findings& findings, bool& percent) {
  System& system = run.system;
  const BatchPlan plan = PlanBatchFile(system);
  if (plan.failure != nullptr) {
    ReportBatchProblem(run, findings, plan.path, plan.code.value_or(win::ERROR_FILENAME_EXCED_RANGE),
                       static_cast<std::uint32_t>(plan.failure->number));
    return;
  }
  const PathText path({plan.path, kNul});
  const std::string_view batch = plan.path;
  percent = batch.find('%') != std::string_view::npos;
  const PathText folder({std::string_view(batch.data(), batch.rfind('\\') + 1), kNul});
  const std::uint32_t folder_attributes = system.GetFileAttributesA(folder.view().data());
  if (!NamesAFolder(folder_attributes)) {
    // What the creation of a file in it gives: a folder that is missing, or
    // no folder, is a path not found.
    const std::uint32_t looked = folder_attributes == win::INVALID_FILE_ATTRIBUTES ? system.GetLastError() : 0;
    const std::uint32_t code = looked == 0 || looked == win::ERROR_FILE_NOT_FOUND ? win::ERROR_PATH_NOT_FOUND : looked;
    ReportBatchProblem(run, findings, batch, code, static_cast<std::uint32_t>(CreationFailure(code).number));
    return;
  }
  const std::uint32_t attributes = system.GetFileAttributesA(path.view().data());
  if (attributes == win::INVALID_FILE_ATTRIBUTES) {
    // Made anew: where the process may create a file.
    if (!MayCreateIn(system, folder.view().data())) {
      ReportBatchProblem(run, findings, batch, win::ERROR_ACCESS_DENIED,
                         static_cast<std::uint32_t>(kPermissionDenied.number));
    }
    return;
  }
  if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ReportBatchProblem(run, findings, batch, win::ERROR_ACCESS_DENIED,
                       static_cast<std::uint32_t>(kPermissionDenied.number));
    return;
  }
  // A link to another file is never written: opened as itself, for reading.
  const FileHandle file(system, system.CreateFileA(path.view().data(), win::GENERIC_READ,
                                                   win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                                   win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (file && !IsPlainFileAt(system, file.get(), batch)) {
    ReportBatchProblem(run, findings, batch, win::ERROR_CANT_ACCESS_FILE,
                       static_cast<std::uint32_t>(kOpenFailure.number));
    return;
  }
  if ((attributes & win::FILE_ATTRIBUTE_READONLY) != 0) {
    ReportBatchProblem(run, findings, batch, win::ERROR_ACCESS_DENIED, static_cast<std::uint32_t>(kWriteError.number));
  }
}

// What the launch meets: a batch path that cmd would expand, and the IDE
// folder's devenv; then vsvars32.bat, which the batch's first line calls.
void CheckTheLaunch(const MachineRun& run, Findings& findings, bool percent, std::string_view root) {
  if (percent) {
    run.errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(win::ERROR_INVALID_NAME));
    findings.Ending(ExitStatus(Outcome::kSetupNotLaunched));
  }
  if (root.empty()) return;  // not known
  if (const std::uint32_t code = IdeFolderProblem(run.system, root); code != 0) {
    run.errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(code));
    findings.Ending(ExitStatus(Outcome::kSetupNotLaunched));
  }
  const PathText vsvars({root, kVsvars, kNul});
  const std::uint32_t attributes = run.system.GetFileAttributesA(vsvars.view().data());
  if (NamesAFile(attributes)) return;
  const std::uint32_t code =
      attributes == win::INVALID_FILE_ATTRIBUTES ? run.system.GetLastError() : win::ERROR_FILE_NOT_FOUND;
  run.errors.ReportError(PathText({"finding ", root, kVsvars}).view(), static_cast<std::int32_t>(code));
  findings.Other();
}

}  // namespace

int RunPreflight(const MachineRun& run) {
  Findings findings;
  CheckTheMachine(run, findings);
  PathField found;
  const bool root_known = IsTrue(FindInstallRoot(run.system, run.output, run.errors, found));
  if (!root_known) findings.Ending(ExitStatus(Outcome::kNoInstallation));
  const std::string_view root = root_known ? found.Trimmed() : std::string_view();
  CheckTheClassesKey(run, findings);
  if (root_known) CheckThePackages(run, findings, root);
  bool percent = false;
  CheckTheBatchFile(run, findings, percent);
  CheckTheLaunch(run, findings, percent, root);

  if (findings.problems() == 0) {
    WriteMessage(run.output, kCanRunLine);
  } else {
    const Decimal count(findings.problems());
    WriteMessage(run.output, JoinedText<64>({count.view(), findings.problems() == 1 ? " problem" : " problems",
                                              " found on this machine"})
                                  .view());
  }
  return static_cast<int>(findings.Status());
}

}  // namespace zq
