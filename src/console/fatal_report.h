// The fatal report: the end of the run for failures that cannot go through
// the console message lines (a console line that cannot be written, a setup
// batch file that cannot be written). It goes to the standard error stream
// and ends the process with the failure's number as exit status.
#ifndef ZQRENEW_CONSOLE_FATAL_REPORT_H_
#define ZQRENEW_CONSOLE_FATAL_REPORT_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "system/system.h"

namespace zq {

// `message` holds the placeholders %d, replaced by `unit`, and %s, replaced
// by `file`. When `system_code` is given, its system text is written first.
[[noreturn]] void ReportFatal(System& system, int number, std::string_view message, int unit,
                              std::string_view file, std::optional<std::uint32_t> system_code);

// Writes bytes to the standard error stream; failures are ignored, as there
// is nowhere left to report them.
void WriteStandardError(System& system, std::string_view bytes);

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_FATAL_REPORT_H_
