#include "driver/renewal_lock.h"

#include <optional>

#include "console/console_line.h"
#include "driver/object_owner.h"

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

void ReportRefused(Tool& tool, std::string_view name, std::uint32_t code) {
  tool.errors.ReportError(JoinedText<64>({"opening ", name}).view(), static_cast<std::int32_t>(code));
}

// The passes begin only while a quarter of the limit is left: a run that
// waited longer for the machine would be cut by the limit half-way.
std::uint32_t QuarterOfTheLimit(const Tool& tool) { return tool.options.timeout_seconds * 250u; }

// How long a wait for the machine may still last, read afresh before each
// pause: unattended, up to the last quarter of the limit; attended, as long
// as it takes.
std::uint32_t WaitLimit(const Tool& tool) {
  const std::uint32_t left = tool.watchdog.Remaining();
  if (left == win::INFINITE) return win::INFINITE;
  const std::uint32_t quarter = QuarterOfTheLimit(tool);
  return left > quarter ? left - quarter : 0;
}

bool EnoughTimeLeft(const Tool& tool) {
  const std::uint32_t left = tool.watchdog.Remaining();
  return left == win::INFINITE || left >= QuarterOfTheLimit(tool);
}

bool HasLiveProcesses(System& system, Handle job) {
  JobObjectBasicAccountingInformation accounting;
  return system.QueryInformationJobObject(job, win::JobObjectBasicAccountingInformation, &accounting) &&
         accounting.ActiveProcesses > 0;
}

// The short wait for a job of the setup's name with nothing in it to go.
class EmptyJobWait {
 public:
  // Pauses a little and answers true while the wait lasts; false once it
  // is over, or once the run's wait for the machine is.
  bool Pause(Tool& tool) {
    const std::uint32_t now = tool.system.GetTickCount();
    if (!begun_) since_ = now;
    begun_ = true;
    const std::uint32_t spent = now - since_;
    const std::uint32_t limit = WaitLimit(tool);
    if (spent >= kEmptyJobPatienceMilliseconds || limit == 0) return false;
    tool.system.SleepEx(Shorter(limit, Shorter(kEmptyJobPatienceMilliseconds - spent, kEmptyJobPollMilliseconds)),
                        false);
    return true;
  }

 private:
  bool begun_ = false;
  std::uint32_t since_ = 0;
};

// What came of a step towards the machine.
enum class Step { kHad, kTimedOut, kRefused };

Step Refused(Tool& tool, const char* name, std::uint32_t code) {
  ReportRefused(tool, name, code);
  return Step::kRefused;
}

// A named object that the system did not give: another process's, which is
// reported, or none to be had at all, and the run goes on without it.
Step NotHad(Tool& tool, const char* name) {
  const std::uint32_t code = tool.system.GetLastError();
  if (!IsSomeoneElses(code)) return Step::kHad;
  return Refused(tool, name, code);
}

void WriteWaitingLine(Tool& tool, bool& waited) {
  if (!waited) WriteMessage(tool.output, kWaitingLine);
  waited = true;
}

