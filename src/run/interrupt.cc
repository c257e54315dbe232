#include "run/interrupt.h"

#include <atomic>
#include <string_view>

#include "console/fatal_report.h"
#include "console/process_end.h"

namespace zq {
namespace {

System* handler_system = nullptr;
std::uint32_t handler_control_c_status = 0;
// Set by the handler before its end reads it, on the same thread.
std::atomic<bool> shutting_down{false};

int OnControlEvent(std::uint32_t event) { return HandleInterrupt(*handler_system, event); }

}  // namespace

void InstallInterruptHandler(System& system, std::uint32_t control_c_status) {
  handler_system = &system;
  handler_control_c_status = control_c_status;
  shutting_down.store(false);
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
    case win::CTRL_LOGOFF_EVENT:
      // A user's log-off reaches every console process a service started
      // (a distribution agent's), whoever logs off: no reason to stop,
      // and the default handler would end the run between its passes. A
      // run's own console closes with CTRL_CLOSE_EVENT.
      return 1;
    case win::CTRL_SHUTDOWN_EVENT:
      // The system shuts down: the run ends with its console's close's
      // status and a reason of its own (a later try does better), with
      // its record, within the seconds Windows grants.
      line = "zqrenew: program aborting due to system-SHUTDOWN event\r\n";
      shutting_down.store(true);
      WriteStandardError(system, line);
      EndTheProcess(system, win::CTRL_CLOSE_EVENT);
    default:
      return 0;
  }
  WriteStandardError(system, line);
  EndTheProcess(system, event == win::CTRL_C_EVENT ? handler_control_c_status : event);
}

bool EndedByShutdown() { return shutting_down.load(); }

}  // namespace zq
