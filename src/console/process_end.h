// Every end of the process goes through here: the normal end, the fatal
// report, the console's interrupt and the watchdog. A hard end may come at
// any point of the run, from any thread; what it must not leave behind is
// released here, in one place, first: the file being written is closed
// untouched, and the console input mode that a key wait changed is put
// back. The log, the batch lock, the machine's lock and the setup's job are
// kernel handles that go with the process.
#ifndef ZQRENEW_CONSOLE_PROCESS_END_H_
#define ZQRENEW_CONSOLE_PROCESS_END_H_

#include <cstdint>

#include "system/console_device.h"
#include "system/processes.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

// Whether the output gate (console/output_gate.h) is still open at an end,
// or the watchdog's end has closed it.
enum class Gate : bool { kOpen, kClosed };

// What a run does last at each of its ends, once it has begun: given the
// status the run ends with and the gate, it leaves the run's closing line,
// event and record and answers the status the process ends with. Null:
// none.
using RunEndHook = std::uint32_t (*)(std::uint32_t status, Gate gate);
void SetRunEndHook(RunEndHook hook);

// Releases what a hard end releases, and ends the process with `status`
// (ExitProcess).
[[noreturn]] void EndTheProcess(SystemParts<ConsoleDevice, Processes> system, std::uint32_t status);

// The same for the watchdog: TerminateProcess on the process, which ends it
// at once whatever its working thread waits for (a worker's answer, a write
// that does not come back) and runs nothing on its way out. The calling
// thread never returns.
[[noreturn]] void TerminateTheProcess(SystemParts<ConsoleDevice, Processes, Sync> system, std::uint32_t status);

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_PROCESS_END_H_
