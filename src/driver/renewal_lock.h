// One renewal at a time on a machine: the mutex Global\ZqRenew.Renewal,
// taken right after the log is opened and held until the process ends. Two
// runs at once would register the packages side by side and collide on the
// log and the batch file; the second waits instead.
#ifndef ZQRENEW_DRIVER_RENEWAL_LOCK_H_
#define ZQRENEW_DRIVER_RENEWAL_LOCK_H_

#include <string_view>

#include "driver/tool_state.h"

namespace zq {

inline constexpr std::string_view kWaitingLine = "Another renewal is running on this machine - waiting...";

struct RenewalLock {
  bool taken;   // false: the unattended limit ran out first
  bool waited;  // the waiting line was written
};

// Takes the lock, waiting for the run that holds it: attended until it ends,
// unattended within the run's limit. A lock left abandoned by a run that
// ended is taken over. Where no mutex can be had at all, the run goes on
// alone.
RenewalLock TakeRenewalLock(Tool& tool);

}  // namespace zq

#endif  // ZQRENEW_DRIVER_RENEWAL_LOCK_H_