// The mutex: held to the end of the process, it is left abandoned when a
// run ends while another waits for it, which for that run is the normal
// hand-over. One that existed is used only when it is the tool's.
Step TakeMutex(Tool& tool, const SecurityAttributes* security, bool& waited) {
  System& system = tool.system;
  tool.renewal_lock.reset(system.CreateMutexA(security, false, kRenewalName));
  if (!tool.renewal_lock.is_valid()) return NotHad(tool, kRenewalName);
  if (system.GetLastError() == win::ERROR_ALREADY_EXISTS && !IsOwnedByTrusted(system, tool.renewal_lock.get())) {
    tool.renewal_lock.reset();
    return Refused(tool, kRenewalName, kOthersOwnerCode);
  }
  const std::uint32_t at_once = system.WaitForSingleObject(tool.renewal_lock.get(), 0);
  if (at_once != win::WAIT_TIMEOUT) return Step::kHad;

  WriteWaitingLine(tool, waited);
  const Watchdog::Deferral waiting(tool.watchdog);
  // Taken, taken over, or (a wait that failed) gone on without, as where
  // no mutex can be had.
  if (system.WaitForSingleObject(tool.renewal_lock.get(), WaitLimit(tool)) == win::WAIT_TIMEOUT) {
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
Step TakeSetupJob(Tool& tool, const SecurityAttributes* security, bool& waited) {
  System& system = tool.system;
  EmptyJobWait empty;
  for (;;) {
    tool.setup_job.reset(system.CreateJobObjectA(security, kSetupName));
    if (!tool.setup_job.is_valid()) return NotHad(tool, kSetupName);
    if (system.GetLastError() != win::ERROR_ALREADY_EXISTS) return Step::kHad;  // made anew
    const bool trusted = IsOwnedByTrusted(system, tool.setup_job.get());
    const bool running = trusted && HasLiveProcesses(system, tool.setup_job.get());
    tool.setup_job.reset();
    if (!trusted) return Refused(tool, kSetupName, kOthersOwnerCode);
    if (!running) {
      if (!empty.Pause(tool)) return Refused(tool, kSetupName, kNoSetupCode);
      continue;
    }
    WriteWaitingLine(tool, waited);
    const Watchdog::Deferral waiting(tool.watchdog);
    const std::uint32_t limit = WaitLimit(tool);
    if (limit == 0) return Step::kTimedOut;
    system.SleepEx(Shorter(limit, kSetupPollMilliseconds), false);
  }
}

// For /check: the setup's job, opened and closed again. None when it is
// there with nothing in it.
std::optional<MachineState> LookAtTheJob(Tool& tool) {
  System& system = tool.system;
  const KernelHandle job(system, system.OpenJobObjectA(win::JOB_OBJECT_QUERY | win::READ_CONTROL, false, kSetupName));
  if (!job) {
    const std::uint32_t code = system.GetLastError();
    if (!IsSomeoneElses(code)) return MachineState::kFree;
    ReportRefused(tool, kSetupName, code);
    return MachineState::kRefused;
  }
  if (!IsOwnedByTrusted(system, job.get())) {
    ReportRefused(tool, kSetupName, kOthersOwnerCode);
    return MachineState::kRefused;
  }
  if (HasLiveProcesses(system, job.get())) return MachineState::kHeld;
  return std::nullopt;
}

}  // namespace

MachineState LookAtTheMachine(Tool& tool) {
  System& system = tool.system;
  {
    const KernelHandle mutex(
        system, system.OpenMutexA(win::SYNCHRONIZE | win::MUTEX_MODIFY_STATE | win::READ_CONTROL, false, kRenewalName));
    if (mutex) {
      if (!IsOwnedByTrusted(system, mutex.get())) {
        ReportRefused(tool, kRenewalName, kOthersOwnerCode);
        return MachineState::kRefused;
      }
      // Owned by a live process: a renewal would wait. Free, or left
      // abandoned by a run that ended: had for an instant and given back.
      const std::uint32_t wait = system.WaitForSingleObject(mutex.get(), 0);
      if (wait == win::WAIT_TIMEOUT) return MachineState::kHeld;
      if (wait == win::WAIT_OBJECT_0 || wait == win::WAIT_ABANDONED) system.ReleaseMutex(mutex.get());
    } else if (const std::uint32_t code = system.GetLastError(); IsSomeoneElses(code)) {
      ReportRefused(tool, kRenewalName, code);
      return MachineState::kRefused;
    }
  }
  EmptyJobWait empty;
  for (;;) {
    if (const std::optional<MachineState> state = LookAtTheJob(tool)) return *state;
    // Nothing runs in it. As a renewal would: looked at again a little,
    // with the handle closed, then refused.
    if (!empty.Pause(tool)) {
      ReportRefused(tool, kSetupName, kNoSetupCode);
      return MachineState::kRefused;
    }
  }
}

RenewalLock TakeRenewalLock(Tool& tool) {
  RenewalLock lock{false, false, false};
  const MachineObjectSecurity security(tool.system);
  Step step = TakeMutex(tool, security.attributes(), lock.waited);
  if (step == Step::kHad) step = TakeSetupJob(tool, security.attributes(), lock.waited);
  // An object the tool could not have as its own: an attended run, which
  // someone watches, goes on alone after the report (without the job).
  if (step == Step::kRefused && !tool.options.quiet) step = Step::kHad;
  lock.refused = step == Step::kRefused;
  lock.taken = step == Step::kHad && EnoughTimeLeft(tool);
  return lock;
}

}  // namespace zq
