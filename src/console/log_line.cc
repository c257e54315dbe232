#include "console/log_line.h"

#include "console/output_gate.h"
#include "console/run_log.h"

namespace zq {

LogLine& LogLine::Add(std::string_view ansi) {
  if (!RunLogIsOpen()) return *this;
  for (char byte : ansi) {
    if (byte == '\r' || byte == '\n') {
      pending_break_ = started_;
      continue;
    }
    if (pending_break_) Hold(' ');
    pending_break_ = false;
    Hold(byte);
  }
  return *this;
}

void LogLine::Hold(char byte) {
  if (length_ == kRoom) Flush(false);
  held_[length_++] = byte;
  started_ = true;
}

std::uint32_t LogLine::Finish() {
  if (RunLogIsOpen()) Flush(true);
  return failure_;
}

void LogLine::Flush(bool end) {
  // Each byte of the ANSI code page is at most one UTF-16 unit, each unit
  // at most three bytes of UTF-8.
  char16_t wide[kRoom];
  char utf8[3 * kRoom + 2];
  Environment& environment = system_.get<Environment>();
  std::int32_t units = 0;
  if (length_ != 0) {
    units = environment.MultiByteToWideChar(win::CP_ACP, 0, held_, static_cast<std::int32_t>(length_), wide,
                                            static_cast<std::int32_t>(kRoom));
  }
  std::int32_t bytes = 0;
  if (units > 0) {
    bytes = environment.WideCharToMultiByte(win::CP_UTF8, 0, wide, units, utf8,
                                            static_cast<std::int32_t>(3 * kRoom), nullptr, nullptr);
  }
  if (bytes < 0) bytes = 0;
  length_ = 0;
  std::size_t size = static_cast<std::size_t>(bytes);
  if (end) {
    utf8[size++] = '\r';
    utf8[size++] = '\n';
  }
  if (size == 0) return;
  std::uint32_t code = 0;
  if (gated_) {
    const GatePass pass(system_.get<Sync>());
    code = AppendToRunLog(system_, std::string_view(utf8, size));
  } else {
    code = AppendToRunLog(system_, std::string_view(utf8, size), Writer::kWatchdog);
  }
  if (failure_ == 0) failure_ = code;
}

}  // namespace zq
