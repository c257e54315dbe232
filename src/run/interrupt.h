// The console's interrupt events: Ctrl-C, Ctrl-Break and closing the console
// window end the run at once, with the event's number as exit status; the
// system's shutdown ends it with the window's closing's status, told apart
// by its reason. A user's log-off is answered and the run goes on.
#ifndef ZQRENEW_RUN_INTERRUPT_H_
#define ZQRENEW_RUN_INTERRUPT_H_

#include <cstdint>

#include "system/system.h"

namespace zq {

// `control_c_status` is the exit status of a Ctrl-C: the event's own 0 for
// an attended run, which asks for nothing more, but never 0 for an
// unattended one, whose caller would take the interrupted run for a success.
void InstallInterruptHandler(System& system, std::uint32_t control_c_status = 0);

// Runs on the thread the system provides for the event. Ends the process for
// the three interrupt events and the shutdown; returns 1 (handled) for the
// log-off and 0 (not handled) for any other.
int HandleInterrupt(System& system, std::uint32_t event);

// Whether the run is ending because the system shuts down: its status is
// the window's close's, its outcome its own (kSystemShutdown).
bool EndedByShutdown();

}  // namespace zq

#endif  // ZQRENEW_RUN_INTERRUPT_H_
