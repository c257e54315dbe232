// What the fake reads of a security descriptor in SDDL, as Windows applies
// it: the owner, whether the DACL is protected from inheritance, and whom its
// allow entries give access ("(A;;GA;;;BA)": a generic or file right, and
// the trustee). Equivalent descriptors in other spellings read the same.
#ifndef ZQRENEW_TESTS_SUPPORT_SDDL_H_
#define ZQRENEW_TESTS_SUPPORT_SDDL_H_

#include <set>
#include <string>

namespace zq::testing_support {

struct Descriptor {
  std::string owner;  // empty: none named
  bool has_dacl = false;
  bool protected_dacl = false;
  std::set<std::string> allowed;  // trustees of the allow entries
};

inline Descriptor ParseSddl(const std::string& sddl) {
  Descriptor parsed;
  const std::size_t owner = sddl.find("O:");
  const std::size_t dacl = sddl.find("D:");
  if (owner != std::string::npos) {
    std::size_t end = owner + 2;
    while (end < sddl.size() && sddl[end] != '(' && !(end + 1 < sddl.size() && sddl[end + 1] == ':')) ++end;
    parsed.owner = sddl.substr(owner + 2, end - owner - 2);
  }
  if (dacl != std::string::npos) {
    parsed.has_dacl = true;
    parsed.protected_dacl = sddl.compare(dacl + 2, 1, "P") == 0;
    for (std::size_t at = sddl.find("(A;", dacl); at != std::string::npos; at = sddl.find("(A;", at + 1)) {
      const std::size_t end = sddl.find(')', at);
      const std::size_t trustee = sddl.rfind(';', end);
      if (end != std::string::npos && trustee != std::string::npos && trustee > at) {
        parsed.allowed.insert(sddl.substr(trustee + 1, end - trustee - 1));
      }
    }
  }
  return parsed;
}

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_SDDL_H_
