/*
 * Makes security attributes from a fixed descriptor string, and tells whether a kernel object
 * belongs to Administrators, SYSTEM or the user of this process. An object created with that
 * descriptor has Administrators as owner and so passes the ownership test. A query that fails
 * counts as a foreign owner.
 */
#include "driver/object_owner.h"

#include <cstring>

namespace zq {
namespace {

// Owned by Administrators; full access for Administrators and SYSTEM,
// nothing for anyone else.
constexpr wchar_t kMachineObjectAccess[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";

// A TOKEN_USER and the SID it points to (at most 68 bytes).
constexpr std::size_t kTokenUserRoom = 128;

bool IsTheRunsOwnUser(System& system, void* sid) {
  Handle opened = nullptr;
  if (!system.OpenProcessToken(system.GetCurrentProcess(), win::TOKEN_QUERY, &opened)) return false;
  const KernelHandle token(system, opened);
  // Receives the structure and, behind it, the SID it points to, so the pointer read below is
  // valid only while this buffer lives; the alignment suits that pointer.
  alignas(8) unsigned char user[kTokenUserRoom];
  std::uint32_t length = 0;
  if (!system.GetTokenInformation(token.get(), win::TokenUser, user, sizeof user, &length)) return false;
  void* user_sid = nullptr;  // TOKEN_USER's first field
  std::memcpy(&user_sid, user, sizeof user_sid);
  return user_sid != nullptr && system.EqualSid(sid, user_sid);
}

}  // namespace

MachineObjectSecurity::MachineObjectSecurity(System& system) : system_(system) {
  void* descriptor = nullptr;
  if (system.ConvertStringSecurityDescriptorToSecurityDescriptorW(kMachineObjectAccess, win::SDDL_REVISION_1,
                                                                  &descriptor)) {
    // Allocated by the conversion and owned by this object until the destructor frees it, so the
    // attributes must not be used after that.
    attributes_.lpSecurityDescriptor = descriptor;
  }
}

MachineObjectSecurity::~MachineObjectSecurity() {
  if (attributes_.lpSecurityDescriptor != nullptr) system_.LocalFree(attributes_.lpSecurityDescriptor);
}

bool IsOwnedByTrusted(System& system, Handle object) {
  void* owner = nullptr;
  void* descriptor = nullptr;
  if (system.GetSecurityInfo(object, win::SE_KERNEL_OBJECT, win::OWNER_SECURITY_INFORMATION, &owner, nullptr,
                             nullptr, nullptr, &descriptor) != 0) {
    return false;
  }
  // The owner points into the descriptor, so all comparisons come before the LocalFree. The
  // process token is opened only when neither well-known SID matches.
  const bool trusted = owner != nullptr && (system.IsWellKnownSid(owner, win::WinBuiltinAdministratorsSid) ||
                                            system.IsWellKnownSid(owner, win::WinLocalSystemSid) ||
                                            IsTheRunsOwnUser(system, owner));
  if (descriptor != nullptr) system.LocalFree(descriptor);
  return trusted;
}

}  // namespace zq
