#include "machine/renewal_lock.h"

#include <optional>

#include "common/text_field.h"
#include "console/console_line.h"
#include "machine/object_owner.h"
#include "limit/watchdog.h"

namespace zq {
namespace {

// The names of the machine's lock and of the setup's job, in the global
// namespace on every version of Windows: one name for every session, and
// kept while a handle to it is open, whichever process made it.
constexpr char kRenewalName[] = "Global\\ZqRenew.Renewal";
constexpr char kSetupName[] = "Global\\ZqRenew.Setup";

// How often a run looks again whether another renewal's setup has ended.
constexpr std::uint32_t kSetupPollMilliseconds = 250;
// A job of the setup's name with no process in it is no setup: another
// process holds the name open, a /check for an instant, or someone else for
// good. It is looked at again for this long before it is refused.
constexpr std::uint32_t kEmptyJobPatienceMilliseconds = 1000;
constexpr std::uint32_t kEmptyJobPollMilliseconds = 100;

// What an object of the tool's name that it does not use is reported with:
// another's owner (access denied), or a job that is no setup (it exists).
constexpr std::uint32_t kOthersOwnerCode = win::ERROR_ACCESS_DENIED;
constexpr std::uint32_t kNoSetupCode = win::ERROR_ALREADY_EXISTS;

std::uint32_t Shorter(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// An object of the tool's name that it could neither create nor open as
// its own: another process made it first, of another type or for others.
bool IsSomeoneElses(std::uint32_t code) {
  return code == win::ERROR_ACCESS_DENIED || code == win::ERROR_INVALID_HANDLE;
}

void ReportRefused(const RunContext& run, std::string_view name, std::uint32_t code) {
  run.errors.ReportError(JoinedText<64>({"opening ", name}).view(), static_cast<std::int32_t>(code));
}

// The passes begin only while a quarter of the limit is left: a run that
// waited longer for the machine would be cut by the limit half-way.
std::uint32_t QuarterOfTheLimit(const RunContext& run) { return run.timeout_seconds * 250u; }

// How long a wait for the machine may still last, read afresh before each
// pause: unattended, up to the last quarter of the limit; attended, as long
// as it takes.
std::uint32_t WaitLimit(const RunContext& run) {
  const std::uint32_t left = run.watchdog.Remaining();
  if (left == win::INFINITE) return win::INFINITE;
  const std::uint32_t quarter = QuarterOfTheLimit(run);
  return left > quarter ? left - quarter : 0;
}

bool EnoughTimeLeft(const RunContext& run) {
  const std::uint32_t left = run.watchdog.Remaining();
  return left == win::INFINITE || left >= QuarterOfTheLimit(run);
}

bool HasLiveProcesses(Processes& system, Handle job) {
  JobObjectBasicAccountingInformation accounting;
  return system.QueryInformationJobObject(job, win::JobObjectBasicAccountingInformation, &accounting) &&
         accounting.ActiveProcesses > 0;
}

// The short wait for a job of the setup's name with nothing in it to go.
class EmptyJobWait {
 public:
  // Pauses a little and answers true while the wait lasts; false once it
  // is over, or once the run's wait for the machine is.
  bool Pause(const RunContext& run) {
    const std::uint32_t now = run.system.GetTickCount();
    if (!begun_) since_ = now;
    begun_ = true;
    const std::uint32_t spent = now - since_;
    const std::uint32_t limit = WaitLimit(run);
    if (spent >= kEmptyJobPatienceMilliseconds || limit == 0) return false;
    run.system.SleepEx(Shorter(limit, Shorter(kEmptyJobPatienceMilliseconds - spent, kEmptyJobPollMilliseconds)),
                        false);
    return true;
  }

 private:
  bool begun_ = false;
  std::uint32_t since_ = 0;
};

// What came of a step towards the machine.
enum class Step { kHad, kTimedOut, kRefused };

Step Refused(const RunContext& run, const char* name, std::uint32_t code) {
  ReportRefused(run, name, code);
  return Step::kRefused;
}

// A named object that the system did not give: another process's, which is
// reported, or none to be had at all, and the run goes on without it.
Step NotHad(const RunContext& run, const char* name) {
  const std::uint32_t code = run.system.GetLastError();
  if (!IsSomeoneElses(code)) return Step::kHad;
  return Refused(run, name, code);
}

void WriteWaitingLine(const RunContext& run, bool& waited) {
  if (!waited) WriteMessage(run.output, kWaitingLine);
  waited = true;
}

// The mutex: held to the end of the process, it is left abandoned when a
// run ends while another waits for it, which for that run is the normal
// hand-over. One that existed is used only when it is the tool's.
Step TakeMutex(const RunContext& run, const SecurityAttributes* security, RenewalLock& lock) {
  System& system = run.system;
  lock.mutex.reset(system.CreateMutexA(security, false, kRenewalName));
  if (!lock.mutex.is_valid()) return NotHad(run, kRenewalName);
  if (system.GetLastError() == win::ERROR_ALREADY_EXISTS && !IsOwnedByTrusted(system, lock.mutex.get())) {
    lock.mutex.reset();
    return Refused(run, kRenewalName, kOthersOwnerCode);
  }
  const std::uint32_t at_once = system.WaitForSingleObject(lock.mutex.get(), 0);
  if (at_once != win::WAIT_TIMEOUT) return Step::kHad;

  WriteWaitingLine(run, lock.waited);
  const Watchdog::Deferral waiting(run.watchdog);
  // Taken, taken over, or (a wait that failed) gone on without, as where
  // no mutex can be had.
  if (system.WaitForSingleObject(lock.mutex.get(), WaitLimit(run)) == win::WAIT_TIMEOUT) {
    return Step::kTimedOut;
  }
  return Step::kHad;
}

// The setup's job, taken while the run holds the mutex. A job of that name
// with processes in it is the setup of a renewal that ended before its
// setup did (its processes hold the name), which holds the machine until it
// has ended. One with nothing in it, or another's, is never used: the setup
// runs only in a job this run made. Where no job can be made at all, the
// run goes on without (the setup is then not watched as a tree).
Step TakeSetupJob(const RunContext& run, const SecurityAttributes* security, RenewalLock& lock) {
  System& system = run.system;
  EmptyJobWait empty;
  for (;;) {
    lock.job.reset(system.CreateJobObjectA(security, kSetupName));
    if (!lock.job.is_valid()) return NotHad(run, kSetupName);
    if (system.GetLastError() != win::ERROR_ALREADY_EXISTS) return Step::kHad;  // made anew
    const bool trusted = IsOwnedByTrusted(system, lock.job.get());
    const bool running = trusted && HasLiveProcesses(system, lock.job.get());
    lock.job.reset();
    if (!trusted) return Refused(run, kSetupName, kOthersOwnerCode);
    if (!running) {
      if (!empty.Pause(run)) return Refused(run, kSetupName, kNoSetupCode);
      continue;
    }
    WriteWaitingLine(run, lock.waited);
    const Watchdog::Deferral waiting(run.watchdog);
    const std::uint32_t limit = WaitLimit(run);
    if (limit == 0) return Step::kTimedOut;
    system.SleepEx(Shorter(limit, kSetupPollMilliseconds), false);
  }
}

// For /check: the setup's job, opened and closed again. None when it is
// there with nothing in it.
std::optional<MachineState> LookAtTheJob(const RunContext& run) {
  System& system = run.system;
  const KernelHandle job(system, system.OpenJobObjectA(win::JOB_OBJECT_QUERY | win::READ_CONTROL, false, kSetupName));
  if (!job) {
    const std::uint32_t code = system.GetLastError();
    if (!IsSomeoneElses(code)) return MachineState::kFree;
    ReportRefused(run, kSetupName, code);
    return MachineState::kRefused;
  }
  if (!IsOwnedByTrusted(system, job.get())) {
    ReportRefused(run, kSetupName, kOthersOwnerCode);
    return MachineState::kRefused;
  }
  if (HasLiveProcesses(system, job.get())) return MachineState::kHeld;
  return std::nullopt;
}

}  // namespace

MachineState LookAtTheMachine(const RunContext& run) {
  System& system = run.system;
  {
    const KernelHandle mutex(
        system, system.OpenMutexA(win::SYNCHRONIZE | win::MUTEX_MODIFY_STATE | win::READ_CONTROL, false, kRenewalName));
    if (mutex) {
      if (!IsOwnedByTrusted(system, mutex.get())) {
        ReportRefused(run, kRenewalName, kOthersOwnerCode);
        return MachineState::kRefused;
      }
      // Owned by a live process: a renewal would wait. Free, or left
      // abandoned by a run that ended: had for an instant and given back.
      const std::uint32_t wait = system.WaitForSingleObject(mutex.get(), 0);
      if (wait == win::WAIT_TIMEOUT) return MachineState::kHeld;
      if (wait == win::WAIT_OBJECT_0 || wait == win::WAIT_ABANDONED) system.ReleaseMutex(mutex.get());
    } else if (const std::uint32_t code = system.GetLastError(); IsSomeoneElses(code)) {
      ReportRefused(run, kRenewalName, code);
      return MachineState::kRefused;
    }
  }
  EmptyJobWait empty;
  for (;;) {
    if (const std::optional<MachineState> state = LookAtTheJob(run)) return *state;
    // Nothing runs in it. As a renewal would: looked at again a little,
    // with the handle closed, then refused.
    if (!empty.Pause(run)) {
      ReportRefused(run, kSetupName, kNoSetupCode);
      return MachineState::kRefused;
    }
  }
}

RenewalLock TakeRenewalLock(const RunContext& run) {
  RenewalLock lock(run.system);
  const MachineObjectSecurity security(run.system);
  Step step = TakeMutex(run, security.attributes(), lock);
  if (step == Step::kHad) step = TakeSetupJob(run, security.attributes(), lock);
  // An object the tool could not have as its own: an attended run, which
  // someone watches, goes on alone after the report (without the job).
  if (step == Step::kRefused && !run.quiet) step = Step::kHad;
  lock.refused = step == Step::kRefused;
  lock.taken = step == Step::kHad && EnoughTimeLeft(run);
  return lock;
}

}  // namespace zq
