// What every part of the seam shares: the last error a failed call leaves
// behind, and the close of a kernel handle, whichever part handed it out (a
// file, a mapping, a process, a job, a mutex, an event). Each part
// (registry.h, files.h, sync.h, ...) derives from it virtually, so that the
// whole (system.h) has it once.
#ifndef ZQRENEW_SYSTEM_KERNEL_H_
#define ZQRENEW_SYSTEM_KERNEL_H_

#include <cstdint>

#include "system/win_values.h"

namespace zq {

// SECURITY_ATTRIBUTES, without its size: a security descriptor (as
// ConvertStringSecurityDescriptorToSecurityDescriptorW makes it) and whether
// the handle is inherited. The named objects of two parts are made with it:
// the renewal's mutex (sync.h) and the setup's job (processes.h).
struct SecurityAttributes {
  void* lpSecurityDescriptor = nullptr;
  bool bInheritHandle = false;
};

class Kernel {
 public:
  virtual ~Kernel() = default;

  // The error code of the last call that failed on this thread.
  virtual std::uint32_t GetLastError() = 0;
  virtual bool CloseHandle(Handle object) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_KERNEL_H_
