// The setup stage: a two-line batch file in the TEMP folder that sets up
// the Visual Studio command environment and runs "devenv /setup", run by
// the system's cmd in a minimized window from the IDE folder, then the wait
// (setup/setup_launch.h) and the closing line.
#ifndef ZQRENEW_SETUP_DEVENV_SETUP_H_
#define ZQRENEW_SETUP_DEVENV_SETUP_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/fatal_failures.h"
#include "common/outcome.h"
#include "console/console_output.h"
#include "setup/setup_launch.h"
#include "system/owners.h"
#include "system/system.h"
#include "system/system_parts.h"

namespace zq {

// Runs the setup stage and returns the run's outcome, after its closing
// line or a reported launch failure. A batch file that cannot be created,
// emptied, written or closed ends the process with a fatal report instead.
// `packages_not_loaded` comes from the register pass: the closing line does
// not claim success when packages were skipped. The outcome of a launched
// setup is announced to the watchdog before the closing line. `hold` is
// what the run holds for the setup (setup/setup_launch.h).
Outcome RunDevenvSetup(const RunContext& run, const SetupHold& hold, int packages_not_loaded);

// Where the batch file goes: its full path as the stage creates it, from
// TEMP as the process holds it; or the fatal failure that ends the stage
// before anything is created, and the path it names. Valid until the next
// call.
struct BatchPlan {
  const FatalFailure* failure;          // null: `path` is where the batch goes
  std::optional<std::uint32_t> code;    // the system's text the report shows first
  std::string_view path;
};
// TEMP is the environment's; the full path is asked of the files' part.
BatchPlan PlanBatchFile(SystemParts<Files, Environment> system);

// The fatal failure that the batch file's creation ends with when it fails
// with `code`.
const FatalFailure& CreationFailure(std::uint32_t code);

// What holds the batch's name where the run cannot make its own file there,
// and how a run ends for it: another process's handle, which a later try
// may find closed (kBatchHeld), or what stays until someone removes it
// (kBatchNameTaken). The earlier file is left as it is.
enum class NameHolder {
  kReadOnlyFile,
  kFolder,
  kLink,             // a hard link, a reparse point, a final path elsewhere
  kAnotherProcess,   // a handle that shares no deleting (32)
  kDeletionPending,  // deleted while a handle to it stays open (5)
  kMadeMeanwhile,    // made under the name between the deletion and the creation (80)
};
struct NameHeld {
  Outcome outcome;
  std::string_view what;  // "a read-only file", as the line names it
};
const NameHeld& NameHeldBy(NameHolder holder);

// The line that names what holds the name, and where:
//   Error while creating <path>: the name is held by <what>, not one this
//   run made
void ReportNameHeld(ConsoleOutput& output, std::string_view path, const NameHeld& held);

}  // namespace zq

#endif  // ZQRENEW_SETUP_DEVENV_SETUP_H_
