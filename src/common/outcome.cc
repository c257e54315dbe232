#include "common/outcome.h"

namespace zq {
namespace {

constexpr bool RowsInOrder() {
  int row = 0;
  for (const OutcomeStatus& status : kOutcomeStatuses) {
    if (static_cast<int>(status.outcome) != row++) return false;
  }
  return row == static_cast<int>(Outcome::kUnlisted);
}
static_assert(RowsInOrder(), "every outcome has its row, in the order of the enumeration");

// The rows that share a status with a row before them: a cause or a mode
// of that row's status, told apart by their reason.
struct SharedStatus {
  Outcome row;
  Outcome shares_with;
};
constexpr SharedStatus kSharedStatuses[] = {{Outcome::kBatchHeld, Outcome::kSetupNotLaunched},
                                            {Outcome::kBatchNameTaken, Outcome::kSetupNotLaunched},
                                            {Outcome::kAttendedEnd, Outcome::kComplete},
                                            {Outcome::kSystemShutdown, Outcome::kConsoleClosed},
                                            {Outcome::kBatchNotVerified, Outcome::kFatalOpenFailure},
                                            {Outcome::kLogNotVerified, Outcome::kFatalLogNotOpened}};

constexpr const OutcomeStatus& Row(Outcome outcome) { return kOutcomeStatuses[static_cast<int>(outcome)]; }

constexpr bool Shares(Outcome outcome) {
  for (const SharedStatus& shared : kSharedStatuses) {
    if (shared.row == outcome) return true;
  }
  return false;
}

constexpr bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Every status tells one outcome, but for the rows that share one; every
// reason names one row; rows of one status have one event ID, and the ID
// stays within the message file's.
constexpr bool StatusesDistinct() {
  for (const OutcomeStatus& row : kOutcomeStatuses) {
    if (row.event_id < 1 || row.event_id > 1000 || CheckEventId(row) > 1000) return false;
    int uses = 0;
    int reasons = 0;
    for (const OutcomeStatus& other : kOutcomeStatuses) {
      if (other.status == row.status && !Shares(other.outcome)) ++uses;
      if (other.status == row.status && other.event_id != row.event_id) return false;
      if (SameText(other.reason, row.reason)) ++reasons;
    }
    if (uses != 1 || reasons != 1) return false;
  }
  for (const SharedStatus& shared : kSharedStatuses) {
    if (Row(shared.row).status != Row(shared.shares_with).status) return false;
    if (static_cast<int>(shared.row) < static_cast<int>(shared.shares_with)) return false;
  }
  return true;
}
static_assert(StatusesDistinct(), "every exit status tells one outcome");

// Every fatal failure ends with a status of the table.
constexpr bool FatalFailuresListed() {
  for (const FatalFailure& failure : kFatalFailures) {
    bool listed = false;
    for (const OutcomeStatus& row : kOutcomeStatuses) {
      const int outcome = static_cast<int>(row.outcome);
      listed = listed || (row.status == FatalStatus(failure) && outcome >= static_cast<int>(Outcome::kFatalPermissionDenied) &&
                          outcome <= static_cast<int>(Outcome::kFatalLogNotOpened));
    }
    if (!listed) return false;
  }
  return Row(Outcome::kControlC).status == kQuietControlCStatus &&
         Row(Outcome::kBadArgument).status == kBadArgumentStatus;
}
static_assert(FatalFailuresListed(), "every fatal failure and every named status has its row");

}  // namespace

const OutcomeStatus& RowOf(Outcome outcome) {
  return outcome == Outcome::kUnlisted ? kUnlistedEnd : Row(outcome);
}

const OutcomeStatus& RowOfStatus(std::uint32_t status) {
  for (const OutcomeStatus& row : kOutcomeStatuses) {
    if (row.status == status) return row;
  }
  return kUnlistedEnd;
}

std::uint32_t ExitStatus(Outcome outcome) { return RowOf(outcome).status; }

std::uint32_t MsiCode(std::uint32_t status) { return RowOfStatus(status).msi_code; }

std::uint32_t EventId(std::uint32_t status) { return RowOfStatus(status).event_id; }

std::uint16_t EventType(std::uint32_t status) { return RowOfStatus(status).event_type; }

std::uint32_t MappedStatus(bool msi_codes, const OutcomeStatus& row, std::uint32_t status) {
  return msi_codes ? row.msi_code : status;
}

}  // namespace zq
