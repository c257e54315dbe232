/*
 * Sends diagnostic lines to standard error and the run log, and ends the process after a fatal
 * failure. A StandardErrorLine passes each piece to its log line at once but gathers the pieces
 * for the stream in a buffer, which goes out through WriteToScreen when it is full or the object
 * is destroyed. ReportFatal relies on that: each of its lines lives in a block of its own, so both
 * are written, in order, before the process ends.
 */
#include "console/fatal_report.h"

#include "common/text_field.h"
#include "console/log_line.h"
#include "console/output_gate.h"
#include "console/process_end.h"
#include "console/run_log.h"
#include "system/owners.h"

namespace zq {
namespace {

constexpr std::string_view kSystemTag = "zqrenew: ";
constexpr std::string_view kFatalTag = "zqrenew fatal error (";

constexpr std::size_t kSystemTextRoom = 1024;

// The report may come from deep in a stage: its text is kept off the stack.
char system_text[kSystemTextRoom];

}  // namespace

// The handle is asked for on each call. Without a usable one the bytes are dropped, and the result
// of the write is not looked at.
void WriteToScreen(StandardErrorParts system, std::string_view bytes) {
  const GatePass pass(system.get<Sync>());
  Handle err = system.get<ConsoleDevice>().GetStdHandle(win::STD_ERROR_HANDLE);
  if (!IsUsableStdHandle(err)) return;
  std::uint32_t written = 0;
  const ChannelWrite error(system.get<Sync>(), Channel::kError);
  system.get<Files>().WriteFile(err, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
}

void WriteStandardError(StandardErrorParts system, std::string_view bytes) {
  // The log comes first and does not depend on the stream, so the line is logged even when there
  // is no standard error.
  LogLine log(system);
  log.Add(bytes);
  log.Finish();
  WriteToScreen(system, bytes);
}

StandardErrorLine::StandardErrorLine(StandardErrorParts system) : system_(system), log_(system) {}

StandardErrorLine::~StandardErrorLine() {
  Flush();
  log_.Finish();
}

StandardErrorLine& StandardErrorLine::Append(std::string_view piece) {
  log_.Add(piece);
  // Flushing before the piece is stored keeps it whole: with 2000 bytes held, a piece of 100 would
  // make 2100, so the 2000 go out first.
  if (length_ + piece.size() > kRoom) Flush();
  // Such a piece can never be held. The flush above has already emptied the buffer, so writing it
  // directly keeps the order.
  if (piece.size() > kRoom) {
    WriteToScreen(system_, piece);
    return *this;
  }
  for (char c : piece) held_[length_++] = c;
  return *this;
}

void StandardErrorLine::Flush() {
  // Avoids a write of zero bytes, for example in the destructor after a long last piece.
  if (length_ == 0) return;
  WriteToScreen(system_, std::string_view(held_, length_));
  length_ = 0;
}

void ReportFatal(FatalReportParts system, const FatalFailure& failure, int unit, std::string_view file,
                 std::optional<std::uint32_t> system_code) {
  if (system_code) {
    std::uint32_t text_length = system.get<Environment>().FormatMessageA(
        win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, *system_code, 0, system_text,
        sizeof system_text);
    StandardErrorLine text(system);
    text.Append(kSystemTag);
    // Zero means that no text was found; the upper bound keeps the view inside the buffer. The
    // fallback shows the code as a signed number, so 0x80040201 appears as -2147220991.
    if (text_length != 0 && text_length <= sizeof system_text) {
      text.Append(std::string_view(system_text, text_length));
    } else {
      // The system's own text, "sysmem" as it has always been spelt.
      text.Append("FormatMessage failed for sysmem message number ")
          .Append(Decimal(static_cast<std::int32_t>(*system_code)).view());
    }
  }

  {
    // The block must close before EndTheProcess, which does not return: the destructor writes the
    // line.
    StandardErrorLine line(system);
    line.Append(kFatalTag).Append(Decimal(failure.number).view()).Append("): ").Append(failure.text);
    line.Append(", unit ").Append(Decimal(unit).view()).Append(", file ").Append(file).Append("\r\n");
  }

  EndTheProcess(system, static_cast<std::uint32_t>(failure.number));
}

}  // namespace zq
