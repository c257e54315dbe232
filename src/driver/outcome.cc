/*
 * Turns the way a run ended into an outcome, and an outcome into the exit status of the process.
 * ExitStatus indexes the table by the enumeration's value without a search, which is sound only
 * while the compile-time checks here hold.
 */
#include "driver/outcome.h"

namespace zq {

constexpr bool RowsInOrder() {
  int row = 0;
  for (const OutcomeStatus& status : kOutcomeStatuses) {
    if (static_cast<int>(status.outcome) != row++) return false;
  }
  // kAnotherRenewal has to stay the last enumerator: one added after it without a row would not be
  // noticed here.
  return row == static_cast<int>(Outcome::kAnotherRenewal) + 1;
}
static_assert(RowsInOrder(), "every outcome has its row, in the order of the enumeration");

// The statuses a run can end with outside the table: the interrupts' and
// the fatal failures' numbers, and the table's neighbours.
constexpr std::uint32_t kStatusesOutsideTheTable[] = {
    1, 2, 9, 28, 29, 30, 38, 42, 43, kLogNotOpenedStatus, kQuietControlCStatus, kBadArgumentStatus};

constexpr bool StatusesDistinct() {
  for (const OutcomeStatus& row : kOutcomeStatuses) {
    int same = 0;
    for (const OutcomeStatus& other : kOutcomeStatuses) same += other.status == row.status ? 1 : 0;
    for (std::uint32_t other : kStatusesOutsideTheTable) same += other == row.status ? 1 : 0;
    // Each row meets itself once, so 1 means unique and 2 or more a clash.
    if (same != 1) return false;
  }
  return true;
}
static_assert(StatusesDistinct(), "every exit status tells one outcome");

std::uint32_t ExitStatus(Outcome outcome) { return kOutcomeStatuses[static_cast<int>(outcome)].status; }

// A failed setup outranks skipped packages; kWaited brings no exit code to judge.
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
