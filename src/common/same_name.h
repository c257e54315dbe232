// The image walk's module names compare without regard to ASCII case. A
// file's name is compared as the file system compares it, outside ASCII
// too, by system/same_name.h.
#ifndef ZQRENEW_COMMON_SAME_NAME_H_
#define ZQRENEW_COMMON_SAME_NAME_H_

#include <cstddef>
#include <string_view>

namespace zq {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace zq

#endif  // ZQRENEW_COMMON_SAME_NAME_H_
