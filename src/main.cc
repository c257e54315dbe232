// zqrenew: renews the registration of the Zq integration for Visual Studio
// 2005. Takes no arguments; whatever the command line holds is ignored.
#include "driver/tool.h"
#include "system/win32_system.h"

int main() {
  zq::Win32System system;
  zq::EndProcess(system, static_cast<unsigned>(zq::RunTool(system)));
}
