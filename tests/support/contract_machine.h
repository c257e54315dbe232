// A machine for the seam's contract test: its system, and a folder of its
// own that exists, holding what the cases put there. One is the fake's; on
// Windows (and under Wine) the other is the real system's.
#ifndef ZQRENEW_TESTS_SUPPORT_CONTRACT_MACHINE_H_
#define ZQRENEW_TESTS_SUPPORT_CONTRACT_MACHINE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/run_user.h"
#include "system/system.h"

namespace zq {
class FakeSystem;
}

namespace zq::testing_support {

// A machine to run the cases on: its system, and a folder of its own that
// exists, holding what the cases put there.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual System& system() = 0;
  // An existing folder, whole, with its final backslash.
  virtual std::string folder() const = 0;
  virtual void AddFile(const std::string& path) = 0;
  virtual void SetVariable(const char16_t* name, const std::u16string& value) = 0;
  virtual std::string current_folder() = 0;
  // A key under HKEY_LOCAL_MACHINE of the machine's own, that does not exist
  // yet: what a case makes there is removed with the machine.
  virtual std::string registry_key() const = 0;
  // The fake behind the machine, for a case that shows Windows' rule where
  // Wine is kinder; null on the real system.
  virtual FakeSystem* fake() { return nullptr; }
};

#ifdef _WIN32
// Win32System, with a folder of its own under the user's TEMP, removed again
// with what the cases put there.
std::unique_ptr<Machine> MakeWin32Machine();
#endif

// The kinds of machine each case runs on: the fake's, and on Windows (and
// under Wine) the real system's.
struct MachineKind {
  const char* name;
  std::function<std::unique_ptr<Machine>()> make;
};
std::vector<MachineKind> Machines();
std::string KindName(const testing::TestParamInfo<MachineKind>& kind);

class ContractTest : public testing::TestWithParam<MachineKind> {
 protected:
  ContractTest() : machine_(GetParam().make()), system_(machine_->system()) {}
  // The SID of the run's user, from the process's token (TokenUser); null,
  // with the test failed, where it cannot be read. Valid for the test.
  void* TokenUserSid();

  std::unique_ptr<Machine> machine_;
  System& system_;

 private:
  TokenUser token_user_;
};

// ASCII texts compared without regard to case, as paths are.
bool SameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_CONTRACT_MACHINE_H_
