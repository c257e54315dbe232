#include "driver/devenv_setup.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console_line.h"
#include "console/fatal_report.h"
#include "system/open_files.h"

namespace zq {
namespace {

constexpr std::string_view kBatchName = "\\HALSK.bat";
constexpr std::uint32_t kFullPathRoom = 257;
// The file creation takes at most this many characters of the batch path.
constexpr std::size_t kMaxBatchPath = 256;
constexpr std::uint32_t kWaitMilliseconds = 30000;
constexpr int kUnit = 1;

struct FatalFailure {
  int number;
  std::string_view message;
  bool with_code;
};

constexpr FatalFailure kNotFound{29, "file not found, unit %d, file %s", false};
constexpr FatalFailure kDenied{9, "permission to access file denied, unit %d, file %s", false};
constexpr FatalFailure kNoDevice{42, "no such device, unit %d, file %s", false};
constexpr FatalFailure kBadName{43, "file name specification error, unit %d, file %s", false};
constexpr FatalFailure kTooManyOpen{30, "open failure, unit %d, file %s", false};
constexpr FatalFailure kOpenFailure{30, "open failure, unit %d, file %s", true};
constexpr FatalFailure kWriteError{38, "error during write, unit %d, file %s", true};
constexpr FatalFailure kCloseError{28, "CLOSE error, unit %d, file %s", true};

FatalFailure CreationFailure(std::uint32_t code) {
  switch (code) {
    case win::ERROR_FILE_NOT_FOUND:
    case win::ERROR_PATH_NOT_FOUND:
      return kNotFound;
    case win::ERROR_ACCESS_DENIED:
    case win::ERROR_WRITE_PROTECT:
      return kDenied;
    case win::ERROR_INVALID_DRIVE:
    case win::ERROR_BAD_UNIT:
      return kNoDevice;
    case win::ERROR_INVALID_NAME:
    case win::ERROR_BAD_PATHNAME:
    case win::ERROR_FILENAME_EXCED_RANGE:
      return kBadName;
    case win::ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpen;
    default:
      return kOpenFailure;
  }
}

[[noreturn]] void Fatal(System& system, const FatalFailure& failure, std::string_view path,
                        std::uint32_t code) {
  ReportFatal(system, failure.number, failure.message, kUnit, path,
              failure.with_code ? std::optional<std::uint32_t>(code) : std::nullopt);
}

// TEMP as the process started with it: up to 512 characters, else blanks.
void ReadTempFolder(System& system, PathField& temp_folder) {
  static char value[32768];  // the largest value an environment variable holds
  const std::uint32_t n = system.GetEnvironmentVariableA("TEMP", value, sizeof value);
  temp_folder.Assign({n > 0 && n < sizeof value ? std::string_view(value, n) : std::string_view()});
}

// The first line of the batch: "@call "<root>Common7\Tools\vsvars32.bat"".
// cmd would expand a % of the root as a variable reference; doubled, it
// stands for itself.
class CallLine {
 public:
  explicit CallLine(std::string_view root) {
    Append("@call \"");
    for (char c : root) {
      if (c == '%') bytes_[length_++] = '%';
      bytes_[length_++] = c;
    }
    Append("Common7\\Tools\\vsvars32.bat\"\r\n");
  }
  std::string_view view() const { return std::string_view(bytes_, length_); }

 private:
  void Append(std::string_view text) {
    for (char c : text) bytes_[length_++] = c;
  }
  char bytes_[7 + 2 * PathField::kWidth + 29];
  std::size_t length_ = 0;
};

void WriteBatchLine(System& system, OpenFile& file, std::string_view line, std::string_view path) {
  std::uint32_t written = 0;
  if (!system.WriteFile(file.get(), line.data(), static_cast<std::uint32_t>(line.size()), &written)) {
    Fatal(system, kWriteError, path, system.GetLastError());
  }
}

// Writes the batch file, and closes it, or ends the process.
void WriteBatchFile(Tool& tool, std::string_view temp) {
  System& system = tool.system;
  const JoinedText<PathField::kWidth + 11> batch_path({temp, kBatchName, kNul});
  const std::string_view batch = std::string_view(batch_path.view().data(), temp.size() + kBatchName.size());
  if (batch.size() > kMaxBatchPath) Fatal(system, kBadName, batch, 0);

  char full[kFullPathRoom];
  const std::uint32_t n = system.GetFullPathNameA(batch_path.view().data(), kFullPathRoom, full, nullptr);
  const char* path_text = n == 0 || n >= kFullPathRoom ? batch_path.view().data() : full;
  const std::string_view path = n == 0 || n >= kFullPathRoom ? batch : std::string_view(full, n);

  // Held so that no other process writes the file while it is written.
  OpenFile file(system, system.CreateFileA(path_text, win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                           win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) {
    std::uint32_t code = system.GetLastError();
    if (code == win::ERROR_ACCESS_DENIED || code == win::ERROR_WRITE_PROTECT) {
      // A file that may only be read opens; emptying it then fails below.
      file.Reset(system.CreateFileA(path_text, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_ALWAYS,
                                    win::FILE_ATTRIBUTE_NORMAL));
      if (!file.valid()) Fatal(system, kDenied, path, 0);
    } else {
      Fatal(system, CreationFailure(code), path, code);
    }
  }
  // Emptied in place, so that the file keeps its attributes and creation time.
  if (!system.SetEndOfFile(file.get())) Fatal(system, kWriteError, path, system.GetLastError());

  WriteBatchLine(system, file, CallLine(tool.InstallRoot.Trimmed()).view(), path);
  WriteBatchLine(system, file, "devenv /setup\r\n", path);
  if (!file.Close()) Fatal(system, kCloseError, path, system.GetLastError());
}

}  // namespace

void RunDevenvSetup(Tool& tool, int packages_not_loaded) {
  System& system = tool.system;
  WriteMessage(tool.output, "Running devenv setup - please wait...");

  PathField TempFolder;
  ReadTempFolder(system, TempFolder);
  WriteBatchFile(tool, TempFolder.Trimmed());

  const Handle owner = system.GetForegroundWindow();
  const std::string_view temp = TempFolder.Trimmed();
  const JoinedText<PathField::kWidth + 11> launch_path({temp, kBatchName, kNul});
  const JoinedText<PathField::kWidth + 1> working_folder({temp, kNul});
  const std::int32_t result = system.ShellExecuteA(owner, "open", launch_path.view().data(), "",
                                                   working_folder.view().data(), win::SW_SHOWMINNOACTIVE);
  if (result <= 32) {
    tool.errors.ReportError("running devenv /setup", result);
    return;
  }

  // Fixed: the batch runs on its own and the tool does not watch it.
  system.SleepEx(kWaitMilliseconds, true);

  if (packages_not_loaded == 0) {
    WriteMessage(tool.output, "All DLLs successfully registered");
  } else {
    char count[12];
    const char* end = std::to_chars(count, count + sizeof count, packages_not_loaded).ptr;
    const JoinedText<64> line({"Registration incomplete: ", std::string_view(count, static_cast<std::size_t>(end - count)),
                               " of 5 DLLs could not be loaded"});
    WriteMessage(tool.output, line.view());
  }
}

}  // namespace zq
