#include "driver/tool.h"

#include "common/logical.h"
#include "console/console_line.h"
#include "driver/devenv_setup.h"
#include "driver/install_root.h"
#include "driver/interrupt.h"
#include "registration/package_registrar.h"

namespace zq {

namespace {

// Once the unregister pass has begun, the packages must be registered again
// whatever becomes of the output: the passes run to their end, and a line
// that could not be written ends the run only then.
Logical RunPassesToTheirEnd(Tool& tool, PackageRegistrar& registrar) {
  tool.output.HoldWriteFailures();
  const Logical passes = registrar.RunPackagePasses();
  tool.output.ReleaseWriteFailures();
  return passes;
}

}  // namespace

void FinalPrompt(Tool& tool) {
  WriteMessage(tool.output, "Press any key to exit program");
  tool.keys.WaitForKey();
}

int RunTool(System& system) {
  Tool tool(system);
  return RunTool(tool, Options{});
}

int RunTool(Tool& tool, const Options& options) {
  System& system = tool.system;
  tool.options = options;
  InstallInterruptHandler(system);
  // Each stage reports its own failure; any failure goes to the prompt.
  PackageRegistrar registrar(system, tool.output, tool.errors, tool.InstallRoot);
  if (IsTrue(FindInstallRoot(tool)) && IsTrue(RunPassesToTheirEnd(tool, registrar))) {
    RunDevenvSetup(tool, registrar.packages_not_loaded());
  }
  FinalPrompt(tool);
  return 0;
}

}  // namespace zq
