// One renewal at a time on a machine: the mutex Global\ZqRenew.Renewal,
// taken right after the log is opened and held until the process ends, and
// the setup's job Global\ZqRenew.Setup, which holds the machine for as long
// as a renewal's setup runs, after the renewal itself has ended (the setup's
// processes hold a handle to it, which keeps its name). Two runs at once would
// register the packages side by side, run two devenv /setup and collide on
// the log and the batch file; the second waits instead.
#ifndef ZQRENEW_MACHINE_RENEWAL_LOCK_H_
#define ZQRENEW_MACHINE_RENEWAL_LOCK_H_

#include <cstdint>
#include <string_view>

#include "console/console_output.h"
#include "console/error_reporter.h"
#include "limit/run_context.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {

inline constexpr std::string_view kWaitingLine = "Another renewal is running on this machine - waiting...";

class Watchdog;

// What the run holds of the machine afterwards: the mutex and the setup's
// job (each empty where none was had), to be kept to the end of the process.
struct RenewalLock {
  explicit RenewalLock(System& system) : mutex(system), job(system) {}
  KernelHandle mutex;
  KernelHandle job;
  bool taken = false;    // false: the machine was not had in time, or refused (69)
  bool waited = false;   // the waiting line was written
  bool refused = false;  // an object of the tool's name is another process's (reported)
};

// Takes the lock and the job, waiting for the run or the setup that holds
// them: attended until it ends,
// unattended while a quarter of the run's limit is still left after it, so
// that the passes are not cut by the limit. A lock left abandoned by a run
// that ended is taken over. Where no mutex can be had at all, the run goes
// on alone. An object of either name that existed is used only when its
// owner is Administrators, SYSTEM or the run's own user, and the job only
// while a setup runs in it (a job with nothing in it is waited for a
// moment, then refused): otherwise it is reported, and the unattended run
// ends (refused), the attended one goes on without it.
RenewalLock TakeRenewalLock(const RunContext& run);

// For /check: whether a renewal started now would wait, looked at without
// making any object and holding nothing afterwards: held where the mutex is
// owned by a live process or the setup's job has live processes. An object
// of the tool's name that a renewal would refuse is reported as a renewal
// reports it (kRefused).
enum class MachineState { kFree, kHeld, kRefused };
MachineState LookAtTheMachine(const RunContext& run);

}  // namespace zq

#endif  // ZQRENEW_MACHINE_RENEWAL_LOCK_H_
