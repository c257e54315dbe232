#include "run/interrupt.h"

#include <string_view>

#include "console/fatal_report.h"
#include "console/process_end.h"

namespace zq {
namespace {

System* handler_system = nullptr;
std::uint32_t handler_control_c_status = 0;

int OnControlEvent(std::uint32_t event) { return HandleInterrupt(*handler_system, event); }

}  // namespace

void InstallInterruptHandler(System& system, std::uint32_t control_c_status) {
  handler_system = &system;
  handler_control_c_status = control_c_status;
  system.SetConsoleCtrlHandler(&OnControlEvent, true);
}

int HandleInterrupt(System& system, std::uint32_t event) {
  std::string_view line;
  switch (event) {
    case win::CTRL_C_EVENT:
      line = "zqrenew: program aborting due to control-C event\r\n";
      break;
    case win::CTRL_BREAK_EVENT:
      line = "zqrenew: program aborting due to control-BREAK event\r\n";
      break;
    case win::CTRL_CLOSE_EVENT:
      line = "zqrenew: program aborting due to window-CLOSE event\r\n";
      break;
    default:
      return 0;
  }
  WriteStandardError(system, line);
  EndTheProcess(system, event == win::CTRL_C_EVENT ? handler_control_c_status : event);
}

}  // namespace zq
