#include "setup/devenv_setup.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console_line.h"
#include "console/fatal_report.h"
#include "text/ansi_text.h"
#include "text/oem_text.h"
#include "limit/watchdog.h"
#include "setup/batch_security.h"
#include "setup/setup_outcome.h"
#include "system/file_in_writing.h"
#include "system/plain_file.h"

namespace zq {
namespace {

constexpr std::string_view kBatchFileName = "HALSK.bat";
constexpr std::string_view kBatchName = "\\HALSK.bat";
// The file creation takes at most this many characters of the batch path.
constexpr std::size_t kMaxBatchPath = 256;

// The check that the batch is the plain file of its path could not be
// made (`code`, no link's): the run ends as for a file that cannot be
// opened, with the code's text and a reason of its own.
[[noreturn]] void NotVerified(const RunContext& run, std::string_view path, std::uint32_t code) {
  run.watchdog.Announce(Outcome::kBatchNotVerified);
  ReportFatal(run.system, kOpenFailure, kBatchUnit, path, code);
}

// Ends the run with `failure` for the batch at `path`, after the system's
// text of `code` when it is given.
[[noreturn]] void Fatal(System& system, const FatalFailure& failure, std::string_view path,
                        std::optional<std::uint32_t> code = std::nullopt) {
  ReportFatal(system, failure, kBatchUnit, path, code);
}

// The batch file's creation failed with `code`: the failure that tells why,
// with the system's text where the failure alone does not say it.
[[noreturn]] void CreationFailed(System& system, std::string_view path, std::uint32_t code) {
  const FatalFailure& failure = CreationFailure(code);
  const bool with_code = &failure == &kOpenFailure && code != win::ERROR_TOO_MANY_OPEN_FILES;
  Fatal(system, failure, path, with_code ? std::optional<std::uint32_t>(code) : std::nullopt);
}

// TEMP as the process started with it: up to 512 characters, else blanks.
// Read in UTF-16 and taken only as it stands in the ANSI code page.
struct TempSetting {
  PathField field;
  // A TEMP that ends with its own backslash (a drive's or a share's root)
  // gets no second one before the batch's name.
  bool ends_with_backslash = false;
  // The code page lacks a character of it: "?" stands there in the field.
  bool exact = true;
};

void ReadTempFolder(Environment& system, TempSetting& temp) {
  static char16_t value[kLongestGivenText + 1];  // the largest value an environment variable holds
  static char ansi[kLongestGivenBytes];
  const std::uint32_t units = system.GetEnvironmentVariableW(u"TEMP", value, kLongestGivenText + 1);
  std::u16string_view wide = units > 0 && units <= kLongestGivenText ? std::u16string_view(value, units) : std::u16string_view();
  const AnsiText text = ToAnsi(system, wide, ansi, sizeof ansi);
  temp.field.Assign({text.text});
  temp.exact = text.exact;
  while (!wide.empty() && wide.back() == u' ') wide.remove_suffix(1);  // as the field is trimmed
  temp.ends_with_backslash = !wide.empty() && wide.back() == u'\\';
}

constexpr std::string_view kCallHead = "@call \"";
constexpr std::string_view kCallTail = "Common7\\Tools\\vsvars32.bat\"\r\n";
constexpr std::string_view kSetupLine = "devenv /setup\r\n";

// The batch's bytes: "@call "<root>Common7\Tools\vsvars32.bat"" and
// "devenv /setup", each with its CR LF. cmd reads the file in the OEM code
// page, so the root is written in it; a root in plain ASCII is the same in
// every code page.
class BatchText {
 public:
  // False, with the code, when the root has no OEM form.
  bool Build(System& system, std::string_view root, std::uint32_t& code) {
    length_ = 0;
    Append(kCallHead);
    const std::optional<std::size_t> n = ToOemCodePage(system, root, bytes_ + length_, kMostOemRootBytes, code);
    if (!n) return false;
    call_line_length_ = length_ + *n + kCallTail.size();
    length_ += *n;
    Append(kCallTail);
    Append(kSetupLine);
    return true;
  }
  std::string_view call_line() const { return std::string_view(bytes_, call_line_length_); }
  std::string_view setup_line() const { return kSetupLine; }
  std::string_view view() const { return std::string_view(bytes_, length_); }

