#include "driver/setup_launch.h"

#include <cstring>

#include "common/text_field.h"

namespace zq {
namespace {

constexpr std::uint32_t kFixedWaitMilliseconds = 30000;
constexpr std::string_view kIdeFolder = "Common7\\IDE\\";

// The bytes of the batch file read back did not match those written: the
// file was changed between its close and its check.
constexpr std::uint32_t kChangedBatchCode = win::ERROR_INVALID_DATA;

SetupEnd NotLaunched(Tool& tool, std::uint32_t code) {
  tool.errors.ReportError(kLaunchPhrase, static_cast<std::int32_t>(code));
  return SetupEnd{SetupEnd::kNotLaunched};
}

// Opens the batch again with read sharing only, so that from here on no
// process may write, rename or delete it, and compares what it holds with
// what was written. 0 when it matches, else the code to report.
std::uint32_t LockAndCheck(Tool& tool, const BatchFile& batch) {
  System& system = tool.system;
  tool.batch_lock.Reset(system.CreateFileA(batch.path.data(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                           win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL));
  if (!tool.batch_lock.valid()) return system.GetLastError();

  // One byte more than was written, to see a file that grew.
  char read_back[PathField::kWidth + 64];
  std::size_t length = 0;
  for (;;) {
    std::uint32_t n = 0;
    if (!system.ReadFile(tool.batch_lock.get(), read_back + length,
                         static_cast<std::uint32_t>(sizeof read_back - length), &n)) {
      return system.GetLastError();
    }
    if (n == 0) break;
    length += n;
    if (length == sizeof read_back) break;
  }
  if (std::string_view(read_back, length) != batch.bytes) return kChangedBatchCode;
  return 0;
}

SetupEnd WaitFixed(Tool& tool) {
  // Fixed: the batch runs on its own and the tool does not watch it.
  tool.system.SleepEx(kFixedWaitMilliseconds, true);
  return SetupEnd{SetupEnd::kWaited};
}

SetupEnd WaitForEnd(Tool& tool, Handle process_handle) {
  System& system = tool.system;
  FileHandle process(system, process_handle);
  if (!process.valid()) {  // the shell started it without a process to wait for
    tool.errors.ReportError("waiting for devenv /setup", static_cast<std::int32_t>(win::ERROR_INVALID_HANDLE));
    return SetupEnd{SetupEnd::kLost};
  }
  const std::uint32_t wait = system.WaitForSingleObject(process.get(), tool.options.timeout_seconds * 1000u);
  if (wait == win::WAIT_TIMEOUT) return SetupEnd{SetupEnd::kTimedOut};
  std::uint32_t exit_code = 0;
  if (wait != win::WAIT_OBJECT_0 || !system.GetExitCodeProcess(process.get(), &exit_code)) {
    tool.errors.ReportError("waiting for devenv /setup");
    return SetupEnd{SetupEnd::kLost};
  }
  return SetupEnd{SetupEnd::kExited, exit_code};
}

}  // namespace

SetupEnd LaunchSetup(Tool& tool, const BatchFile& batch) {
  System& system = tool.system;
  if (!system.LoadShellLibraries()) return NotLaunched(tool, system.GetLastError());
  const Handle owner = system.GetForegroundWindow();

  // cmd looks for the batch's bare "devenv" in its current folder first: the
  // IDE folder, which only administrators may write, and where devenv lies.
  const JoinedText<PathField::kWidth + 16> ide_folder({tool.InstallRoot.Trimmed(), kIdeFolder, kNul});
  const std::uint32_t attributes = system.GetFileAttributesA(ide_folder.view().data());
  if (attributes == win::INVALID_FILE_ATTRIBUTES) return NotLaunched(tool, system.GetLastError());
  if ((attributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0) return NotLaunched(tool, win::ERROR_DIRECTORY);

  if (const std::uint32_t code = LockAndCheck(tool, batch); code != 0) return NotLaunched(tool, code);

  if (!tool.options.quiet) {
    const std::int32_t result = system.ShellExecuteA(owner, "open", batch.path.data(), "", ide_folder.view().data(),
                                                     win::SW_SHOWMINNOACTIVE);
    if (result <= 32) return NotLaunched(tool, static_cast<std::uint32_t>(result));
    return WaitFixed(tool);
  }

  // Unattended: the shell hands back the batch's process, and shows no
  // dialog on a failure, as nobody is there to close it.
  ShellExecuteInfo info;
  info.fMask = win::SEE_MASK_NOCLOSEPROCESS | win::SEE_MASK_NOASYNC | win::SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpVerb = "open";
  info.lpFile = batch.path.data();
  info.lpParameters = "";
  info.lpDirectory = ide_folder.view().data();
  info.nShow = win::SW_SHOWMINNOACTIVE;
  if (!system.ShellExecuteExA(&info)) return NotLaunched(tool, system.GetLastError());
  return WaitForEnd(tool, info.hProcess);
}

}  // namespace zq
