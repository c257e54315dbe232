// The run log (/log:FILE): every line the run writes to standard output and
// standard error is appended to it as well, in the same order and bytes,
// after one header line with the local date and time, the computer's name
// and the tool's version. It is held open until the process ends; lines
// come from the working thread and from the console's interrupt thread.
#ifndef ZQRENEW_CONSOLE_RUN_LOG_H_
#define ZQRENEW_CONSOLE_RUN_LOG_H_

#include <cstdint>
#include <string_view>

#include "system/owners.h"
#include "system/system.h"

namespace zq {

class RunLog {
 public:
  explicit RunLog(System& system) : system_(system), file_(system, nullptr) {}
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` (which ends with a NUL, not counted) for appending and
  // writes the header; from then on the run's lines go to it too. 0, or
  // the code of the failure: a file that cannot be opened, or a link to
  // some other file (ERROR_CANT_ACCESS_FILE), which is left untouched.
  std::uint32_t Open(std::string_view path);

 private:
  System& system_;
  FileHandle file_;
};

// Appends bytes to the run log, when there is one. A failed write is not
// reported: the console and the exit status still tell how the run went.
void AppendToRunLog(System& system, std::string_view bytes);

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_RUN_LOG_H_
