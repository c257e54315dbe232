// The user this process runs as, by its SID's string form (S-1-5-21-...,
// S-1-5-18 for SYSTEM): what the security of the files the run makes names,
// and what the closing line shows where the account's name is not had. It
// is read from the process's own token, with no look-up that could wait on
// a domain controller.
#ifndef ZQRENEW_SYSTEM_RUN_USER_H_
#define ZQRENEW_SYSTEM_RUN_USER_H_

#include <cstddef>
#include <string_view>

#include "system/files.h"
#include "system/processes.h"
#include "system/sync.h"
#include "system/system_parts.h"

namespace zq {

// The user of the process's own token (TokenUser), read into a buffer of its
// own, which the SID lies in.
class TokenUser {
 public:
  // False where the token or its user could not be read.
  bool Read(SystemParts<Files, Processes, Sync> system);
  // The user's SID; null until a Read succeeded.
  void* sid() const { return sid_; }

 private:
  alignas(8) unsigned char buffer_[128] = {};  // a TOKEN_USER and its SID (at most 68 bytes)
  void* sid_ = nullptr;
};

class RunUserSid {
 public:
  // A SID's string form is at most 184 characters (15 sub-authorities).
  static constexpr std::size_t kRoom = 192;

  // Empty where the token or its user could not be read.
  std::string_view view() const { return std::string_view(text_, length_); }

 private:
  friend bool LearnRunUserSid(SystemParts<Files, Processes, Sync> system, RunUserSid& sid);
  char text_[kRoom] = {};
  std::size_t length_ = 0;
};

// False, leaving `sid` empty, where it could not be learnt.
bool LearnRunUserSid(SystemParts<Files, Processes, Sync> system, RunUserSid& sid);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_RUN_USER_H_
