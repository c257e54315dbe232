#include "setup/batch_security.h"

#include <string_view>

#include "system/run_user.h"

namespace zq {
namespace {

constexpr std::string_view kOwner = "O:";
constexpr std::string_view kAccess = "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;";
constexpr std::string_view kEnd = ")";

}  // namespace

BatchSecurity::BatchSecurity(SystemParts<Files, Processes, Sync> system) : descriptor_(system.get<Sync>()) {
  RunUserSid user;
  if (!LearnRunUserSid(system, user)) return;
  // "O:<user>D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;<user>)", in UTF-16.
  wchar_t text[kOwner.size() + kAccess.size() + kEnd.size() + 2 * RunUserSid::kRoom + 1];
  std::size_t length = 0;
  for (const std::string_view part : {kOwner, user.view(), kAccess, user.view(), kEnd}) {
    for (const char c : part) text[length++] = static_cast<wchar_t>(c);
  }
  text[length] = L'\0';
  void* descriptor = nullptr;
  const bool made =
      system.get<Sync>().ConvertStringSecurityDescriptorToSecurityDescriptorW(text, win::SDDL_REVISION_1, &descriptor);
  descriptor_.adopt_if(made, descriptor);
  attributes_.lpSecurityDescriptor = descriptor_.get();
}

}  // namespace zq
