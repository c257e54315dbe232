#include "console/console_output.h"

#include <cstring>

#include "console/fatal_report.h"
#include "console/output_gate.h"
#include "console/run_log.h"
#include "system/owners.h"

namespace zq {
namespace {

constexpr std::size_t kMaxLine = 80;

}  // namespace

void WriteFailure(FatalReportParts system, int unit, std::uint32_t code) {
  ReportFatal(system, kWriteError, unit,
              unit == kConsoleUnit ? std::string_view("CONOUT$") : RunLogPath(), code);
}

void ConsoleOutput::Take() {
  taken_ = true;
  handle_ = system_.get<ConsoleDevice>().GetStdHandle(win::STD_OUTPUT_HANDLE);
  if (IsUsableStdHandle(handle_)) return;
  screen_ = true;
  // A process started without a console, or with its standard output
  // closed, still has the console screen when it has a console at all.
  handle_ = system_.get<Files>().CreateFileA("CONOUT$", win::GENERIC_READ | win::GENERIC_WRITE,
                                             win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING, 0);
  // With neither, the messages are dropped and the work still gets done.
  if (!IsUsableStdHandle(handle_)) handle_ = nullptr;
}

void ConsoleOutput::ReleaseWriteFailures() {
  holding_ = false;
  if (failed_) WriteFailure(system_, failure_unit_, failure_code_);
}

void ConsoleOutput::Failed(int unit, std::uint32_t code) {
  if (!holding_) WriteFailure(system_, unit, code);
  if (failed_) return;
  failed_ = true;
  failure_unit_ = unit;
  failure_code_ = code;
}

std::string_view ConsoleOutput::name() const { return screen_ ? "the console" : "standard output"; }

void ConsoleOutput::FinishLogLine(LogLine& line) {
  if (const std::uint32_t code = line.Finish(); code != 0) Failed(kRunLogUnit, code);
}

void ConsoleOutput::WriteLastLine(std::string_view line) {
  const ChannelWrite screen(system_.get<Sync>(), Channel::kOutput, Writer::kWatchdog);
  if (!taken_) Take();
  if (handle_ == nullptr || console_failed_) return;
  std::uint32_t written = 0;
  system_.get<Files>().WriteFile(handle_, line.data(), static_cast<std::uint32_t>(line.size()), &written);
}

void ConsoleOutput::WriteLine(const char* bytes, std::size_t length) {
  const GatePass pass(system_.get<Sync>());
  char line[kMaxLine + 2];
  std::memcpy(line, bytes, length);
  line[length] = '\r';
  line[length + 1] = '\n';
  // Counted before the output is taken: the watchdog takes it too, for its
  // line, when no write of the run is under way.
  const ChannelWrite screen(system_.get<Sync>(), Channel::kOutput);
  if (!taken_) Take();
  if (handle_ == nullptr || console_failed_) return;
  std::uint32_t written = 0;
  Files& files = system_.get<Files>();
  if (!files.WriteFile(handle_, line, static_cast<std::uint32_t>(length + 2), &written)) {
    const std::uint32_t code = files.GetLastError();
    console_failed_ = true;
    Failed(kConsoleUnit, code);
  }
}

}  // namespace zq
