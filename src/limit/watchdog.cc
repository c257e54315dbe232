#include "limit/watchdog.h"

#include "common/text_field.h"
#include "console/log_line.h"
#include "console/output_gate.h"
#include "console/process_end.h"
#include "console/run_log.h"
#include "common/outcome.h"
#include "system/owners.h"

namespace zq {
namespace {

// The line at the limit, without its CR LF: a log's path may make it long,
// and what goes beyond the room is cut. Kept off the watchdog's stack.
struct LimitLine : JoinedText<1024> {
  static constexpr std::size_t kRoom = 1024;
  using JoinedText<1024>::JoinedText;
};
LimitLine limit_line;

// Starts `start` on a thread of its own and returns once it runs: it sets
// `started` first thing, and never looks at it again.
void StartThread(System& system, ThreadStart start, Watchdog* watchdog, Handle& started_slot) {
  KernelHandle started(system, system.CreateEventA(true, false));
  if (!started) return;
  started_slot = started.get();
  KernelHandle thread(system, system.CreateThread(start, watchdog));
  if (thread) system.WaitForSingleObject(started.get(), win::INFINITE);
}

}  // namespace

void Watchdog::Start(System& system, ConsoleOutput& output, const PackageInProgress& package,
                     std::uint32_t seconds) {
  system_ = &system;
  output_ = &output;
  package_ = &package;
  seconds_ = seconds;
  start_tick_ = system.GetTickCount();
  // Set when the watchdog begins to end the run; held to the end of the
  // process, as the last resort waits for it.
  ending_ = system.CreateEventA(true, false);
  StartThread(system, &Watchdog::Run, this, started_);
  if (ending_ != nullptr) StartThread(system, &Watchdog::RunLastResort, this, started_);
}

std::uint32_t Watchdog::Remaining() const {
  if (system_ == nullptr) return win::INFINITE;
  const std::uint32_t elapsed = system_->GetTickCount() - start_tick_;
  const std::uint32_t limit = seconds_ * 1000u;
  return elapsed < limit ? limit - elapsed : 0;
}

Watchdog::Deferral::Deferral(Watchdog& watchdog) : watchdog_(watchdog), deferred_(false) {
  int current = watchdog_.stage_.load();
  for (;;) {
    if (current == kEnding) StopThisThread(*watchdog_.system_);
    if (current != kWorking) return;  // within a deferral, or done
    if (watchdog_.stage_.compare_exchange_weak(current, kDeferred)) break;
  }
  deferred_ = true;
}

Watchdog::Deferral::~Deferral() {
  if (!deferred_) return;
  // At the limit the working thread is on its way to the end, which it
  // announces; before it, the watchdog watches again.
  if (watchdog_.Remaining() == 0) return;
  int expected = kDeferred;
  if (!watchdog_.stage_.compare_exchange_strong(expected, kWorking) && expected == kEnding) {
    StopThisThread(*watchdog_.system_);
  }
}

void Watchdog::Announce(std::uint32_t status) {
  status_.store(status);
  int current = stage_.load();
  while (current != kEnding && !stage_.compare_exchange_weak(current, kDone)) {
  }
  // The watchdog writes its line and ends the process: nothing more is done.
  if (current == kEnding) StopThisThread(*system_);
}

std::uint32_t Watchdog::Run(void* watchdog) {
  Watchdog& self = *static_cast<Watchdog*>(watchdog);
  System& system = *self.system_;
  system.SetEvent(self.started_);
  while (const std::uint32_t left = self.Remaining()) system.SleepEx(left, false);
  int expected = kWorking;
  if (self.stage_.compare_exchange_strong(expected, kEnding)) self.EndRun();
  // The working thread ends the run itself: it has the grace to do so.
  system.SleepEx(kGraceMilliseconds, false);
  if (self.stage_.exchange(kEnding) == kDone) self.EndWithOutcome();
  self.EndRun();
}

// Should the watchdog's own line to the console never return (an output
// that nobody reads), this ends the process all the same.
std::uint32_t Watchdog::RunLastResort(void* watchdog) {
  Watchdog& self = *static_cast<Watchdog*>(watchdog);
  System& system = *self.system_;
  system.SetEvent(self.started_);
  system.WaitForSingleObject(self.ending_, win::INFINITE);
  system.SleepEx(kSettleMilliseconds + kLastLineMilliseconds, false);
  TerminateTheProcess(system, ExitStatus(Outcome::kPackageTimedOut));
}

void Watchdog::EndWithOutcome() {
  TerminateTheProcess(*system_, status_.load());
}

void Watchdog::EndRun() {
  System& system = *system_;
  if (ending_ != nullptr) system.SetEvent(ending_);
  // A setup caught between its start and its resume never ran: it goes too.
  if (const Handle process = suspended_.exchange(nullptr); process != nullptr) {
    system.TerminateProcess(process, ExitStatus(Outcome::kPackageTimedOut));
  }
  // No other thread writes from here on: the line below is the last.
  CloseOutputGate(system, kSettleMilliseconds);

  const std::string_view package = package_ != nullptr ? package_->name() : std::string_view();
  const Decimal seconds(seconds_);
  if (!package.empty()) {
    limit_line = LimitLine({" ", package, " did not return within ", seconds.view(), " seconds"});
  } else {
    limit_line = LimitLine({" The renewal did not finish within ", seconds.view(), " seconds"});
    // A write that has not come back: the output that did not take its
    // line, not a package, is what kept the run.
    if (!ChannelIsFree(Channel::kOutput)) {
      limit_line.Append(": ").Append(output_->name()).Append(" did not take a line");
    } else if (!ChannelIsFree(Channel::kError)) {
      limit_line.Append(": standard error did not take a line");
    } else if (!ChannelIsFree(Channel::kLog)) {
      limit_line.Append(": the log ").Append(RunLogPath()).Append(" did not take a line");
    }
  }
  const JoinedText<LimitLine::kRoom + 2> line({limit_line.view(), "\r\n"});
  // The log first, as the console may not take the line; neither gets it
  // while a line of another thread is still being written there.
  if (ChannelIsFree(Channel::kLog)) LogLine(system, false).Add(line.view()).Finish();
  if (ChannelIsFree(Channel::kOutput)) output_->WriteLastLine(line.view());
  TerminateTheProcess(system, ExitStatus(Outcome::kPackageTimedOut));
}

}  // namespace zq
