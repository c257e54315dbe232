// Names parameterized test cases after their own `name` field.
#ifndef ZQRENEW_COMMON_CASE_NAME_H_
#define ZQRENEW_COMMON_CASE_NAME_H_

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

#endif  // ZQRENEW_COMMON_CASE_NAME_H_
