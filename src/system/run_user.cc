#include "system/run_user.h"

#include <cstring>

#include "system/owners.h"

namespace zq {

bool LearnRunUserSid(SystemParts<Files, Processes, Sync> system, RunUserSid& sid) {
  sid.length_ = 0;
  Sync& sync = system.get<Sync>();
  Handle opened = nullptr;
  KernelHandle token(sync);
  const bool token_opened =
      system.get<Files>().OpenProcessToken(system.get<Processes>().GetCurrentProcess(), win::TOKEN_QUERY, &opened);
  token.adopt_if(token_opened, opened);
  if (!token) return false;
  // A TOKEN_USER and the SID it points to (at most 68 bytes).
  alignas(8) unsigned char user[128];
  std::uint32_t length = 0;
  if (!sync.GetTokenInformation(token.get(), win::TokenUser, user, sizeof user, &length)) return false;
  void* user_sid = nullptr;  // TOKEN_USER's first field
  std::memcpy(&user_sid, user, sizeof user_sid);
  char16_t* text = nullptr;
  LocalMemory held(sync);
  const bool converted = user_sid != nullptr && sync.ConvertSidToStringSidW(user_sid, &text);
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
