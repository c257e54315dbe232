#include "system/same_name.h"

#include <cstdint>
#include <cstring>

namespace zq {
namespace {

constexpr std::int32_t kRoom = 32768;
constexpr std::int32_t kEqual = 2;  // CSTR_EQUAL

// Both names in UTF-16, kept off the stack.
char16_t first[kRoom];
char16_t second[kRoom];

// `name` in UTF-16 into `out`: its length, or 0 when it has no such form.
// No flag: every code page takes none, and both names convert alike.
std::int32_t Wide(Environment& environment, std::string_view name, char16_t* out) {
  if (name.size() >= static_cast<std::size_t>(kRoom)) return 0;
  return environment.MultiByteToWideChar(win::CP_ACP, 0, name.data(), static_cast<std::int32_t>(name.size()), out,
                                         kRoom);
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SameName(Environment& environment, std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  // In ASCII the system's capitals are ASCII's, in every code page: no
  // call is needed.
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
  }
  const std::int32_t a_units = Wide(environment, a, first);
  const std::int32_t b_units = Wide(environment, b, second);
  if (a_units <= 0 || b_units <= 0) return false;
  const std::int32_t compared = environment.CompareStringOrdinal(first, a_units, second, b_units, true);
  if (compared != 0) return compared == kEqual;
  if (environment.GetLastError() != win::ERROR_PROC_NOT_FOUND || a_units != b_units) return false;
  // Windows XP: both upper-cased in place, then unit by unit.
  const auto units = static_cast<std::uint32_t>(a_units);
  if (environment.CharUpperBuffW(first, units) != units || environment.CharUpperBuffW(second, units) != units) return false;
  return std::memcmp(first, second, units * sizeof(char16_t)) == 0;
}

}  // namespace zq
