#include "console/fatal_report.h"

#include "common/text_field.h"
#include "console/key_wait.h"
#include "console/run_log.h"
#include "system/open_files.h"

namespace zq {
namespace {

constexpr std::string_view kSystemTag = "zqrenew: ";
constexpr std::string_view kFatalTag = "zqrenew fatal error (";

constexpr std::size_t kSystemTextRoom = 1024;
// Room for the longest line: a tag, the message and a path of the batch file.
using ReportLine = JoinedText<64 + kSystemTextRoom + 2 * PathField::kWidth>;

void AppendNumber(ReportLine& out, std::int64_t value) { out.Append(Decimal(value).view()); }

// The report may come from deep in a stage: its text is kept off the stack.
ReportLine line;
char system_text[kSystemTextRoom];

}  // namespace

void WriteStandardError(System& system, std::string_view bytes) {
  AppendToRunLog(system, bytes);
  Handle err = system.GetStdHandle(win::STD_ERROR_HANDLE);
  if (err == nullptr || err == win::INVALID_HANDLE_VALUE) return;
  std::uint32_t written = 0;
  system.WriteFile(err, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
}

void ReportFatal(System& system, int number, std::string_view message, int unit, std::string_view file,
                 std::optional<std::uint32_t> system_code) {
  if (system_code) {
    std::uint32_t n = system.FormatMessageA(win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, *system_code, 0, system_text, sizeof system_text);
    line = ReportLine({kSystemTag});
    if (n != 0 && n <= sizeof system_text) {
      line.Append(std::string_view(system_text, n));
    } else {
      line.Append("FormatMessage failed for sysmem message number ");
      AppendNumber(line, static_cast<std::int32_t>(*system_code));
    }
    WriteStandardError(system, line.view());
  }

  line = ReportLine({kFatalTag});
  AppendNumber(line, number);
  line.Append("): ");
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 'd') {
      AppendNumber(line, unit);
      ++i;
    } else if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's') {
      line.Append(file);
      ++i;
    } else {
      line.Append(std::string_view(&message[i], 1));
    }
  }
  line.Append("\r\n");
  WriteStandardError(system, line.view());

  CloseOpenFiles(system);
  RestoreConsoleInputMode(system);
  EndProcess(system, static_cast<std::uint32_t>(number));
}

}  // namespace zq
