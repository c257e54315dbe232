/*
 * Copies the process's own environment into a fixed block, entry by entry, leaving out
 * NoDefaultCurrentDirectoryInExePath and putting kSetupPathExt where PATHEXT stood, or at the end
 * if there was none. Append refuses an entry that would leave no space for the block's closing
 * NUL, which Build writes last. The block is complete only when Build returns 0.
 */
#include "driver/setup_environment.h"

#include <cstring>
#include <string>

namespace zq {
namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Whether `entry` (NAME=VALUE) sets `name` (ASCII); names are
// case-insensitive.
bool Sets(std::u16string_view entry, std::string_view name) {
  // The size test keeps the index in range; the '=' test keeps PATHEXTRA=1 from passing for
  // PATHEXT, since its character at index 7 is R.
  if (entry.size() <= name.size() || entry[name.size()] != u'=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Upper(entry[i]) != Upper(static_cast<char16_t>(name[i]))) return false;
  }
  return true;
}

}  // namespace

bool SetupEnvironment::Append(std::u16string_view entry) {
  if (length_ + entry.size() + 2 > kRoom) return false;  // its NUL, and the block's
  std::memcpy(block_ + length_, entry.data(), entry.size() * sizeof(char16_t));
  length_ += entry.size();
  block_[length_++] = u'\0';
  return true;
}

std::uint32_t SetupEnvironment::Build(System& system) {
  char16_t* const own = system.GetEnvironmentStringsW();
  if (own == nullptr) return system.GetLastError();
  length_ = 0;
  bool fits = true;
  bool path_ext_set = false;
  for (const char16_t* at = own; *at != u'\0' && fits; at += std::char_traits<char16_t>::length(at) + 1) {
    const std::u16string_view entry(at);
    if (Sets(entry, "NoDefaultCurrentDirectoryInExePath")) continue;
    if (Sets(entry, "PATHEXT")) {
      // The first PATHEXT is replaced in place; a later duplicate is dropped.
      if (!path_ext_set) fits = Append(kSetupPathExt);
      path_ext_set = true;
      continue;
    }
    fits = Append(entry);
  }
  system.FreeEnvironmentStringsW(own);
  if (fits && !path_ext_set) fits = Append(kSetupPathExt);
  if (!fits) return win::ERROR_NOT_ENOUGH_MEMORY;
  block_[length_] = u'\0';
  return 0;
}

}  // namespace zq
