// Names parameterized test cases after their own `name` field, in the test
// names and wherever GoogleTest prints a case's parameter.
#ifndef ZQRENEW_TESTS_SUPPORT_CASE_NAME_H_
#define ZQRENEW_TESTS_SUPPORT_CASE_NAME_H_

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zq {

struct CaseName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};

}  // namespace zq

// Prints a case as its name rather than as a dump of its bytes. Placed in
// the namespace of the case's type, where GoogleTest's printer finds it.
#define ZQ_PRINT_CASE_NAME(Case) \
  [[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

#endif  // ZQRENEW_TESTS_SUPPORT_CASE_NAME_H_
