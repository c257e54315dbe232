// How a run ended, and the exit status an unattended run gives for it, so
// that a software-distribution system can tell each outcome apart and retry
// only what can succeed. None of these collides with the fatal failures'
// numbers (console/fatal_failures.h), the interrupts' (1, 2) or the others
// below (67, 87).
#ifndef ZQRENEW_COMMON_OUTCOME_H_
#define ZQRENEW_COMMON_OUTCOME_H_

#include <cstdint>
#include <string_view>

namespace zq {

enum class Outcome {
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
};

struct OutcomeStatus {
  Outcome outcome;
  std::uint32_t status;
  std::string_view meaning;  // as the usage text lists it
};

// The one table of outcomes and their exit statuses.
inline constexpr OutcomeStatus kOutcomeStatuses[] = {
    {Outcome::kComplete, 0, "renewal complete, devenv /setup ended with 0"},
    {Outcome::kNoInstallation, 61, "no usable Visual Studio 2005 installation found"},
    {Outcome::kPackageFailed, 62, "a package could not be unregistered or registered"},
    {Outcome::kPackagesSkipped, 63, "package files did not load and were skipped"},
    {Outcome::kSetupNotLaunched, 64, "devenv /setup was not launched"},
    {Outcome::kSetupFailed, 65, "devenv /setup ended with a non-zero status"},
    {Outcome::kSetupTimedOut, 66, "devenv /setup did not finish within the time limit"},
    {Outcome::kPackageTimedOut, 68, "a package, or an output, did not return within the time limit"},
    {Outcome::kAnotherRenewal, 69, "another renewal was still running"},
    {Outcome::kCompleteRestartNeeded, 3010, "renewal complete, devenv /setup asks for a restart"},
    {Outcome::kCompleteRestartStarted, 1641, "renewal complete, devenv /setup started a restart"},
};

// Statuses that end a run outside that table and the fatal failures'.
inline constexpr std::uint32_t kQuietControlCStatus = 67;  // Ctrl-C during an unattended run
inline constexpr std::uint32_t kBadArgumentStatus = 87;   // ERROR_INVALID_PARAMETER

std::uint32_t ExitStatus(Outcome outcome);

// With /returncodes:msi, the code that distribution systems already know
// for a status of the tool's own: 0 complete; 3010 and 1641 complete with a
// restart, passed through; 1618 where a later try will do (64, 66, 69);
// 1602 for an interrupt (1, 2, 67); 1639 for a bad argument (87); 1622 for
// a log not opened (60); 1603 for every other failure.
std::uint32_t MsiCode(std::uint32_t status);

// The status a run ends with, in the mapping the options ask for.
std::uint32_t MappedStatus(bool msi_codes, std::uint32_t status);


}  // namespace zq

#endif  // ZQRENEW_COMMON_OUTCOME_H_
