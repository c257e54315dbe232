// One renewal at a time on a machine: the mutex ZqRenew\Renewal, taken right
// after the log is opened and held until the process ends, and the setup's
// job ZqRenew\Setup, which holds the machine for as long as a renewal's
// setup runs, after the renewal itself has ended. Two runs at once would
// register the packages side by side, run two devenv /setup and collide on
// the log and the batch file; the second waits instead.
#ifndef ZQRENEW_DRIVER_RENEWAL_LOCK_H_
#define ZQRENEW_DRIVER_RENEWAL_LOCK_H_

#include <string_view>

#include "driver/tool_state.h"

namespace zq {

inline constexpr std::string_view kWaitingLine = "Another renewal is running on this machine - waiting...";

struct RenewalLock {
  bool taken;    // false: the machine was not had in time, or refused (69)
  bool waited;   // the waiting line was written
  bool refused;  // an object of the tool's name is another process's (reported)
};

// Takes the lock and the job, waiting for the run or the setup that holds
// them: attended until it ends,
// unattended while a quarter of the run's limit is still left after it, so
// that the passes are not cut by the limit. A lock left abandoned by a run
// that ended is taken over. Where no mutex can be had at all, the run goes
// on alone.
RenewalLock TakeRenewalLock(Tool& tool);

// For /check: whether another renewal, or a renewal's setup that still runs,
// holds the machine, looked at without taking it or making any object. An
// object of the tool's name that is another process's is reported as a
// renewal reports it (kRefused).
enum class MachineState { kFree, kHeld, kRefused };
MachineState LookAtTheMachine(Tool& tool);

}  // namespace zq

#endif  // ZQRENEW_DRIVER_RENEWAL_LOCK_H_
