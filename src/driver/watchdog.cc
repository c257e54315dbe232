#include "driver/watchdog.h"

#include "common/text_field.h"
#include "console/console_line.h"
#include "driver/outcome.h"
#include "registration/package_registrar.h"
#include "system/owners.h"

namespace zq {
namespace {

// How often the watchdog looks again while the working thread's own wait
// is about to end the run.
constexpr std::uint32_t kPollMilliseconds = 50;

// The process is about to end: nothing more is done on this thread.
[[noreturn]] void WaitForTheEnd(System& system) {
  for (;;) system.SleepEx(win::INFINITE, false);
}

}  // namespace

void Watchdog::Start(System& system, ConsoleOutput& output, std::uint32_t seconds) {
  system_ = &system;
  output_ = &output;
  seconds_ = seconds;
  start_tick_ = system.GetTickCount();
  // The thread sets the event first thing and never looks at it again; it
  // runs on after both handles are closed.
  FileHandle started(system, system.CreateEventA(true, false));
  if (!started.valid()) return;
  started_ = started.get();
  FileHandle thread(system, system.CreateThread(&Watchdog::Run, this));
  if (thread.valid()) system.WaitForSingleObject(started.get(), win::INFINITE);
}

std::uint32_t Watchdog::Remaining() const {
  if (system_ == nullptr) return win::INFINITE;
  const std::uint32_t elapsed = system_->GetTickCount() - start_tick_;
  const std::uint32_t limit = seconds_ * 1000u;
  return elapsed < limit ? limit - elapsed : 0;
}

void Watchdog::Enter(Stage stage) {
  int current = stage_.load();
  while (current != kEnding && !stage_.compare_exchange_weak(current, stage)) {
  }
  // The watchdog writes its line and ends the process: nothing more is done.
  if (current == kEnding) WaitForTheEnd(*system_);
}

std::uint32_t Watchdog::Run(void* watchdog) {
  Watchdog& self = *static_cast<Watchdog*>(watchdog);
  System& system = *self.system_;
  system.SetEvent(self.started_);
  for (;;) {
    if (const std::uint32_t left = self.Remaining(); left > 0) {
      system.SleepEx(left, false);
      continue;
    }
    int expected = kWorking;
    if (self.stage_.compare_exchange_strong(expected, kEnding)) self.EndRun();
    if (expected == kDone) return 0;
    system.SleepEx(kPollMilliseconds, false);
  }
}

void Watchdog::EndRun() {
  System& system = *system_;
  const PackageRegistrar* registrar = registrar_.load();
  const std::string_view package = registrar != nullptr ? registrar->package_in_progress() : std::string_view();
  const Decimal seconds(seconds_);
  if (package.empty()) {
    WriteMessage(*output_, JoinedText<80>({"The renewal did not finish within ", seconds.view(), " seconds"}).view());
  } else {
    WriteMessage(*output_, JoinedText<80>({package, " did not return within ", seconds.view(), " seconds"}).view());
  }
  // Not ExitProcess: it would wait for the loader lock that a hung DllMain
  // holds. The log, the batch lock and the renewal lock go with the process.
  system.TerminateProcess(system.GetCurrentProcess(), ExitStatus(Outcome::kPackageTimedOut));
  WaitForTheEnd(system);
}

}  // namespace zq
