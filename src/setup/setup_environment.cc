#include "setup/setup_environment.h"

#include <cstring>
#include <string>

#include "common/scope_exit.h"

namespace zq {
namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Whether `entry` (NAME=VALUE) sets `name` (ASCII); names are
// case-insensitive.
bool Sets(std::u16string_view entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != u'=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Upper(entry[i]) != Upper(static_cast<char16_t>(name[i]))) return false;
  }
  return true;
}

}  // namespace

SetupEnvironment::~SetupEnvironment() {
  if (block_ != nullptr) system_.HeapFree(heap_, 0, block_);
}

void SetupEnvironment::Append(std::u16string_view entry) {
  std::memcpy(block_ + length_, entry.data(), entry.size() * sizeof(char16_t));
  length_ += entry.size();
  block_[length_++] = u'\0';
}

std::uint32_t SetupEnvironment::Build() {
  Environment& system = system_;
  char16_t* const own = system.GetEnvironmentStringsW();
  // It fails only for want of memory, and sets no code of its own: the
  // last error would be another call's, 0 among them, taken for success.
  if (own == nullptr) return win::ERROR_NOT_ENOUGH_MEMORY;
  const ScopeExit give_back([&system, own] { system.FreeEnvironmentStringsW(own); });
  // Its entries with their NULs, the block's own NUL, and room for PATHEXT
  // where the tool has none: the block built never outgrows that.
  std::size_t own_length = 0;
  while (own[own_length] != u'\0') own_length += std::char_traits<char16_t>::length(own + own_length) + 1;
  const std::size_t units = own_length + kSetupPathExt.size() + 2;
  heap_ = system.GetProcessHeap();
  block_ = heap_ != nullptr ? static_cast<char16_t*>(system.HeapAlloc(heap_, 0, units * sizeof(char16_t))) : nullptr;
  if (block_ == nullptr) return win::ERROR_NOT_ENOUGH_MEMORY;
  length_ = 0;
  bool path_ext_set = false;
  for (const char16_t* at = own; *at != u'\0'; at += std::char_traits<char16_t>::length(at) + 1) {
    const std::u16string_view entry(at);
    if (Sets(entry, "NoDefaultCurrentDirectoryInExePath")) continue;
    if (Sets(entry, "PATHEXT")) {
      // One, however many the tool has (names that differ in case): the
      // room holds it once beside the other entries.
      if (!path_ext_set) Append(kSetupPathExt);
      path_ext_set = true;
      continue;
    }
    Append(entry);
  }
  if (!path_ext_set) Append(kSetupPathExt);
  block_[length_] = u'\0';
  return 0;
}

}  // namespace zq
