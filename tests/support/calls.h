// Matchers over the fake's call log: whether, how often and where a call
// that begins with a prefix was made.
#ifndef ZQRENEW_TESTS_SUPPORT_CALLS_H_
#define ZQRENEW_TESTS_SUPPORT_CALLS_H_

#include <algorithm>
#include <string>

#include "support/fake_base.h"

namespace zq::testing_support {

inline bool Begins(const std::string& call, const std::string& prefix) { return call.rfind(prefix, 0) == 0; }

inline int Count(const FakeBase& system, const std::string& prefix) {
  return static_cast<int>(std::count_if(system.calls.begin(), system.calls.end(),
                                        [&](const std::string& call) { return Begins(call, prefix); }));
}

inline bool Called(const FakeBase& system, const std::string& prefix) { return Count(system, prefix) > 0; }

// The position of the first such call, or -1.
inline int Position(const FakeBase& system, const std::string& prefix) {
  for (std::size_t i = 0; i < system.calls.size(); ++i) {
    if (Begins(system.calls[i], prefix)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_CALLS_H_
