#include "console/run_log.h"

#include <atomic>

#include "common/text_field.h"
#include "console/output_gate.h"
#include "system/plain_file.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "0.0.0"
#endif

namespace zq {
namespace {

std::atomic<Handle> log_handle{nullptr};
std::string_view log_path;

using Header = JoinedText<160>;

constexpr std::uint32_t kDiskFull = 112;  // ERROR_DISK_FULL

void AppendPadded(Header& out, unsigned value, std::size_t width) {
  const Decimal digits(value);
  for (std::size_t n = digits.view().size(); n < width; ++n) out.Append("0");
  out.Append(digits.view());
}

}  // namespace

RunLog::~RunLog() { log_handle.store(nullptr); }

std::string_view RunLogPath() { return log_path; }

std::uint32_t RunLog::Open(std::string_view path) {
  System& system = system_;
  FileHandle& log = file_;
  // Appended to, never emptied: it keeps the runs before this one. Another
  // run may open it while this one goes on and append after it. A symbolic
  // link is opened as itself, not followed.
  log.reset(system.CreateFileA(path.data(), win::FILE_APPEND_DATA, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE,
                               win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (!log.is_valid()) return system.GetLastError();
  // The path as the check needs it: whole, whatever folder it is relative to.
  static char full[32768];
  const std::uint32_t full_length = system.GetFullPathNameA(path.data(), sizeof full, full, nullptr);
  if (full_length == 0 || full_length >= sizeof full || !IsPlainFileAt(system, log.get(), std::string_view(full, full_length))) {
    log.reset();
    return win::ERROR_CANT_ACCESS_FILE;
  }
  log_path = std::string_view(path.data(), path.size());
  return 0;
}

std::uint32_t RunLog::Begin(std::string_view first_line) {
  System& system = system_;
  if (!file_.is_valid()) return 0;
  const GatePass pass(system);
  log_handle.store(file_.get());

  SystemTime now;
  system.GetLocalTime(&now);
  char computer[64];
  std::uint32_t size = sizeof computer;
  const std::string_view name = system.GetComputerNameA(computer, &size) ? std::string_view(computer, size) : "?";

  Header header({"zqrenew " ZQ_VERSION " run on "});
  header.Append(name);
  // " at YYYY-MM-DD HH:MM:SS": each field after its separator.
  const struct {
    const char* separator;
    unsigned value;
    std::size_t width;
  } fields[] = {{" at ", now.wYear, 4},  {"-", now.wMonth, 2},  {"-", now.wDay, 2},
                {" ", now.wHour, 2},     {":", now.wMinute, 2}, {":", now.wSecond, 2}};
  for (const auto& field : fields) {
    header.Append(field.separator);
    AppendPadded(header, field.value, field.width);
  }
  header.Append(" (local time)\r\n");
  if (const std::uint32_t code = AppendToRunLog(system, header.view()); code != 0) return code;
  return first_line.empty() ? 0 : AppendToRunLog(system, first_line);
}

std::uint32_t AppendToRunLog(System& system, std::string_view bytes) {
  const Handle log = log_handle.load();
  if (log == nullptr) return 0;
  std::uint32_t written = 0;
  const ChannelWrite channel(Channel::kLog);
  if (system.WriteFile(log, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) &&
      written == bytes.size()) {
    return 0;
  }
  // A short write without a code is a full disk all the same.
  std::uint32_t code = system.GetLastError();
  if (code == 0) code = kDiskFull;
  log_handle.store(nullptr);
  return code;
}

}  // namespace zq