 private:
  void Append(std::string_view text) {
    for (char c : text) bytes_[length_++] = c;
  }
  char bytes_[kCallHead.size() + kMostOemRootBytes + kCallTail.size() + kSetupLine.size()];
  std::size_t length_ = 0;
  std::size_t call_line_length_ = 0;
};

void WriteBatchLine(System& system, FileInWriting& file, std::string_view line, std::string_view path) {
  std::uint32_t written = 0;
  if (!system.WriteFile(file.get(), line.data(), static_cast<std::uint32_t>(line.size()), &written)) {
    Fatal(system, kWriteError, path, system.GetLastError());
  }
}

// The name the batch file was created under, with its NUL.
using BatchPath = JoinedText<PathField::kWidth + 11>;

// Kept off the stack, and out of any function: a function's static object
// would need a guard, and the threads' runtime with it.
TempSetting TempFolder;
BatchPath batch_path;

// Held so that no other process writes the file while it is looked at or
// written. A symbolic link is opened as itself, not followed.
constexpr std::uint32_t kOpenFlags = win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT;

constexpr NameHeld kHeldReadOnly{Outcome::kBatchNameTaken, "a read-only file"};
constexpr NameHeld kHeldByAFolder{Outcome::kBatchNameTaken, "a folder"};
constexpr NameHeld kHeldByALink{Outcome::kBatchNameTaken, "a link"};
constexpr NameHeld kHeldOpen{Outcome::kBatchHeld, "a file another process holds open"};
constexpr NameHeld kHeldPending{Outcome::kBatchHeld, "a file whose deletion is pending"};
constexpr NameHeld kHeldAgain{Outcome::kBatchNameTaken, "a file made under it meanwhile"};

// After an open or a creation of the name failed with 5: a name whose
// deletion is pending (Windows refuses every open of it with 5 until its
// last handle closes, GetFileAttributes too), or a folder (opened without
// FILE_FLAG_BACKUP_SEMANTICS); null for a name the attributes cannot
// explain, whose 5 is the folder's refusal.
const NameHeld* DeniedName(System& system, const char* path_text) {
  const std::uint32_t attributes = system.GetFileAttributesA(path_text);
  if (attributes == win::INVALID_FILE_ATTRIBUTES) {
    return system.GetLastError() == win::ERROR_ACCESS_DENIED ? &kHeldPending : nullptr;
  }
  return (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0 ? &kHeldByAFolder : nullptr;
}

// A file of the batch's name that is there already is never written again:
// it keeps its owner and its security, which may be those of whoever put it
// there first (standard users may create files in SYSTEM's TEMP). A plain
// file is deleted; a link is refused, whatever it points to, and left as it
// is, and so is a file that may only be read or a folder. Answers what
// holds the name where the run cannot delete it; null where it is free.
const NameHeld* RemoveEarlierBatch(const RunContext& run, const char* path_text, std::string_view path, bool& deleted) {
  System& system = run.system;
  constexpr std::uint32_t kShareAll = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE;
  deleted = false;
  FileHandle earlier(system, system.CreateFileA(path_text, win::FILE_READ_ATTRIBUTES, kShareAll, win::OPEN_EXISTING,
                                                kOpenFlags));
  if (!earlier.is_valid()) {
    const std::uint32_t code = system.GetLastError();
    if (code == win::ERROR_FILE_NOT_FOUND) return nullptr;
    if (code == win::ERROR_ACCESS_DENIED) {
      if (const NameHeld* held = DeniedName(system, path_text)) return held;
    }
    CreationFailed(system, path, code);
  }
  if (const std::uint32_t problem = PlainFileProblem(system, earlier.get(), path); problem != 0) {
    if (problem == kLinkCode) return &kHeldByALink;
    NotVerified(run, path, problem);
  }
  earlier.reset();
  if (system.DeleteFileA(path_text)) {
    deleted = true;
    return nullptr;
  }
  const std::uint32_t code = system.GetLastError();
  if (code == win::ERROR_SHARING_VIOLATION) return &kHeldOpen;
  if (code == win::ERROR_ACCESS_DENIED) {
    const std::uint32_t attributes = system.GetFileAttributesA(path_text);
    if (attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_READONLY) != 0) {
      return &kHeldReadOnly;
    }
    if (attributes == win::INVALID_FILE_ATTRIBUTES && system.GetLastError() == win::ERROR_ACCESS_DENIED) {
      return &kHeldPending;  // deleted by another, its handle still open
    }
  }
  CreationFailed(system, path, code);
}

// Writes the batch file, and closes it, or ends the process. `created`
// receives the path it was created under. Answers what holds the name
// where the run could not make its own file there; null once it is written.
const NameHeld* WriteBatchFile(const RunContext& run, const BatchText& text, BatchPath& created) {
  System& system = run.system;
  const BatchPlan plan = PlanBatchFile(system);
  if (plan.failure != nullptr) Fatal(system, *plan.failure, plan.path, plan.code);
  const std::string_view path = plan.path;
  created = BatchPath({path, kNul});
  const char* path_text = created.view().data();

  bool deleted = false;
  if (const NameHeld* held = RemoveEarlierBatch(run, path_text, path, deleted)) return held;
  // Made anew, with the run's own security: a file that appears under the
  // name meanwhile is another's (80), never written. Where the earlier file
  // was deleted while another handle to it stays open, Windows keeps its
  // name until that handle closes and refuses a new file of it (5).
  const BatchSecurity security(system);
  FileInWriting file(system, system.CreateFileA(path_text, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                                security.attributes(), win::CREATE_NEW, kOpenFlags));
  if (!file.is_valid()) {
    const std::uint32_t code = system.GetLastError();
    if (code == win::ERROR_FILE_EXISTS) return &kHeldAgain;
    if (code == win::ERROR_ACCESS_DENIED && deleted) {
      if (const NameHeld* held = DeniedName(system, path_text)) return held;
    }
    CreationFailed(system, path, code);
  }
  // What was made is the plain file of its path, or the fatal report closes
  // it untouched.
  if (const std::uint32_t problem = PlainFileProblem(system, file.get(), path); problem != 0) {
    if (problem != kLinkCode) NotVerified(run, path, problem);
    Fatal(system, kOpenFailure, path, kLinkCode);
  }

  WriteBatchLine(system, file, text.call_line(), path);
  WriteBatchLine(system, file, text.setup_line(), path);
  if (!file.reset()) Fatal(system, kCloseError, path, system.GetLastError());
  return nullptr;
}

// The line that tells how the run ended, from its outcome; nothing where
// the failure was reported where it happened.
void WriteClosingLine(const RunContext& run, Outcome outcome, const SetupEnd& end, int packages_not_loaded) {
  switch (outcome) {
    case Outcome::kComplete:
      WriteMessage(run.output, "All DLLs successfully registered");
      return;
    case Outcome::kCompleteRestartNeeded:
    case Outcome::kCompleteRestartStarted:
      WriteMessage(run.output, JoinedText<96>({"All DLLs successfully registered; devenv /setup ",
                                                outcome == Outcome::kCompleteRestartNeeded ? "asks for a restart ("
                                                                                           : "started a restart (",
                                                Decimal(end.exit_code).view(), ")"})
                                    .view());
      return;
    case Outcome::kPackagesSkipped:
      WriteMessage(run.output, JoinedText<64>({"Registration incomplete: ", Decimal(packages_not_loaded).view(),
                                                " of 5 DLLs could not be loaded"})
                                    .view());
      return;
    case Outcome::kSetupFailed:
      if (end.kind != SetupEnd::kExited) return;  // its end was lost: reported
      WriteMessage(run.output,
                   JoinedText<64>({"devenv /setup ended with exit status ", Decimal(end.exit_code).view()}).view());
      return;
    case Outcome::kSetupTimedOut: {
      JoinedText<320> line({"devenv /setup did not finish within ", Decimal(run.timeout_seconds).view(),
                            " seconds"});
      // What keeps it, once the batch itself has ended.
      for (int i = 0; i < end.lingering_count; ++i) {
        line.Append(i == 0 ? "; still running: " : ", ").Append(end.lingering[i].name).Append(" (")
            .Append(Decimal(end.lingering[i].id).view()).Append(")");
      }
      WriteMessage(run.output, line.view());
      return;
    }
    default:
      return;
  }
}

}  // namespace

const NameHeld& NameHeldBy(NameHolder holder) {
  switch (holder) {
    case NameHolder::kReadOnlyFile:
      return kHeldReadOnly;
    case NameHolder::kFolder:
      return kHeldByAFolder;
    case NameHolder::kLink:
      return kHeldByALink;
    case NameHolder::kAnotherProcess:
      return kHeldOpen;
    case NameHolder::kDeletionPending:
      return kHeldPending;
    case NameHolder::kMadeMeanwhile:
      break;
  }
  return kHeldAgain;
}

void ReportNameHeld(ConsoleOutput& output, std::string_view path, const NameHeld& held) {
  ConsoleLine(output)
      .AddText(JoinedText<PathField::kWidth + 32>({"Error while creating ", path, ": "}).view())
      .AddText(JoinedText<128>({"the name is held by ", held.what, ", not one this run made"}).view())
      .FinishLine();
}

const FatalFailure& CreationFailure(std::uint32_t code) {
  switch (code) {
    case win::ERROR_FILE_NOT_FOUND:
    case win::ERROR_PATH_NOT_FOUND:
      return kFileNotFound;
    case win::ERROR_ACCESS_DENIED:
    case win::ERROR_WRITE_PROTECT:
      return kPermissionDenied;
    case win::ERROR_INVALID_DRIVE:
    case win::ERROR_BAD_UNIT:
      return kNoSuchDevice;
    case win::ERROR_INVALID_NAME:
    case win::ERROR_BAD_PATHNAME:
    case win::ERROR_FILENAME_EXCED_RANGE:
      return kFileNameError;
    default:
      return kOpenFailure;
  }
}

BatchPlan PlanBatchFile(SystemParts<Files, Environment> system) {
  ReadTempFolder(system.get<Environment>(), TempFolder);
  const std::string_view folder = TempFolder.field.Trimmed();
  const std::string_view name = TempFolder.ends_with_backslash ? kBatchFileName : kBatchName;
  batch_path = BatchPath({folder, name, kNul});
  const std::string_view batch = std::string_view(batch_path.view().data(), folder.size() + name.size());
  // A TEMP that the ANSI code page cannot hold, with the system's text first.
  if (!TempFolder.exact) return BatchPlan{&kFileNameError, win::ERROR_NO_UNICODE_TRANSLATION, batch};
  if (batch.size() > kMaxBatchPath) return BatchPlan{&kFileNameError, std::nullopt, batch};

  // The batch is created, checked and launched by its full path alone: a
  // relative one would name another file from the IDE folder.
  static char full[kLongestGivenText + 1];
  const std::uint32_t full_length =
      system.get<Files>().GetFullPathNameA(batch_path.view().data(), sizeof full, full, nullptr);
  if (full_length == 0 || full_length >= sizeof full) return BatchPlan{&kFileNameError, std::nullopt, batch};
  const std::string_view path(full, full_length);
  if (path.size() > kMaxBatchPath) return BatchPlan{&kFileNameError, std::nullopt, path};
  return BatchPlan{nullptr, std::nullopt, path};
}

Outcome RunDevenvSetup(const RunContext& run, const SetupHold& hold, int packages_not_loaded) {
  System& system = run.system;
  WriteMessage(run.output, "Running devenv setup - please wait...");

  // A root that cmd would not read as it is, is not written at all.
  BatchText text;
  std::uint32_t code = 0;
  if (!text.Build(system, run.root, code)) {
    run.errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(code));
    return Outcome::kSetupNotLaunched;
  }
  BatchPath created;
  if (const NameHeld* held = WriteBatchFile(run, text, created)) {
    // Announced before the line, as a launched setup's outcome is.
    run.watchdog.Announce(held->outcome);
    const std::string_view path(created.view().data(), created.view().size() - 1);
    ReportNameHeld(run.output, path, *held);
    return held->outcome;
  }

  const BatchFile batch{std::string_view(created.view().data(), created.view().size() - 1), text.view()};
  const SetupEnd end = LaunchSetup(run, hold, batch);
  // Announced before the line is written: an output that no longer takes
  // lines does not change how the run ends.
  const Outcome ended = SetupOutcome(end, packages_not_loaded);
  run.watchdog.Announce(ended);
  WriteClosingLine(run, ended, end, packages_not_loaded);
  return ended;
}

}  // namespace zq
