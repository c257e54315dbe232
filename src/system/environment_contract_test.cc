// The seam's contract for the environment block the setup's is built from:
// what its building reads of the answer is the same from the fake as from
// Win32System (see system_contract_test.cc).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

class EnvironmentContractTest : public ContractTest {
 protected:
  // The entries of a block, each without its NUL, up to the empty one.
  static std::vector<std::u16string> Entries(const char16_t* block) {
    std::vector<std::u16string> entries;
    for (const char16_t* entry = block; *entry != u'\0'; entry += entries.back().size() + 1) {
      entries.emplace_back(entry);
    }
    return entries;
  }
};

// The block holds NAME=VALUE entries in UTF-16, each ended by a NUL, and one
// more NUL; a name is never empty (the current folders of drives are named
// "=C:" and the like); a variable set since the last block is in the next
// one as it is now; each block is handed back.
TEST_P(EnvironmentContractTest, BlockHoldsEveryVariableAsItIsNow) {
  const std::u16string name = u"ZQ_CONTRACT_BLOCK";
  for (const std::u16string value : {u"v\u00E4rde \u65E5\u672C", u"second"}) {
    machine_->SetVariable(name.c_str(), value);
    char16_t* const block = system_.GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    const std::vector<std::u16string> entries = Entries(block);
    int found = 0;
    for (const std::u16string& entry : entries) {
      EXPECT_NE(entry.find(u'=', 1), std::u16string::npos);
      if (entry.rfind(name + u"=", 0) == 0) {
        ++found;
        EXPECT_EQ(entry.substr(name.size() + 1), value);
      }
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(system_.FreeEnvironmentStringsW(block));
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, EnvironmentContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
