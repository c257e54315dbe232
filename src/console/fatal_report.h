// The fatal report: the end of the run for failures that cannot go through
// the console message lines (a console line that cannot be written, a setup
// batch file that cannot be written). It goes to the standard error stream
// and ends the process with the failure's number as exit status.
#ifndef ZQRENEW_CONSOLE_FATAL_REPORT_H_
#define ZQRENEW_CONSOLE_FATAL_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/fatal_failures.h"
#include "console/log_line.h"
#include "system/console_device.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/processes.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

// What a line to standard error touches: the standard handle, written as a
// file, the output gate, and the log's line (console/log_line.h).
using StandardErrorParts = SystemParts<Files, ConsoleDevice, Sync, Environment>;
// A fatal report: the same, its system text, and the end of the process.
using FatalReportParts = SystemParts<Files, ConsoleDevice, Processes, Sync, Environment>;

// Writes the failure's line for `unit` and `file` and ends the process with
// its number. When `system_code` is given, its system text is written first.
[[noreturn]] void ReportFatal(FatalReportParts system, const FatalFailure& failure, int unit, std::string_view file,
                              std::optional<std::uint32_t> system_code);

// Writes bytes to the standard error stream, and as one line to the run
// log; failures are ignored, as there is nowhere left to report them.
void WriteStandardError(StandardErrorParts system, std::string_view bytes);

// One line for the standard error stream, joined piece after piece and never
// cut: a line longer than its room (a long path or argument) goes out in
// several writes, each piece whole.
class StandardErrorLine {
 public:
  explicit StandardErrorLine(StandardErrorParts system);
  ~StandardErrorLine();
  StandardErrorLine(const StandardErrorLine&) = delete;
  StandardErrorLine& operator=(const StandardErrorLine&) = delete;

  StandardErrorLine& Append(std::string_view piece);
  // Writes what is held to standard error; the log gets the whole line at
  // the end.
  void Flush();

 private:
  static constexpr std::size_t kRoom = 2048;
  StandardErrorParts system_;
  LogLine log_;
  char held_[kRoom];
  std::size_t length_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_FATAL_REPORT_H_
