/*
 * Turns an outcome into the exit status of a run and, where asked, into a Windows Installer code.
 * ExitStatus uses the outcome's number as an index into kOutcomeStatuses, and MappedStatus sends a
 * status through MsiCode only when `msi_codes` is set. Two compile-time checks guard the tables:
 * one on row order, one on each status having a single meaning.
 */
#include "common/outcome.h"

#include "common/fatal_failures.h"
#include "system/system.h"

namespace zq {

constexpr bool RowsInOrder() {
  int row = 0;
  for (const OutcomeStatus& status : kOutcomeStatuses) {
    if (static_cast<int>(status.outcome) != row++) return false;
  }
  // The last enumerator is named here, so one added after it must replace it. With values 0 to 10
  // the count must end at 11; a missing last row leaves 10 and fails.
  return row == static_cast<int>(Outcome::kCompleteRestartStarted) + 1;
}
static_assert(RowsInOrder(), "every outcome has its row, in the order of the enumeration");

// The statuses a run can end with outside the table: the interrupts' and
// the table's neighbours; and the fatal failures', from their own table.
constexpr std::uint32_t kOtherStatuses[] = {win::CTRL_BREAK_EVENT, win::CTRL_CLOSE_EVENT, kQuietControlCStatus,
                                            kBadArgumentStatus};

// Counts over all three tables together, so a status taken from one of them finds at least itself.
// A result of 2 means a clash, as if a fatal failure were also numbered 66.
constexpr int Uses(std::uint32_t status) {
  int uses = 0;
  for (const OutcomeStatus& row : kOutcomeStatuses) uses += row.status == status ? 1 : 0;
  for (const FatalFailure& failure : kFatalFailures) uses += static_cast<std::uint32_t>(failure.number) == status;
  for (std::uint32_t other : kOtherStatuses) uses += other == status ? 1 : 0;
  return uses;
}

constexpr bool StatusesDistinct() {
  for (const OutcomeStatus& row : kOutcomeStatuses) {
    if (Uses(row.status) != 1) return false;
  }
  for (const FatalFailure& failure : kFatalFailures) {
    if (Uses(static_cast<std::uint32_t>(failure.number)) != 1) return false;
  }
  for (std::uint32_t other : kOtherStatuses) {
    if (Uses(other) != 1) return false;
  }
  return true;
}
static_assert(StatusesDistinct(), "every exit status tells one outcome");

std::uint32_t ExitStatus(Outcome outcome) { return kOutcomeStatuses[static_cast<int>(outcome)].status; }

std::uint32_t MsiCode(std::uint32_t status) {
  constexpr std::uint32_t kInstallFailure = 1603;        // ERROR_INSTALL_FAILURE
  constexpr std::uint32_t kAnotherInstall = 1618;        // ERROR_INSTALL_ALREADY_RUNNING
  constexpr std::uint32_t kUserExit = 1602;              // ERROR_INSTALL_USEREXIT
  constexpr std::uint32_t kInvalidCommandLine = 1639;    // ERROR_INVALID_COMMAND_LINE
  constexpr std::uint32_t kLogFailure = 1622;            // ERROR_INSTALL_LOG_FAILURE
  switch (status) {
    case 0:
      return 0;
    case 3010:
    case 1641:
      return status;
    // These literals repeat statuses of kOutcomeStatuses, so renumbering a row there means
    // changing its label here too.
    case 64:
    case 66:
    case 69:
      return kAnotherInstall;
    case win::CTRL_BREAK_EVENT:
    case win::CTRL_CLOSE_EVENT:
    case kQuietControlCStatus:
      return kUserExit;
    case kBadArgumentStatus:
      return kInvalidCommandLine;
    default:
      // 60 is the one fatal failure with its own code; others, such as 9, end as 1603.
      return status == static_cast<std::uint32_t>(kLogNotOpened.number) ? kLogFailure : kInstallFailure;
  }
}

std::uint32_t MappedStatus(bool msi_codes, std::uint32_t status) { return msi_codes ? MsiCode(status) : status; }

}  // namespace zq
