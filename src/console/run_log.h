// The run log (/log:FILE): every message the run writes to standard output
// and standard error is appended to it as well, in the same order, each as
// one line in UTF-8 (console/log_line.h), after one header line with the
// tool's version, the mode, the computer's name and the local time with its
// offset from UTC; a run's record ends with its closing line. A file the
// tool creates (or finds empty) begins with UTF-8's byte-order mark. It is
// held open until the process ends; lines come from the working thread,
// the watchdog and the console's interrupt thread.
#ifndef ZQRENEW_CONSOLE_RUN_LOG_H_
#define ZQRENEW_CONSOLE_RUN_LOG_H_

#include <cstdint>
#include <string_view>

#include "console/output_gate.h"
#include "system/environment.h"
#include "system/files.h"
#include "system/owners.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

class RunLog {
 public:
  // A file, its header's computer name and local time, and its lines
  // converted to UTF-8 (console/log_line.h).
  explicit RunLog(SystemParts<Files, Sync, Environment> system) : system_(system), file_(system.get<Files>()) {}
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` (which ends with a NUL, not counted) for appending, shared
  // for reading, writing and deleting, so that another run can open it too.
  // 0, or the code of the failure: a file that cannot be opened, a link to
  // some other file (ERROR_CANT_ACCESS_FILE), which is left untouched, or
  // the code of a check that could not be made (`unverified` then true:
  // a log on a share, system/plain_file.h).
  std::uint32_t Open(std::string_view path, bool* unverified = nullptr);

  // Writes the header and then `first_line` (with its CR LF, or empty); from
  // then on the run's lines go to the log too. A run that waits for another
  // to end begins only then, so that the log holds one run after the other.
  // 0, or the code of the failed write.
  // `mode` names the run in the header: "renewal" or "check".
  std::uint32_t Begin(std::string_view mode, std::string_view first_line);

 private:
  SystemParts<Files, Sync, Environment> system_;
  FileHandle file_;
};

// Appends bytes to the run log, when there is one, as a write of `writer`
// (console/output_gate.h). 0, or the code of the failed write; after a
// failure nothing more is appended, so that the log never goes on past a
// gap.
std::uint32_t AppendToRunLog(SystemParts<Files, Sync> system, std::string_view bytes, Writer writer = Writer::kRun);

// Whether a run's record has begun and the log still takes lines.
bool RunLogIsOpen();

// The path the log was opened under, for the report of a failed write.
std::string_view RunLogPath();

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_RUN_LOG_H_
