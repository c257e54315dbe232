// How a run ended, and everything each end is told by: the exit status of
// the tool's own, the code /returncodes:msi gives for it, the event's type
// and ID, and the short name that the detection record and the log's
// closing line give as its reason. This table is the one place all of them
// are read from, so that a renumbered row cannot shift what a distribution
// system receives; the documents' tables of statuses are held against it by
// a test.
#ifndef ZQRENEW_COMMON_OUTCOME_H_
#define ZQRENEW_COMMON_OUTCOME_H_

#include <cstdint>
#include <string_view>

#include "common/fatal_failures.h"
#include "system/win_values.h"

namespace zq {

enum class Outcome {
  // A renewal's outcomes (and /check's, which tells the one a renewal
  // started now would have), as the usage text lists them.
  kComplete,          // renewed, and devenv /setup ended with 0
  kNoInstallation,    // the registry key, its value, or a usable root is missing
  kPackageFailed,     // a package could not be unregistered or registered
  kPackagesSkipped,   // package files did not load and were skipped
  kSetupNotLaunched,  // the setup batch was not launched
  kSetupFailed,       // devenv /setup ended with a non-zero status (or its end was lost)
  kSetupTimedOut,     // devenv /setup was still running at the time limit
  kPackageTimedOut,   // the time limit ran out before the setup (a package or an output did not return)
  kAnotherRenewal,    // another renewal still held the machine at the time limit
  // Renewed, and devenv /setup ended with the code Windows Installer gives
  // a complete installation that needs a restart: the run ends with it.
  kCompleteRestartNeeded,   // ERROR_SUCCESS_REBOOT_REQUIRED
  kCompleteRestartStarted,  // ERROR_SUCCESS_REBOOT_INITIATED
  // The setup batch was not launched because another process held it open
  // (32) or changed it (13): the status of kSetupNotLaunched, but a later
  // try can do better.
  kBatchHeld,
  // The setup batch was not launched because its name was held by what the
  // run did not make and cannot replace: a read-only file, a folder, a
  // link, a file made under the name after the earlier one was deleted.
  // The status of kSetupNotLaunched: a retry alone does no better.
  kBatchNameTaken,
  // An attended run's end: 0 whatever happened (its final prompt, or a
  // Ctrl-C outside it).
  kAttendedEnd,
  // Interrupted.
  kControlBreak,
  kConsoleClosed,
  kControlC,  // during an unattended run
  // The system shut down: the status of kConsoleClosed, but a later try,
  // once the machine is up again, can do better.
  kSystemShutdown,
  // The fatal failures (common/fatal_failures.h), each its own row.
  kFatalPermissionDenied,
  kFatalCloseError,
  kFatalFileNotFound,
  kFatalOpenFailure,
  kFatalWriteError,
  kFatalNoSuchDevice,
  kFatalFileNameError,
  kFatalLogNotOpened,
  kBadArgument,  // an argument that is none of the switches, or one that needs /quiet or /check
  // The statuses of kFatalOpenFailure and kFatalLogNotOpened where the
  // check that the file is the plain file of its path could not be made
  // (a query failed for another cause than a link, as on a share): the
  // file lies where the tool cannot tell, and needs a local disk.
  kBatchNotVerified,
  kLogNotVerified,
  // A status outside the table: no row of its own (kUnlistedEnd).
  kUnlisted,
};

struct OutcomeStatus {
  Outcome outcome;
  std::uint32_t status;      // the exit status of the tool's own
  std::uint32_t msi_code;    // what /returncodes:msi ends with instead
  std::uint16_t event_type;  // EVENTLOG_*_TYPE: how the run went
  std::uint32_t event_id;    // tells the status (the message file holds 1 to 1000)
  std::string_view reason;   // the short name: the record's Reason, the closing line's reason=
  std::string_view meaning;  // as the usage text lists it
};

// The codes distribution systems know.
inline constexpr std::uint32_t kMsiSuccess = 0;
inline constexpr std::uint32_t kMsiInstallFailure = 1603;      // ERROR_INSTALL_FAILURE
inline constexpr std::uint32_t kMsiAnotherInstall = 1618;      // ERROR_INSTALL_ALREADY_RUNNING: try again later
inline constexpr std::uint32_t kMsiUserExit = 1602;            // ERROR_INSTALL_USEREXIT
inline constexpr std::uint32_t kMsiInvalidCommandLine = 1639;  // ERROR_INVALID_COMMAND_LINE
inline constexpr std::uint32_t kMsiLogFailure = 1622;          // ERROR_INSTALL_LOG_FAILURE

inline constexpr std::uint16_t kEventInformation = win::EVENTLOG_INFORMATION_TYPE;
inline constexpr std::uint16_t kEventWarning = win::EVENTLOG_WARNING_TYPE;
inline constexpr std::uint16_t kEventError = win::EVENTLOG_ERROR_TYPE;

constexpr std::uint32_t FatalStatus(const FatalFailure& failure) { return static_cast<std::uint32_t>(failure.number); }

// The one table of how a run ends, in the order of the enumeration. The
// event's ID is 100 + the status for the statuses below 100, 300 and 301
// for 3010 and 1641. The event's type: information for a complete
// renewal; a warning where it is complete but needs a restart, where a
// later try can do better (1618) and for an interrupt; an error else.
inline constexpr OutcomeStatus kOutcomeStatuses[] = {
    {Outcome::kComplete, 0, kMsiSuccess, kEventInformation, 100, "complete",
     "renewal complete, devenv /setup ended with 0"},
    {Outcome::kNoInstallation, 61, kMsiInstallFailure, kEventError, 161, "no-installation",
     "no usable Visual Studio 2005 installation found"},
    {Outcome::kPackageFailed, 62, kMsiInstallFailure, kEventError, 162, "package-failed",
     "a package could not be unregistered or registered"},
    {Outcome::kPackagesSkipped, 63, kMsiInstallFailure, kEventError, 163, "packages-skipped",
     "package files did not load and were skipped"},
    {Outcome::kSetupNotLaunched, 64, kMsiInstallFailure, kEventError, 164, "setup-not-launched",
     "devenv /setup was not launched"},
    {Outcome::kSetupFailed, 65, kMsiInstallFailure, kEventError, 165, "setup-failed",
     "devenv /setup ended with a non-zero status"},
    {Outcome::kSetupTimedOut, 66, kMsiAnotherInstall, kEventWarning, 166, "setup-timeout",
     "devenv /setup did not finish within the time limit"},
    {Outcome::kPackageTimedOut, 68, kMsiInstallFailure, kEventError, 168, "renewal-timeout",
     "a package, or an output, did not return within the time limit"},
    {Outcome::kAnotherRenewal, 69, kMsiAnotherInstall, kEventWarning, 169, "another-renewal",
     "another renewal was still running"},
    {Outcome::kCompleteRestartNeeded, 3010, 3010, kEventWarning, 300, "restart-needed",
     "renewal complete, devenv /setup asks for a restart"},
    {Outcome::kCompleteRestartStarted, 1641, 1641, kEventWarning, 301, "restart-started",
     "renewal complete, devenv /setup started a restart"},
    {Outcome::kBatchHeld, 64, kMsiAnotherInstall, kEventWarning, 164, "batch-held",
     "devenv /setup was not launched: another process held or changed the batch file"},
    {Outcome::kBatchNameTaken, 64, kMsiInstallFailure, kEventError, 164, "batch-name-taken",
     "devenv /setup was not launched: the batch file's name was held by what the run did not make"},
    {Outcome::kAttendedEnd, 0, kMsiSuccess, kEventInformation, 100, "attended", "the attended run's end"},
    {Outcome::kControlBreak, win::CTRL_BREAK_EVENT, kMsiUserExit, kEventWarning, 101, "ctrl-break",
     "interrupted by Ctrl-Break"},
    {Outcome::kConsoleClosed, win::CTRL_CLOSE_EVENT, kMsiUserExit, kEventWarning, 102, "console-closed",
     "the console window was closed"},
    {Outcome::kControlC, 67, kMsiUserExit, kEventWarning, 167, "ctrl-c", "interrupted by Ctrl-C"},
    {Outcome::kSystemShutdown, win::CTRL_CLOSE_EVENT, kMsiAnotherInstall, kEventWarning, 102, "shutdown",
     "the system shut down"},
    {Outcome::kFatalPermissionDenied, FatalStatus(kPermissionDenied), kMsiInstallFailure, kEventError, 109,
     "batch-permission-denied", kPermissionDenied.text},
    {Outcome::kFatalCloseError, FatalStatus(kCloseError), kMsiInstallFailure, kEventError, 128, "batch-close-error",
     kCloseError.text},
    {Outcome::kFatalFileNotFound, FatalStatus(kFileNotFound), kMsiInstallFailure, kEventError, 129, "temp-not-found",
     kFileNotFound.text},
    {Outcome::kFatalOpenFailure, FatalStatus(kOpenFailure), kMsiInstallFailure, kEventError, 130, "batch-open-failure",
     kOpenFailure.text},
    {Outcome::kFatalWriteError, FatalStatus(kWriteError), kMsiInstallFailure, kEventError, 138, "write-error",
     kWriteError.text},
    {Outcome::kFatalNoSuchDevice, FatalStatus(kNoSuchDevice), kMsiInstallFailure, kEventError, 142, "temp-no-such-device",
     kNoSuchDevice.text},
    {Outcome::kFatalFileNameError, FatalStatus(kFileNameError), kMsiInstallFailure, kEventError, 143, "batch-name-error",
     kFileNameError.text},
    {Outcome::kFatalLogNotOpened, FatalStatus(kLogNotOpened), kMsiLogFailure, kEventError, 160, "log-not-opened",
     "the log file could not be opened"},
    {Outcome::kBadArgument, 87, kMsiInvalidCommandLine, kEventError, 187, "bad-argument",
     "an argument that is not one of the above"},
    {Outcome::kBatchNotVerified, FatalStatus(kOpenFailure), kMsiInstallFailure, kEventError, 130, "batch-not-verified",
     "the batch file could not be told from a link: TEMP needs a local disk"},
    {Outcome::kLogNotVerified, FatalStatus(kLogNotOpened), kMsiLogFailure, kEventError, 160, "log-not-verified",
     "the log file could not be told from a link: the log needs a local disk"},
};

// /check's event: an ID of its own beside the renewal's, so that a query
// of the renewals' events leaves the dry runs out: the renewal's + 400
// (500 to 587, 700 and 701), within the message file's for every row; its
// type Information where a renewal can run, Warning where it would not
// (a dry run changes nothing).
inline constexpr std::uint32_t kCheckEventOffset = 400;
constexpr std::uint32_t CheckEventId(const OutcomeStatus& row) {
  return row.event_id + kCheckEventOffset <= 1000 ? row.event_id + kCheckEventOffset : row.event_id;
}
constexpr std::uint16_t CheckEventType(const OutcomeStatus& row) {
  return row.status == 0 ? kEventInformation : kEventWarning;
}

// What a status outside the table is told by: a failure.
inline constexpr OutcomeStatus kUnlistedEnd{Outcome::kUnlisted, 0, kMsiInstallFailure, kEventError, 1000, "unlisted", ""};

// The rows the usage text lists one by one: a renewal's outcomes.
inline constexpr int kRenewalOutcomes = static_cast<int>(Outcome::kCompleteRestartStarted) + 1;

// Statuses named where they are used.
inline constexpr std::uint32_t kQuietControlCStatus = 67;  // Ctrl-C during an unattended run
inline constexpr std::uint32_t kBadArgumentStatus = 87;   // ERROR_INVALID_PARAMETER

// The row of an outcome.
const OutcomeStatus& RowOf(Outcome outcome);
// The row of a status: the first of the table that has it (a cause or a
// mode that shares a status comes after the row it shares it with), or
// kUnlistedEnd.
const OutcomeStatus& RowOfStatus(std::uint32_t status);

std::uint32_t ExitStatus(Outcome outcome);

// Look-ups in the table by status, for a status of the tool's own.
std::uint32_t MsiCode(std::uint32_t status);
std::uint32_t EventId(std::uint32_t status);
std::uint16_t EventType(std::uint32_t status);

// The status a run ends with, in the mapping the options ask for.
std::uint32_t MappedStatus(bool msi_codes, const OutcomeStatus& row, std::uint32_t status);

}  // namespace zq

#endif  // ZQRENEW_COMMON_OUTCOME_H_
