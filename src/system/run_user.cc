#include "system/run_user.h"

#include <cstring>

#include "system/owners.h"

namespace zq {

bool TokenUser::Read(SystemParts<Files, Processes, Sync> system) {
  sid_ = nullptr;
  Sync& sync = system.get<Sync>();
  Handle opened = nullptr;
  KernelHandle token(sync);
  const bool token_opened =
      system.get<Files>().OpenProcessToken(system.get<Processes>().GetCurrentProcess(), win::TOKEN_QUERY, &opened);
  token.adopt_if(token_opened, opened);
  std::uint32_t length = 0;
  if (!token || !sync.GetTokenInformation(token.get(), win::TokenUser, buffer_, sizeof buffer_, &length)) return false;
  std::memcpy(&sid_, buffer_, sizeof sid_);  // TOKEN_USER's first field
  return sid_ != nullptr;
}

bool LearnRunUserSid(SystemParts<Files, Processes, Sync> system, RunUserSid& sid) {
  sid.length_ = 0;
  Sync& sync = system.get<Sync>();
  TokenUser user;
  if (!user.Read(system)) return false;
  char16_t* text = nullptr;
  LocalMemory held(sync);
  const bool converted = sync.ConvertSidToStringSidW(user.sid(), &text);
  held.adopt_if(converted, text);
  if (!held) return false;
  // ASCII only: "S-", digits and dashes.
  std::size_t n = 0;
  for (; text[n] != u'\0'; ++n) {
    if (n + 1 >= RunUserSid::kRoom || text[n] > 0x7F) return false;
    sid.text_[n] = static_cast<char>(text[n]);
  }
  sid.length_ = n;
  return n > 0;
}

}  // namespace zq
