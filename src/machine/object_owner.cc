#include "machine/object_owner.h"

#include <cstring>

namespace zq {
namespace {

// Owned by Administrators; full access for Administrators and SYSTEM,
// nothing for anyone else.
constexpr wchar_t kMachineObjectAccess[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";

// A TOKEN_USER and the SID it points to (at most 68 bytes).
constexpr std::size_t kTokenUserRoom = 128;

bool IsTheRunsOwnUser(SystemParts<Files, Processes, Sync> system, void* sid) {
  Sync& sync = system.get<Sync>();
  Handle opened = nullptr;
  if (!system.get<Files>().OpenProcessToken(system.get<Processes>().GetCurrentProcess(), win::TOKEN_QUERY, &opened)) {
    return false;
  }
  const KernelHandle token(sync, opened);
  alignas(8) unsigned char user[kTokenUserRoom];
  std::uint32_t length = 0;
  if (!sync.GetTokenInformation(token.get(), win::TokenUser, user, sizeof user, &length)) return false;
  void* user_sid = nullptr;  // TOKEN_USER's first field
  std::memcpy(&user_sid, user, sizeof user_sid);
  return user_sid != nullptr && sync.EqualSid(sid, user_sid);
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
