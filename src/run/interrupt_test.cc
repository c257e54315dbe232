#include "run/interrupt.h"

#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "console/key_wait.h"
#include "support/fake_system.h"
#include "system/file_in_writing.h"

namespace zq {
namespace {

struct EventCase {
  const char* name;
  std::uint32_t event;
  const char* line;
};

class InterruptTest : public testing::TestWithParam<EventCase> {};
ZQ_PRINT_CASE_NAME(EventCase)

TEST_P(InterruptTest, WritesTheLineClosesTheFileAndEndsWithTheEventNumber) {
  FakeSystem system;
  InstallInterruptHandler(system);
  ASSERT_NE(system.control_handler, nullptr);
  system.folders.insert("C:\\T\\");
  FileInWriting batch(system, system.CreateFileA("C:\\T\\HALSK.bat", win::GENERIC_WRITE, 0, win::OPEN_ALWAYS, 0));
  EXPECT_EQ(ExitOf([&] { system.control_handler(GetParam().event); }),
            std::optional<std::uint32_t>(GetParam().event));
  EXPECT_EQ(system.stderr_text, GetParam().line);
  EXPECT_EQ(system.calls[system.calls.size() - 2], "CloseHandle C:\\T\\HALSK.bat");
  EXPECT_TRUE(system.stdout_lines.empty());
}

// Wine can raise only Ctrl-C from outside (kill -INT); Ctrl-Break and the
// window's closing are raised here, through the handler the tool installs.
INSTANTIATE_TEST_SUITE_P(
    Events, InterruptTest,
    testing::Values(EventCase{"ControlC", 0, "zqrenew: program aborting due to control-C event\r\n"},
                    EventCase{"ControlBreak", 1, "zqrenew: program aborting due to control-BREAK event\r\n"},
                    EventCase{"WindowClose", 2, "zqrenew: program aborting due to window-CLOSE event\r\n"}),
    CaseName());

// The system's shutdown ends the run as the window's closing does, with
// its status. (GenerateConsoleCtrlEvent cannot raise it, nor Wine.)
TEST(InterruptTest, ShutdownEndsAsTheWindowsClosing) {
  FakeSystem system;
  InstallInterruptHandler(system);
  EXPECT_EQ(ExitOf([&] { system.control_handler(win::CTRL_SHUTDOWN_EVENT); }),
            std::optional<std::uint32_t>(win::CTRL_CLOSE_EVENT));
  EXPECT_EQ(system.stderr_text, "zqrenew: program aborting due to system-SHUTDOWN event\r\n");
}

// Ctrl-C counts as a key in the wait's mode 0 on Windows; Ctrl-Break and the
// window's closing still end the run, and the console keeps its own mode.
TEST(InterruptTest, DuringTheKeyWaitTheConsoleModeIsPutBack) {
  for (std::uint32_t event : {win::CTRL_BREAK_EVENT, win::CTRL_CLOSE_EVENT}) {
    FakeSystem system;
    InstallInterruptHandler(system);
    system.on_read_console = [event](FakeSystem& s) { s.control_handler(event); };
    KeyWait wait(system);
    EXPECT_EQ(ExitOf([&] { wait.WaitForKey(); }), std::optional<std::uint32_t>(event));
    EXPECT_EQ(system.console_mode, 0x1F7u) << event;
    // Put back once: the handler's restore is the last SetConsoleMode.
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "SetConsoleMode 0x1F7"), 1) << event;
  }
}

// A log-off is answered, whoever logs off: the default handler would end
// the process. Events the tool does not know are left to the system.
TEST(InterruptTest, LogOffIsAnsweredAndOtherEventsAreLeftToTheSystem) {
  FakeSystem system;
  InstallInterruptHandler(system);
  EXPECT_EQ(system.control_handler(win::CTRL_LOGOFF_EVENT), 1);
  EXPECT_EQ(system.control_handler(7), 0);
  EXPECT_TRUE(system.stderr_text.empty());
}

}  // namespace
}  // namespace zq
