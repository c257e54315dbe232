// The setup stage: a two-line batch file in the TEMP folder that sets up
// the Visual Studio command environment and runs "devenv /setup", run by
// the system's cmd in a minimized window from the IDE folder, then the wait
// (driver/setup_launch.h) and the closing line.
#ifndef ZQRENEW_DRIVER_DEVENV_SETUP_H_
#define ZQRENEW_DRIVER_DEVENV_SETUP_H_

#include "driver/outcome.h"
#include "driver/setup_launch.h"
#include "driver/tool_state.h"

namespace zq {

// Returns how the setup ended, after its closing line or a reported launch
// failure. A batch file that cannot be created, emptied, written or closed
// ends the process with a fatal report instead. `packages_not_loaded` comes
// from the register pass: the closing line does not claim success when
// packages were skipped. The run's outcome, announced to the watchdog
// before the closing line, is put in `outcome` when it is given.
SetupEnd RunDevenvSetup(Tool& tool, int packages_not_loaded, Outcome* outcome = nullptr);

}  // namespace zq

#endif  // ZQRENEW_DRIVER_DEVENV_SETUP_H_
