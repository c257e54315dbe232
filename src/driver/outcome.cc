#include "driver/outcome.h"

namespace zq {

constexpr bool RowsInOrder() {
  int row = 0;
  for (const OutcomeStatus& status : kOutcomeStatuses) {
    if (static_cast<int>(status.outcome) != row++) return false;
  }
  return row == static_cast<int>(Outcome::kSetupTimedOut) + 1;
}
static_assert(RowsInOrder(), "every outcome has its row, in the order of the enumeration");

std::uint32_t ExitStatus(Outcome outcome) { return kOutcomeStatuses[static_cast<int>(outcome)].status; }

Outcome SetupOutcome(const SetupEnd& end, int packages_not_loaded) {
  switch (end.kind) {
    case SetupEnd::kNotLaunched:
      return Outcome::kSetupNotLaunched;
    case SetupEnd::kLost:
      return Outcome::kSetupFailed;
    case SetupEnd::kTimedOut:
      return Outcome::kSetupTimedOut;
    case SetupEnd::kExited:
      if (end.exit_code != 0) return Outcome::kSetupFailed;
      break;
    case SetupEnd::kWaited:
      break;
  }
  return packages_not_loaded == 0 ? Outcome::kComplete : Outcome::kPackagesSkipped;
}

}  // namespace zq
