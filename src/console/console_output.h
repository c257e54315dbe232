// The console output channel: the process's standard output, taken at the
// first message and held to the end of the run. Each finished output line
// reaches the system at once, in one write call.
#ifndef ZQRENEW_CONSOLE_CONSOLE_OUTPUT_H_
#define ZQRENEW_CONSOLE_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/fatal_report.h"
#include "console/log_line.h"

namespace zq {

// Ends the process with fatal report 38 for a write that `unit` (the
// console, or the run log's kRunLogUnit) refused with `code`.
[[noreturn]] void WriteFailure(FatalReportParts system, int unit, std::uint32_t code);

class ConsoleOutput {
 public:
  // Standard output, or the console screen opened as a file ("CONOUT$"); the
  // log's lines; a refused write's fatal report.
  explicit ConsoleOutput(FatalReportParts system) : system_(system) {}

  // Writes `length` bytes followed by CR LF to the console. A write the
  // system refuses ends the process with fatal report 38 (unit -1), unless
  // failures are held.
  void WriteLine(const char* bytes, std::size_t length);

  // Ends a message's line in the run log, which keeps every message, also
  // those that no console could show; a refused write is handled as the
  // console's is (unit 2).
  void FinishLogLine(LogLine& line);

  // While failures are held, a refused write does not end the run: that line
  // and every later one are dropped from where it failed, as nothing can
  // take them there, and the first refusal is kept. The package passes hold
  // them, so that an output that goes away mid-run (a pipe whose reader
  // quit, a full disk under the log) does not leave the packages
  // unregistered.
  void HoldWriteFailures() { holding_ = true; }
  // Ends the hold; after a refused write, ends the process with fatal
  // report 38 and the first refusal, as an unheld failure would.
  void ReleaseWriteFailures();

  // For the watchdog, once it has closed the output gate: writes `line` (with
  // its CR LF) to the console only, and nothing ends the run if it fails.
  void WriteLastLine(std::string_view line);

  const FatalReportParts& system() const { return system_; }

  // What the lines go to, as a line names it: "standard output", or "the
  // console" where the process has none and writes to the console screen.
  std::string_view name() const;

 private:
  void Take();
  void Failed(int unit, std::uint32_t code);

  FatalReportParts system_;
  bool taken_ = false;
  Handle handle_ = nullptr;  // stays null when no output can be had at all
  bool screen_ = false;      // the console screen, for want of a standard output
  bool holding_ = false;
  bool console_failed_ = false;
  bool failed_ = false;  // the first refusal, console or log
  int failure_unit_ = 0;
  std::uint32_t failure_code_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_CONSOLE_OUTPUT_H_
