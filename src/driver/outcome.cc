#include "driver/outcome.h"

namespace zq {

static_assert(sizeof kOutcomeStatuses / sizeof kOutcomeStatuses[0] == static_cast<int>(Outcome::kSetupTimedOut) + 1,
              "every outcome has its row, in the order of the enumeration");

std::uint32_t ExitStatus(Outcome outcome) {
  for (const OutcomeStatus& row : kOutcomeStatuses) {
    if (row.outcome == outcome) return row.status;
  }
  return kOutcomeStatuses[static_cast<int>(Outcome::kSetupFailed)].status;  // the table lists every outcome
}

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
