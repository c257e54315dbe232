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

// The line at the limit: a log's path may make it long, and what goes
// beyond the room is cut before its CR LF. Kept off the watchdog's stack.
constexpr std::size_t kLimitLineRoom = 1024;
JoinedText<kLimitLineRoom> limit_line;
JoinedText<kLimitLineRoom + 2> limit_line_ended;

// Once the gate is closed: the package whose code runs, or else the output
// whose write has not come back, is what kept the run.
std::string_view MakeLimitLine(std::string_view package, std::uint32_t seconds, std::string_view output) {
  const Decimal limit(seconds);
  if (!package.empty()) {
    limit_line = JoinedText<kLimitLineRoom>({" ", package, " did not return within ", limit.view(), " seconds"});
  } else {
    limit_line = JoinedText<kLimitLineRoom>({" The renewal did not finish within ", limit.view(), " seconds"});
    if (!ChannelIsFree(Channel::kOutput)) {
      limit_line.Append(": ").Append(output).Append(" did not take a line");
    } else if (!ChannelIsFree(Channel::kError)) {
      limit_line.Append(": standard error did not take a line");
    } else if (!ChannelIsFree(Channel::kLog)) {
      limit_line.Append(": the log ").Append(RunLogPath()).Append(" did not take a line");
    }
  }
  limit_line_ended = JoinedText<kLimitLineRoom + 2>({limit_line.view(), "\r\n"});
  return limit_line_ended.view();
}

// Starts `start` on a thread of its own and returns once it runs: it sets
// `started` (an event that resets as its wait returns) first thing. The
// thread runs on without its handle.
void StartThread(System& system, ThreadStart start, Watchdog* watchdog, const HeldToTheEnd& started) {
  if (!started) return;  // a start that cannot be waited for is not made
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
  started_.adopt(system.CreateEventA(false, false));
  ending_.adopt(system.CreateEventA(true, false));
  StartThread(system, &Watchdog::Run, this, started_);
  if (ending_) StartThread(system, &Watchdog::RunLastResort, this, started_);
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

void Watchdog::Announce(Outcome outcome) {
  status_.store(ExitStatus(outcome));
  announced_.store(static_cast<int>(outcome));
  int current = stage_.load();
  while (current != kEnding && !stage_.compare_exchange_weak(current, kDone)) {
  }
  // The watchdog writes its line and ends the process: nothing more is done.
  if (current == kEnding) StopThisThread(*system_);
}

std::uint32_t Watchdog::Run(void* watchdog) {
  Watchdog& self = *static_cast<Watchdog*>(watchdog);
  System& system = *self.system_;
  system.SetEvent(self.started_.get());
  while (const std::uint32_t left = self.Remaining()) system.SleepEx(left, false);
  int expected = kWorking;
  if (self.stage_.compare_exchange_strong(expected, kEnding)) self.EndRun();
  // The working thread ends the run itself: it has the grace to do so.
  system.SleepEx(kGraceMilliseconds, false);
  if (self.stage_.exchange(kEnding) == kDone) self.EndWithOutcome();
  self.EndRun();
}

// Should a write of the watchdog's end never return (an output that nobody
// reads, a log on a stalled share), this ends the process all the same, a
// bounded while after that end began, with the status it ends with. A wait
// that fails leaves the run to the watchdog: it never ends a run that the
// watchdog has not begun to end.
std::uint32_t Watchdog::RunLastResort(void* watchdog) {
  Watchdog& self = *static_cast<Watchdog*>(watchdog);
  System& system = *self.system_;
  system.SetEvent(self.started_.get());
  if (system.WaitForSingleObject(self.ending_.get(), win::INFINITE) != win::WAIT_OBJECT_0) return 0;
  system.SleepEx(kSettleMilliseconds + kLastLineMilliseconds, false);
  TerminateTheProcess(system, self.ending_status_.load());
}

// What each of the watchdog's ends does first, before it writes anything:
// should one of its writes never return, the last resort ends the process
// with `status`.
void Watchdog::ArmLastResort(std::uint32_t status) {
  ending_status_.store(status);
  if (ending_) system_->SetEvent(ending_.get());
}

// The outcome is known, and the working thread has not ended the run within
// the grace: its last lines come before the closing line, or not at all.
void Watchdog::EndWithOutcome() {
  const std::uint32_t status = status_.load();
  ArmLastResort(status);
  CloseOutputGate(*system_, kSettleMilliseconds);
  TerminateTheProcess(*system_, status);
}

void Watchdog::EndRun() {
  System& system = *system_;
  const std::uint32_t timed_out = ExitStatus(Outcome::kPackageTimedOut);
  ArmLastResort(timed_out);
  // A setup caught between its start and its resume never ran: it goes too.
  if (const Handle process = suspended_.exchange(nullptr); process != nullptr) {
    system.TerminateProcess(process, timed_out);
  }
  // No other thread writes from here on: the line below is the last.
  CloseOutputGate(system, kSettleMilliseconds);
  const std::string_view line = MakeLimitLine(package_ != nullptr ? package_->name() : std::string_view(), seconds_,
                                              output_->name());
  // The log first, as the console may not take the line; neither gets it
  // while a line of another thread is still being written there.
  if (ChannelIsFree(Channel::kLog)) LogLine(system, false).Add(line).Finish();
  if (ChannelIsFree(Channel::kOutput)) output_->WriteLastLine(line);
  TerminateTheProcess(system, timed_out);
}

}  // namespace zq
