#include "driver/tool.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/fake_system.h"

namespace zq {
namespace {

TEST(ToolTest, RootThenPromptThenOneKey) {
  FakeSystem system;
  system.install_dir = std::string("C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\") + '\0';
  system.input = {KeyPress(0, 0x10, win::SHIFT_PRESSED), KeyPress('x'), KeyPress('y')};
  EXPECT_EQ(RunTool(system), 0);
  EXPECT_EQ(system.Stdout(),
            " Visual Studio 2005 installed at C:\\Program Files\\Microsoft Visual Studio 8\\\r\n"
            " Press any key to exit program\r\n");
  EXPECT_EQ(system.input.size(), 1u);  // the wait took Shift and x, and stopped
  EXPECT_EQ(system.calls.front(), "SetConsoleCtrlHandler add");
}

TEST(ToolTest, RegistryFailureGoesStraightToThePromptAndStillEndsWithZero) {
  FakeSystem system;
  system.open_status = 5;
  system.conin_available = false;
  EXPECT_EQ(RunTool(system), 0);
  EXPECT_EQ(system.Stdout(),
            " Error while opening VS2005 registry key: Access is denied.\r\n\r\n"
            " Press any key to exit program\r\n");
}

TEST(ToolTest, PromptIsWrittenBeforeTheWaitBegins) {
  FakeSystem system;
  system.input = {KeyPress('k')};
  RunTool(system);
  auto prompt = std::find(system.calls.rbegin(), system.calls.rend(), "WriteFile stdout");
  auto conin = std::find_if(system.calls.rbegin(), system.calls.rend(),
                            [](const std::string& c) { return c.rfind("CreateFileA CONIN$", 0) == 0; });
  EXPECT_TRUE(prompt > conin);  // reverse iterators: the write came first
}

}  // namespace
}  // namespace zq
