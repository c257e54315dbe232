#include "driver/renewal_lock.h"

#include "console/console_line.h"

namespace zq {
namespace {

constexpr char kMutexName[] = "Global\\ZqRenew.Renewal";

}  // namespace

RenewalLock TakeRenewalLock(Tool& tool) {
  System& system = tool.system;
  tool.renewal_lock.Reset(system.CreateMutexA(false, kMutexName));
  if (!tool.renewal_lock.valid()) return RenewalLock{true, false};
  // Held to the end of the process, the mutex is left abandoned when a run
  // ends: for the next run that is the normal hand-over.
  const std::uint32_t at_once = system.WaitForSingleObject(tool.renewal_lock.get(), 0);
  if (at_once != win::WAIT_TIMEOUT) return RenewalLock{true, false};

  WriteMessage(tool.output, kWaitingLine);
  tool.watchdog.Enter(Watchdog::kWaiting);
  const std::uint32_t wait = system.WaitForSingleObject(tool.renewal_lock.get(), tool.watchdog.Remaining());
  if (wait == win::WAIT_TIMEOUT) {
    tool.watchdog.Enter(Watchdog::kDone);
    return RenewalLock{false, true};
  }
  // Taken, taken over, or (a wait that failed) gone on without, as where
  // no mutex can be had.
  tool.watchdog.Enter(Watchdog::kWorking);
  return RenewalLock{true, true};
}

}  // namespace zq
