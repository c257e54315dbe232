#include "setup/setup_outcome.h"

namespace zq {

Outcome SetupOutcome(const SetupEnd& end, int packages_not_loaded) {
  switch (end.kind) {
    case SetupEnd::kNotLaunched:
      // Another process held the batch file open or changed it: a later
      // try can do better. Every other cause stays until someone mends it.
      return end.exit_code == win::ERROR_SHARING_VIOLATION || end.exit_code == win::ERROR_INVALID_DATA
                 ? Outcome::kBatchHeld
                 : Outcome::kSetupNotLaunched;
    case SetupEnd::kLost:
      return Outcome::kSetupFailed;
    case SetupEnd::kTimedOut:
      return Outcome::kSetupTimedOut;
    case SetupEnd::kExited:
      if (end.exit_code == ExitStatus(Outcome::kCompleteRestartNeeded) ||
          end.exit_code == ExitStatus(Outcome::kCompleteRestartStarted)) {
        if (packages_not_loaded != 0) return Outcome::kPackagesSkipped;
        return end.exit_code == ExitStatus(Outcome::kCompleteRestartNeeded) ? Outcome::kCompleteRestartNeeded
                                                                            : Outcome::kCompleteRestartStarted;
      }
      if (end.exit_code != 0) return Outcome::kSetupFailed;
      break;
    case SetupEnd::kWaited:
      break;
  }
  return packages_not_loaded == 0 ? Outcome::kComplete : Outcome::kPackagesSkipped;
}

}  // namespace zq
