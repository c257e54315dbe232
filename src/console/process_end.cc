#include "console/process_end.h"

#include <atomic>

#include "console/key_wait.h"
#include "console/output_gate.h"
#include "system/file_in_writing.h"

namespace zq {
namespace {

// Set by the working thread, read by whichever thread ends the run.
std::atomic<RunEndHook> run_end_hook{nullptr};

std::uint32_t EndOfRun(std::uint32_t status, bool gate_closed) {
  const RunEndHook hook = run_end_hook.load();
  return hook != nullptr ? hook(status, gate_closed) : status;
}

void ReleaseWhatTheRunHolds(System& system) {
  CloseFileInWriting(system);
  RestoreConsoleInputMode(system);
}

}  // namespace

void SetRunEndHook(RunEndHook hook) { run_end_hook.store(hook); }

void EndTheProcess(System& system, std::uint32_t status) {
  ReleaseWhatTheRunHolds(system);
  const std::uint32_t ending = EndOfRun(status, false);
  EndProcess(system, ending);
}

void TerminateTheProcess(System& system, std::uint32_t status) {
  ReleaseWhatTheRunHolds(system);
  const std::uint32_t ending = EndOfRun(status, true);
  system.TerminateProcess(system.GetCurrentProcess(), ending);
  StopThisThread(system);
}

}  // namespace zq
