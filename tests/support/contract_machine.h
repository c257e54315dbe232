// A machine for the seam's contract test: its system, and a folder of its
// own that exists, holding what the cases put there. One is the fake's; on
// Windows (and under Wine) the other is the real system's.
#ifndef ZQRENEW_TESTS_SUPPORT_CONTRACT_MACHINE_H_
#define ZQRENEW_TESTS_SUPPORT_CONTRACT_MACHINE_H_

#include <memory>
#include <string>

#include "system/system.h"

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
  // Calls into code that lets an illegal instruction (0xC000001D) through,
  // as a package's entry point may.
  virtual void CallCodeThatCrashes() = 0;
};

#ifdef _WIN32
// Win32System, with a folder of its own under the user's TEMP, removed again
// with what the cases put there.
std::unique_ptr<Machine> MakeWin32Machine();
#endif

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_CONTRACT_MACHINE_H_
