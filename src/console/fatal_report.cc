#include "console/fatal_report.h"

#include <charconv>
#include <string>

#include "system/open_files.h"

namespace zq {
namespace {

constexpr std::string_view kSystemTag = "zqrenew: ";
constexpr std::string_view kFatalTag = "zqrenew fatal error (";

void AppendNumber(std::string& out, long long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

}  // namespace

void WriteStandardError(System& system, std::string_view bytes) {
  Handle err = system.GetStdHandle(win::STD_ERROR_HANDLE);
  if (err == nullptr || err == win::INVALID_HANDLE_VALUE) return;
  std::uint32_t written = 0;
  system.WriteFile(err, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
}

void ReportFatal(System& system, int number, std::string_view message, int unit, std::string_view file,
                 std::optional<std::uint32_t> system_code) {
  if (system_code) {
    char text[1024];
    std::uint32_t n = system.FormatMessageA(win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, *system_code, 0, text, sizeof text);
    std::string line(kSystemTag);
    if (n != 0 && n <= sizeof text) {
      line.append(text, n);
    } else {
      line += "FormatMessage failed for sysmem message number ";
      AppendNumber(line, static_cast<std::int32_t>(*system_code));
    }
    WriteStandardError(system, line);
  }

  std::string line(kFatalTag);
  AppendNumber(line, number);
  line += "): ";
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 'd') {
      AppendNumber(line, unit);
      ++i;
    } else if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's') {
      line += file;
      ++i;
    } else {
      line += message[i];
    }
  }
  line += "\r\n";
  WriteStandardError(system, line);

  CloseOpenFiles(system);
  EndProcess(system, static_cast<std::uint32_t>(number));
}

}  // namespace zq
