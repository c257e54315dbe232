#include "console/process_end.h"

#include "console/key_wait.h"
#include "console/output_gate.h"
#include "system/file_in_writing.h"

namespace zq {
namespace {

void ReleaseWhatTheRunHolds(System& system) {
  CloseFileInWriting(system);
  RestoreConsoleInputMode(system);
}

}  // namespace

void EndTheProcess(System& system, std::uint32_t status) {
  ReleaseWhatTheRunHolds(system);
  EndProcess(system, status);
}

void TerminateTheProcess(System& system, std::uint32_t status) {
  ReleaseWhatTheRunHolds(system);
  system.TerminateProcess(system.GetCurrentProcess(), status);
  StopThisThread(system);
}

}  // namespace zq
