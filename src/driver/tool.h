// The run of the tool: its stages in order, and what they share.
#ifndef ZQRENEW_DRIVER_TOOL_H_
#define ZQRENEW_DRIVER_TOOL_H_

#include "common/text_field.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "console/key_wait.h"
#include "system/system.h"

namespace zq {

struct Tool {
  explicit Tool(System& sys) : system(sys), output(sys), errors(output), keys(sys) {}

  System& system;
  ConsoleOutput output;
  ErrorReporter errors;
  KeyWait keys;
  // Filled once by FindInstallRoot; the later stages only read it.
  PathField InstallRoot;
};

// The entry: installs the interrupt handler, runs the stages and returns the
// exit status, 0 at every end through the final prompt.
int RunTool(System& system);

// Writes the prompt line and waits for one key.
void FinalPrompt(Tool& tool);

}  // namespace zq

#endif  // ZQRENEW_DRIVER_TOOL_H_
