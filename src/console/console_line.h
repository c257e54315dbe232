// One console message line in the making. Items are laid out on output lines
// of at most 80 columns, each beginning with a blank; an output line is
// written the moment it is complete, and the last one by FinishLine.
//
// Text (T1-T3): after an integer a separator blank is placed; a text that
// does not fit in the room the line had moves to a new line as a whole; a
// fresh line begins with a leading blank; a text longer than a line is cut
// into pieces of 79 bytes. Integer (N1-N3): a 12-column right-justified field,
// on a new line when fewer than 12 columns are left, with nothing before it.
// The run log gets the whole message as one line, laid out by the same
// rules without a width (console/log_line.h).
#ifndef ZQRENEW_CONSOLE_CONSOLE_LINE_H_
#define ZQRENEW_CONSOLE_CONSOLE_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console_output.h"
#include "console/output_gate.h"

namespace zq {

class ConsoleLine {
 public:
  static constexpr std::size_t kWidth = 80;
  static constexpr std::size_t kIntegerWidth = 12;

  explicit ConsoleLine(ConsoleOutput& output)
      : pass_(output.system().get<Sync>()), output_(output), log_(output.system()) {
    log_.Add(" ");
  }

  ConsoleLine& AddText(std::string_view text);
  ConsoleLine& AddInteger(std::int32_t value);
  void FinishLine();

 private:
  enum class Last { kNone, kText, kInteger };

  void Place(char byte) { bytes_[columns_++] = byte; }
  void WriteOut();

  // The whole message is one pass through the output gate: the watchdog's
  // line comes after all of it, on the console and in the log, or before it.
  GatePass pass_;
  ConsoleOutput& output_;
  LogLine log_;
  bool log_integer_ = false;  // the last item was an integer
  char bytes_[kWidth];
  std::size_t columns_ = 0;
  Last last_ = Last::kNone;
};

// Writes a message made of one text item.
void WriteMessage(ConsoleOutput& output, std::string_view text);

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_CONSOLE_LINE_H_
