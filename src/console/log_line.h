// One message of the run as one line of the log, however the console wraps
// it: its bytes (in the ANSI code page, as the console gets them) joined
// whole, each run of line breaks inside it made one blank and those at its
// end left out, then converted to UTF-8 and ended by CR LF. A line that
// fits its room is appended by one write; a longer one goes out in pieces,
// still on one line. Nothing is held or converted while no log takes lines.
#ifndef ZQRENEW_CONSOLE_LOG_LINE_H_
#define ZQRENEW_CONSOLE_LOG_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/environment.h"
#include "system/files.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

class LogLine {
 public:
  // `gated`: each write passes the output gate, and the thread stops there
  // once it is closed; ungated, the watchdog's lines, which it writes once
  // it has closed the gate (console/output_gate.h). The bytes are converted
  // by the environment's code pages and appended to the log's file.
  explicit LogLine(SystemParts<Files, Sync, Environment> system, bool gated = true)
      : system_(system), gated_(gated) {}
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  LogLine& Add(std::string_view ansi);
  // Appends what is held and the line's end. 0, or the code of the first
  // write that failed.
  std::uint32_t Finish();

 private:
  static constexpr std::size_t kRoom = 256;
  void Hold(char byte);
  void Flush(bool end);

  SystemParts<Files, Sync, Environment> system_;
  bool gated_;
  bool started_ = false;
  bool pending_break_ = false;
  char held_[kRoom];
  std::size_t length_ = 0;
  std::uint32_t failure_ = 0;
};

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_LOG_LINE_H_
