#include "machine/object_owner.h"

#include "system/run_user.h"

namespace zq {
namespace {

// Owned by Administrators; full access for Administrators and SYSTEM,
// nothing for anyone else.
constexpr wchar_t kMachineObjectAccess[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";

bool IsTheRunsOwnUser(SystemParts<Files, Processes, Sync> system, void* sid) {
  TokenUser user;
  return user.Read(system) && system.get<Sync>().EqualSid(sid, user.sid());
}

}  // namespace

MachineObjectSecurity::MachineObjectSecurity(Sync& sync) : descriptor_(sync) {
  void* descriptor = nullptr;
  const bool made = sync.ConvertStringSecurityDescriptorToSecurityDescriptorW(kMachineObjectAccess,
                                                                              win::SDDL_REVISION_1, &descriptor);
  descriptor_.adopt_if(made, descriptor);
  attributes_.lpSecurityDescriptor = descriptor_.get();
}

bool IsOwnedByTrusted(SystemParts<Files, Processes, Sync> system, Handle object) {
  Sync& sync = system.get<Sync>();
  void* owner = nullptr;  // within the descriptor
  void* descriptor = nullptr;
  const bool read = sync.GetSecurityInfo(object, win::SE_KERNEL_OBJECT, win::OWNER_SECURITY_INFORMATION, &owner,
                                         nullptr, nullptr, nullptr, &descriptor) == 0;
  LocalMemory held(sync);
  held.adopt_if(read, descriptor);
  return read && owner != nullptr &&
         (sync.IsWellKnownSid(owner, win::WinBuiltinAdministratorsSid) ||
          sync.IsWellKnownSid(owner, win::WinLocalSystemSid) || IsTheRunsOwnUser(system, owner));
}

}  // namespace zq
