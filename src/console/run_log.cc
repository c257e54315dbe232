#include "console/run_log.h"

#include <atomic>

#include "common/text_field.h"
#include "system/plain_file.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "0.0.0"
#endif

namespace zq {
namespace {

std::atomic<Handle> log_handle{nullptr};

using Header = JoinedText<160>;

void AppendPadded(Header& out, unsigned value, std::size_t width) {
  const Decimal digits(value);
  for (std::size_t n = digits.view().size(); n < width; ++n) out.Append("0");
  out.Append(digits.view());
}

}  // namespace

RunLog::~RunLog() { log_handle.store(nullptr); }

std::uint32_t RunLog::Open(std::string_view path) {
  System& system = system_;
  FileHandle& log = file_;
  // Appended to, never emptied: it keeps the runs before this one. Others may
  // read it while the run goes on, but not write into it. A symbolic link is
  // opened as itself, not followed.
  log.Reset(system.CreateFileA(path.data(), win::FILE_APPEND_DATA, win::FILE_SHARE_READ, win::OPEN_ALWAYS,
                               win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
  if (!log.valid()) return system.GetLastError();
  // The path as the check needs it: whole, whatever folder it is relative to.
  static char full[32768];
  const std::uint32_t n = system.GetFullPathNameA(path.data(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full || !IsPlainFileAt(system, log.get(), std::string_view(full, n))) {
    log.Release();
    return win::ERROR_CANT_ACCESS_FILE;
  }
  log_handle.store(log.get());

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
  AppendToRunLog(system, header.view());
  return 0;
}

void AppendToRunLog(System& system, std::string_view bytes) {
  const Handle log = log_handle.load();
  if (log == nullptr) return;
  std::uint32_t written = 0;
  system.WriteFile(log, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
}

}  // namespace zq
