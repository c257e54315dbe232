#include "console/process_end.h"

#include <atomic>

#include "console/key_wait.h"
#include "console/output_gate.h"
#include "system/file_in_writing.h"

namespace zq {
namespace {

// Set by the working thread, read by whichever thread ends the run.
std::atomic<RunEndHook> run_end_hook{nullptr};

std::uint32_t EndOfRun(std::uint32_t status, Gate gate) {
  const RunEndHook hook = run_end_hook.load();
  return hook != nullptr ? hook(status, gate) : status;
}

void ReleaseWhatTheRunHolds(ConsoleDevice& console) {
  CloseFileInWriting(console);  // closed as every kernel handle is, by any part
  RestoreConsoleInputMode(console);
}

}  // namespace

void SetRunEndHook(RunEndHook hook) {
  run_end_hook.store(hook);
}

void EndTheProcess(SystemParts<ConsoleDevice, Processes> system, std::uint32_t status) {
  ReleaseWhatTheRunHolds(system.get<ConsoleDevice>());
  const std::uint32_t ending = EndOfRun(status, Gate::kOpen);
  EndProcess(system.get<Processes>(), ending);
}

void TerminateTheProcess(SystemParts<ConsoleDevice, Processes, Sync> system, std::uint32_t status) {
  ReleaseWhatTheRunHolds(system.get<ConsoleDevice>());
  const std::uint32_t ending = EndOfRun(status, Gate::kClosed);
  Processes& processes = system.get<Processes>();
  processes.TerminateProcess(processes.GetCurrentProcess(), ending);
  StopThisThread(system.get<Sync>());
}

}  // namespace zq
