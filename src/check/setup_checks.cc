#include "check/setup_checks.h"

#include <cstdint>

#include "common/fatal_failures.h"
#include "common/text_field.h"
#include "setup/devenv_setup.h"
#include "setup/setup_launch.h"
#include "system/file_kind.h"
#include "system/owners.h"
#include "system/plain_file.h"

namespace zq {
namespace {

constexpr std::string_view kVsvars = "Common7\\Tools\\vsvars32.bat";

using PathText = JoinedText<PathField::kWidth + 64>;

// Whether the process may create a file in `folder` (with its NUL), learnt
// from the folder's security descriptor and the process's token, without
// creating anything. True where that cannot be learnt.
bool MayCreateIn(SystemParts<Files, Processes> parts, const char* folder) {
  Files& system = parts.get<Files>();
  alignas(8) static unsigned char descriptor[8192];  // kept off the stack
  std::uint32_t needed = 0;
  constexpr std::uint32_t kWhat =
      win::OWNER_SECURITY_INFORMATION | win::GROUP_SECURITY_INFORMATION | win::DACL_SECURITY_INFORMATION;
  if (!system.GetFileSecurityA(folder, kWhat, descriptor, sizeof descriptor, &needed)) return true;
  Handle opened = nullptr;
  const bool token_opened =
      system.OpenProcessToken(parts.get<Processes>().GetCurrentProcess(), win::TOKEN_QUERY | win::TOKEN_DUPLICATE, &opened);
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

void ReportBatchProblem(ErrorReporter& errors, Findings& findings, std::string_view path, std::uint32_t code,
                        std::uint32_t status) {
  errors.ReportError(PathText({"creating ", path}).view(), static_cast<std::int32_t>(code));
  findings.Ending(status);
}

// What a renewal would meet where the name is held, named as it would.
void ReportHeldName(ConsoleOutput& output, Findings& findings, std::string_view path, NameHolder holder) {
  const NameHeld& held = NameHeldBy(holder);
  ReportNameHeld(output, path, held);
  findings.EndingWith(held.outcome);
}

}  // namespace

// Where TEMP puts the batch file, as the setup stage would create it: its
// name, its folder, and a HALSK.bat already there.
bool CheckTheBatchFile(BatchCheckParts parts, ConsoleOutput& output, ErrorReporter& errors, Findings& findings) {
  Files& system = parts.get<Files>();
  bool percent = false;
  const BatchPlan plan = PlanBatchFile(parts);
  if (plan.failure != nullptr) {
    ReportBatchProblem(errors, findings, plan.path, plan.code.value_or(win::ERROR_FILENAME_EXCED_RANGE),
                       static_cast<std::uint32_t>(plan.failure->number));
    return percent;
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
    ReportBatchProblem(errors, findings, batch, code, static_cast<std::uint32_t>(CreationFailure(code).number));
    return percent;
  }
  const std::uint32_t attributes = system.GetFileAttributesA(path.view().data());
  if (attributes == win::INVALID_FILE_ATTRIBUTES && system.GetLastError() == win::ERROR_ACCESS_DENIED) {
    // Deleted by another process whose handle stays open: the name stays.
    ReportHeldName(output, findings, batch, NameHolder::kDeletionPending);
    return percent;
  }
  if (attributes == win::INVALID_FILE_ATTRIBUTES) {
    // Made anew: where the process may create a file.
    if (!MayCreateIn(parts, folder.view().data())) {
      ReportBatchProblem(errors, findings, batch, win::ERROR_ACCESS_DENIED,
                         static_cast<std::uint32_t>(kPermissionDenied.number));
    }
    return percent;
  }
  if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ReportHeldName(output, findings, batch, NameHolder::kFolder);
    return percent;
  }
  // A link to another file is never written: opened as itself, for reading.
  constexpr std::uint32_t kShareAll = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE;
  const FileHandle file(system, system.CreateFileA(path.view().data(), win::GENERIC_READ, kShareAll,
                                                   win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (const std::uint32_t problem = file ? PlainFileProblem(parts, file.get(), batch) : 0; problem == kLinkCode) {
    ReportHeldName(output, findings, batch, NameHolder::kLink);
    return percent;
  } else if (problem != 0) {
    // The check cannot be made there (a share): no link, but no batch either.
    errors.ReportError(PathText({"creating ", batch}).view(), static_cast<std::int32_t>(problem));
    findings.EndingWith(Outcome::kBatchNotVerified);
    return percent;
  }
  if ((attributes & win::FILE_ATTRIBUTE_READONLY) != 0) {
    ReportHeldName(output, findings, batch, NameHolder::kReadOnlyFile);
    return percent;
  }
  // Held by another process that shares no deleting: opened for deleting
  // alone, as the renewal's deletion opens it, and closed untouched.
  const FileHandle deleting(system, system.CreateFileA(path.view().data(), win::DELETE, kShareAll, win::OPEN_EXISTING,
                                                       win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (!deleting && system.GetLastError() == win::ERROR_SHARING_VIOLATION) {
    ReportHeldName(output, findings, batch, NameHolder::kAnotherProcess);
  }
  return percent;
}

// What the launch meets: a batch path that cmd would expand, and the IDE
// folder's devenv; then vsvars32.bat, which the batch's first line calls.
void CheckTheLaunch(Files& system, ErrorReporter& errors, Findings& findings, bool percent, std::string_view root) {
  if (percent) {
    errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(win::ERROR_INVALID_NAME));
    findings.Ending(ExitStatus(Outcome::kSetupNotLaunched));
  }
  if (root.empty()) return;  // not known
  if (const std::uint32_t code = IdeFolderProblem(system, root); code != 0) {
    errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(code));
    findings.Ending(ExitStatus(Outcome::kSetupNotLaunched));
  }
  const PathText vsvars({root, kVsvars, kNul});
  const std::uint32_t attributes = system.GetFileAttributesA(vsvars.view().data());
  if (NamesAFile(attributes)) return;
  const std::uint32_t code =
      attributes == win::INVALID_FILE_ATTRIBUTES ? system.GetLastError() : win::ERROR_FILE_NOT_FOUND;
  errors.ReportError(PathText({"finding ", root, kVsvars}).view(), static_cast<std::int32_t>(code));
  findings.Other();
}

}  // namespace zq
