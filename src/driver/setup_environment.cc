#include "driver/setup_environment.h"

#include <cstring>

namespace zq {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `entry` (NAME=VALUE) sets `name`; names are case-insensitive.
bool Sets(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Upper(entry[i]) != Upper(name[i])) return false;
  }
  return true;
}

}  // namespace

bool SetupEnvironment::Append(std::string_view entry) {
  if (length_ + entry.size() + 2 > kRoom) return false;  // its NUL, and the block's
  std::memcpy(block_ + length_, entry.data(), entry.size());
  length_ += entry.size();
  block_[length_++] = '\0';
  return true;
}

std::uint32_t SetupEnvironment::Build(System& system) {
  char* const own = system.GetEnvironmentStringsA();
  if (own == nullptr) return system.GetLastError();
  length_ = 0;
  bool fits = true;
  bool path_ext_set = false;
  for (const char* at = own; *at != '\0' && fits; at += std::strlen(at) + 1) {
    const std::string_view entry(at);
    if (Sets(entry, "NoDefaultCurrentDirectoryInExePath")) continue;
    if (Sets(entry, "PATHEXT")) {
      if (!path_ext_set) fits = Append(kSetupPathExt);
      path_ext_set = true;
      continue;
    }
    fits = Append(entry);
  }
  system.FreeEnvironmentStringsA(own);
  if (fits && !path_ext_set) fits = Append(kSetupPathExt);
  if (!fits) return win::ERROR_NOT_ENOUGH_MEMORY;
  block_[length_] = '\0';
  return 0;
}

}  // namespace zq
