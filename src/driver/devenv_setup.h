// The setup stage: a two-line batch file in the TEMP folder that sets up
// the Visual Studio command environment and runs "devenv /setup", launched
// through the shell in a minimized window, then a fixed 30-second wait.
#ifndef ZQRENEW_DRIVER_DEVENV_SETUP_H_
#define ZQRENEW_DRIVER_DEVENV_SETUP_H_

#include "driver/tool.h"

namespace zq {

// Returns after its closing line or a reported launch failure. A batch file
// that cannot be created, emptied, written or closed ends the process with
// a fatal report instead. `packages_not_loaded` comes from the register
// pass: the closing line does not claim success when packages were skipped.
void RunDevenvSetup(Tool& tool, int packages_not_loaded);

}  // namespace zq

#endif  // ZQRENEW_DRIVER_DEVENV_SETUP_H_
