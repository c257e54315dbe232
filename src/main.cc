// zqrenew: renews the registration of the Zq integration for Visual Studio
// 2005. Run without arguments it asks for one key at the end; /quiet runs it
// unattended (driver/options.h).
#include "driver/options.h"
#include "driver/tool.h"
#include "system/win32_system.h"

int main(int argc, char** argv) {
  zq::Win32System system;
  // Lives until the process ends: what the run holds is released only then.
  zq::Tool tool(system);
  zq::EndProcess(system, static_cast<unsigned>(zq::RunTool(tool, zq::ReadOptions(argc, argv))));
}
