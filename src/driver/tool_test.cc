/*
 * Runs the whole tool against a fake system and checks what a user would see: the lines in order,
 * the exit status and the keys consumed. A test sets up the registry value, packages and input,
 * calls RunTool, then reads the recorded output and calls. A stage that fails normally still leads
 * to the prompt and status 0; a fatal file error leaves through ProcessExit instead.
 */
#include "driver/tool.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/fake_system.h"

namespace zq {
namespace {

const char kPackages[] = "C:\\Program Files\\Microsoft Visual Studio 8\\Quarv Vantrel\\ZqPackages\\";

// Visual Studio's IDE folder, where the setup batch runs, and the packages.
void InstallPackages(FakeSystem& system) {
  system.folders.insert("C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\");
  for (const char* name : {"ZqBaldor.dll", "ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll", "ZqFennick.dll"}) {
    // The number beside an export is the result its call gives: 0 is success, and a test puts an
    // error code there to make one package fail.
    system.modules[std::string(kPackages) + name].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
  }
}

TEST(ToolTest, RootPassesPromptAndOneKey) {
  FakeSystem system;
  // The value ends with a NUL of its own, as registry strings usually do; the printed root shows
  // neither it nor Common7\IDE\.
  system.install_dir = std::string("C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\") + '\0';
  InstallPackages(system);
  system.input = {KeyPress(0, 0x10, win::SHIFT_PRESSED), KeyPress('x'), KeyPress('y')};
  EXPECT_EQ(RunTool(system), 0);
  EXPECT_EQ(system.Stdout(),
            " Visual Studio 2005 installed at C:\\Program Files\\Microsoft Visual Studio 8\\\r\n"
            " Successfully unregistered ZqFennick.dll\r\n"
            " Successfully unregistered ZqElvast.dll\r\n"
            " Successfully unregistered ZqDunmire.dll\r\n"
            " Successfully unregistered ZqCorvel.dll\r\n"
            " Successfully unregistered ZqBaldor.dll\r\n"
            " Successfully registered ZqBaldor.dll\r\n"
            " Successfully registered ZqCorvel.dll\r\n"
            " Successfully registered ZqDunmire.dll\r\n"
            " Successfully registered ZqElvast.dll\r\n"
            " Successfully registered ZqFennick.dll\r\n"
            " Running devenv setup - please wait...\r\n"
            " All DLLs successfully registered\r\n"
            " Press any key to exit program\r\n");
  EXPECT_EQ(system.input.size(), 1u);  // the wait took Shift and x, and stopped
  // The handler must be in place before the first stage touches the system.
  EXPECT_EQ(system.calls.front(), "SetConsoleCtrlHandler add");
}

TEST(ToolTest, FatalFileFailureEndsTheRunWithoutThePrompt) {
  FakeSystem system;
  system.install_dir = std::string("C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\") + '\0';
  InstallPackages(system);
  system.environment["TEMP"] = "C:\\Gone";
  // TEMP leads the batch file to this path, where creating it fails with 3; the run then exits
  // with 29, the number also shown in the stderr text.
  system.create_errors["C:\\Gone\\HALSK.bat"] = 3;
  try {
    RunTool(system);
    // Without this, a run that returned normally would skip the catch and its check of the code.
    FAIL() << "the run reached its end";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 29u);
  }
  EXPECT_EQ(system.stdout_lines.back(), " Running devenv setup - please wait...\r\n");
  EXPECT_EQ(system.stderr_text, "zqrenew fatal error (29): file not found, unit 1, file C:\\Gone\\HALSK.bat\r\n");
}

TEST(ToolTest, PackageFailureGoesStraightToThePrompt) {
  FakeSystem system;
  system.install_dir = std::string("C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\") + '\0';
  InstallPackages(system);
  // Unregistering goes from Fennick back to Baldor, so a failure at Elvast comes second: Dunmire,
  // Corvel and Baldor are not tried, and neither the register pass nor the setup begins.
  system.modules[std::string(kPackages) + "ZqElvast.dll"].exports["DllUnregisterServer"] = 5;
  // With no console input to open, the prompt is still written and the run ends without a key.
  system.conin_available = false;
  EXPECT_EQ(RunTool(system), 0);
  EXPECT_EQ(system.Stdout(),
            " Visual Studio 2005 installed at C:\\Program Files\\Microsoft Visual Studio 8\\\r\n"
            " Successfully unregistered ZqFennick.dll\r\n"
            " Error while unregistering ZqElvast.dll: Access is denied.\r\n\r\n"
            " Press any key to exit program\r\n");
}

TEST(ToolTest, RegistryFailureGoesStraightToThePromptAndStillEndsWithZero) {
  FakeSystem system;
  // The key cannot be opened, so no root is found and no packages need to be installed here.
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
  // Both searches start from the end and find the last such call. With the write at index 4 and
  // the open at 5 of six calls, the reverse positions are 1 and 0, so the greater one is the
  // earlier call.
  EXPECT_TRUE(prompt > conin);  // reverse iterators: the write came first
}

}  // namespace
}  // namespace zq
