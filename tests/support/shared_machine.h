// A machine that runs take turns on: Visual Studio installed, the line a
// run writes while it waits for another, and the system's texts of the codes
// an object of the tool's name that is not its own is reported with.
#ifndef ZQRENEW_TESTS_SUPPORT_SHARED_MACHINE_H_
#define ZQRENEW_TESTS_SUPPORT_SHARED_MACHINE_H_

#include <string>

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/installed_tool.h"

namespace zq::testing_support {

inline const std::string kWaitingLine = " Another renewal is running on this machine - waiting...\r\n";

// Access denied (another's owner), a handle of another type, and a job that
// exists with no setup in it.
inline void KnowTheRefusalTexts(FakeSystem& machine) {
  machine.system_texts[5] = "Access is denied.\r\n";
  machine.system_texts[6] = "The handle is invalid.\r\n";
  machine.system_texts[183] = "Cannot create a file when that file already exists.\r\n";
}

inline void MakeSharedMachine(FakeSystem& machine) {
  InstallVisualStudio(machine);
  KnowTheRefusalTexts(machine);
}

struct SharedMachineTest : testing::Test {
  SharedMachineTest() { MakeSharedMachine(system); }
  FakeSystem system;
};

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_SHARED_MACHINE_H_
