// The run of the tool: its stages in order.
#ifndef ZQRENEW_RUN_TOOL_H_
#define ZQRENEW_RUN_TOOL_H_

#include "run/options.h"
#include "setup/setup_launch.h"
#include "run/tool_state.h"
#include "system/system.h"

namespace zq {

// The entry: installs the interrupt handler, runs the stages and returns the
// exit status. `tool` lives as long as the process, so that what it holds
// is released only when the process ends.
int RunTool(Tool& tool, const Options& options);

// The same, for a tool of its own and no arguments.
int RunTool(System& system);

// What every stage works within (limit/run_context.h); the root is empty
// until the installation root is found.
RunContext ContextOf(Tool& tool);

// Writes the prompt line and waits for one key.
void FinalPrompt(Tool& tool);

}  // namespace zq

#endif  // ZQRENEW_RUN_TOOL_H_
