// The seam's contract for the console: what the output, the key wait and
// the interrupt handler read of each answer is the same from the fake as
// from Win32System (see system_contract_test.cc). The tests run without a
// console where CTest runs them under Wine (opening "CONIN$" fails): there
// the no-console answers are held, and the console's own on the fake and
// wherever the tests have a console (Windows).
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "support/fake_system.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

class ConsoleContractTest : public ContractTest {};

int Handled(std::uint32_t) { return 1; }

// Standard output and error are handles the output can write (0 bytes
// written is a write that succeeds). A handle that is no console input (a
// file) has no console mode and gives no events: each call is refused (6),
// as standard input redirected from a file is.
TEST_P(ConsoleContractTest, StandardHandlesAndWhatIsNoConsole) {
  for (const std::uint32_t which : {win::STD_OUTPUT_HANDLE, win::STD_ERROR_HANDLE}) {
    const Handle standard = system_.GetStdHandle(which);
    EXPECT_NE(standard, nullptr);
    EXPECT_NE(standard, win::INVALID_HANDLE_VALUE);
    std::uint32_t written = 1;
    EXPECT_TRUE(system_.WriteFile(standard, "", 0, &written)) << system_.GetLastError();
    EXPECT_EQ(written, 0u);
  }
  const std::string path = machine_->folder() + "input.txt";
  machine_->AddFile(path);
  FileHandle file(system_, system_.CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE,
                                               win::FILE_SHARE_READ, win::OPEN_EXISTING, 0));
  ASSERT_TRUE(file) << system_.GetLastError();
  std::uint32_t mode = 0;
  EXPECT_FALSE(system_.GetConsoleMode(file.get(), &mode));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(system_.SetConsoleMode(file.get(), 0));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_HANDLE);
  InputRecord record;
  std::uint32_t read = 1;
  EXPECT_FALSE(system_.ReadConsoleInputA(file.get(), &record, 1, &read));
  EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_HANDLE);
  EXPECT_EQ(read, 0u);
}

// The console input, as the key wait opens it: with a console, its mode is
// read, set to 0 and read back so, and restored; without one, it does not
// open (6). The fake is held both ways.
TEST_P(ConsoleContractTest, ConsoleInputAndItsMode) {
  for (const bool console : {true, false}) {
    if (FakeSystem* fake = machine_->fake()) {
      fake->conin_available = console;
    } else if (!console) {
      break;  // the real machine is held as it is
    }
    FileHandle input(system_, system_.CreateFileA("CONIN$", win::GENERIC_READ | win::GENERIC_WRITE,
                                                  win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING,
                                                  0));
    if (!input) {
      EXPECT_EQ(system_.GetLastError(), win::ERROR_INVALID_HANDLE);
      continue;
    }
    std::uint32_t saved = 0;
    ASSERT_TRUE(system_.GetConsoleMode(input.get(), &saved)) << system_.GetLastError();
    EXPECT_TRUE(system_.SetConsoleMode(input.get(), 0));
    std::uint32_t mode = 1;
    ASSERT_TRUE(system_.GetConsoleMode(input.get(), &mode));
    EXPECT_EQ(mode, 0u);
    EXPECT_TRUE(system_.SetConsoleMode(input.get(), saved));
  }
}

// The interrupt handler is added and removed, console or not.
TEST_P(ConsoleContractTest, InterruptHandlerAddedAndRemoved) {
  EXPECT_TRUE(system_.SetConsoleCtrlHandler(&Handled, true)) << system_.GetLastError();
  EXPECT_TRUE(system_.SetConsoleCtrlHandler(&Handled, false)) << system_.GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Systems, ConsoleContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
