// zqrenew: renews the registration of the Zq integration for Visual Studio
// 2005. Run without arguments it asks for one key at the end; /quiet runs it
// unattended (run/options.h). The arguments are taken in UTF-16, as given
// (wmain): the ANSI ones would map what the code page lacks to look-alikes.
#include "console/process_end.h"
#include "run/options.h"
#include "run/tool.h"
#include "system/win32_system.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 unit");

int wmain(int argc, wchar_t** argv) {
  zq::Win32System system;
  // Lives until the process ends: what the run holds is released only then.
  zq::Tool tool(system);
  const auto* arguments = reinterpret_cast<const char16_t* const*>(argv);
  zq::EndTheProcess(system, static_cast<unsigned>(zq::RunTool(tool, zq::ReadOptions(argc, arguments))));
}
