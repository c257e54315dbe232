#include "run/tool.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using testing_support::InstallVisualStudio;
using testing_support::kPackages;

TEST(ToolTest, RootPassesPromptAndOneKey) {
  FakeSystem system;
  InstallVisualStudio(system);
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
  // The loader's search is narrowed before anything else, then the handler.
  ASSERT_GE(system.calls.size(), 2u);
  EXPECT_EQ(system.calls[0], "SetDefaultDllDirectories 0x800");
  EXPECT_EQ(system.calls[1], "SetConsoleCtrlHandler add");
}

// Windows Vista and Server 2008 count the NUL in the final paths the
// plain-file checks compare: the batch and the log are the plain files of
// their paths all the same, and the renewal goes through. (Wine and later
// Windows count no NUL.)
TEST(ToolTest, RenewalWhereFinalPathsCountTheirNul) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.final_path_counts_nul = true;
  EXPECT_EQ(testing_support::RunToTheEnd(system, {"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  ASSERT_FALSE(system.stdout_lines.empty());
  EXPECT_EQ(system.stdout_lines.back(), " All DLLs successfully registered\r\n");
  EXPECT_NE(system.files["C:\\Logs\\zq.log"].content.find(" status=0 "), std::string::npos);
  EXPECT_EQ(system.stderr_text, "");
}

// Windows XP has no SetDefaultDllDirectories: an empty DLL directory takes
// the current folder out of the search instead.
TEST(ToolTest, WithoutDefaultDllDirectoriesTheDllDirectoryIsEmptied) {
  FakeSystem system;
  system.old_loader = true;
  system.open_status = 2;
  RunTool(system);
  ASSERT_GE(system.calls.size(), 3u);
  EXPECT_EQ(system.calls[0], "SetDefaultDllDirectories 0x800");
  EXPECT_EQ(system.calls[1], "SetDllDirectoryA []");
  EXPECT_EQ(system.calls[2], "SetConsoleCtrlHandler add");
}

TEST(ToolTest, FatalFileFailureEndsTheRunWithoutThePrompt) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.environment["TEMP"] = "C:\\Gone";
  system.create_errors["C:\\Gone\\HALSK.bat"] = 3;
  EXPECT_EQ(ExitOf([&] { RunTool(system); }), std::optional<std::uint32_t>(29u));
  EXPECT_EQ(system.stdout_lines.back(), " Running devenv setup - please wait...\r\n");
  EXPECT_EQ(system.stderr_text, "zqrenew fatal error (29): file not found, unit 1, file C:\\Gone\\HALSK.bat\r\n");
}

TEST(ToolTest, PackageFailureGoesStraightToThePrompt) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.modules[std::string(kPackages) + "ZqElvast.dll"].exports["DllUnregisterServer"] = 5;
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
  system.open_status = 5;
  system.conin_available = false;
  EXPECT_EQ(RunTool(system), 0);
  EXPECT_EQ(system.Stdout(),
            " Error while opening VS2005 registry key: Access is denied.\r\n\r\n"
            " Press any key to exit program\r\n");
}

// The output goes away after the root line (a pipe whose reader quit): the
// passes still renew every package, and only then does the run end with
// fatal 38 and the first refused write's code.
TEST(ToolTest, OutputThatGoesAwayMidRunLeavesEveryPackageRegistered) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.stdout_writes_before_failure = 1;
  system.stdout_write_error = 233;  // ERROR_PIPE_NOT_CONNECTED
  system.system_texts[233] = "No process is on the other end of the pipe.\r\n";
  EXPECT_EQ(ExitOf([&] { RunTool(system); }), std::optional<std::uint32_t>(38u));
  std::vector<std::string> entry_calls;
  for (const std::string& call : system.calls) {
    if (call.rfind("CallEntryPoint", 0) == 0) entry_calls.push_back(call);
  }
  EXPECT_EQ(entry_calls, (std::vector<std::string>(5, "CallEntryPoint DllUnregisterServer")) +
                             std::vector<std::string>(5, "CallEntryPoint DllRegisterServer"));
  EXPECT_EQ(system.stderr_text,
            "zqrenew: No process is on the other end of the pipe.\r\n"
            "zqrenew fatal error (38): error during write, unit -1, file CONOUT$\r\n");
  // One refused write; the lines after it were not tried; no setup stage.
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "WriteFile stdout"), 2);
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "GetEnvironmentVariableW TEMP"), 0);
}

TEST(ToolTest, RefusedRootLineStillEndsTheRunAtOnce) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.stdout_writes_before_failure = 0;
  EXPECT_THROW(RunTool(system), ProcessExit);
  for (const std::string& call : system.calls) EXPECT_NE(call.rfind("LoadLibraryExA", 0), 0u) << call;
}

// TEMP, or the log, on a removable drive without its disk: unattended (and
// /check) the call fails at once with ERROR_NOT_READY, the error mode set
// before anything is touched; attended, the user is there to answer the
// system's box, as before. Either way the run ends as that failure ends it.
TEST(ToolTest, ErrorBoxesOnlyWhereSomeoneCanAnswerThem) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    bool box;
    int status;
  } cases[] = {
      {"attended", {}, true, 30},
      {"quiet", {"/quiet"}, false, 30},
      {"check", {"/check"}, false, 30},
      {"quiet log", {"/quiet", "/log:A:\\zq.log"}, false, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    InstallVisualStudio(system);
    system.environment["TEMP"] = "A:\\Temp";
    system.drives_without_disk.insert('A');
    system.system_texts[21] = "The device is not ready.\r\n";
    system.input = {KeyPress('k')};
    EXPECT_EQ(testing_support::RunToTheEnd(system, c.args), c.status);
    EXPECT_EQ(testing_support::Called(system, "error box A:"), c.box);
    // Unattended, before anything is touched: failing critical errors (0x1)
    // and open-file errors (0x8000) at once, and no fault box (0x2) for a
    // crash that nothing catches.
    const int mode = testing_support::Position(system, "SetErrorMode");
    EXPECT_EQ(mode, c.box ? -1 : 1);
    if (!c.box) {
      EXPECT_EQ(system.calls[1], "SetErrorMode 0x8003");
    }
    // Reported with the system's text for 21, on standard error (a fatal
    // failure) or as /check's problem line.
    EXPECT_NE((system.Stdout() + system.stderr_text).find("A:\\"), std::string::npos);
    EXPECT_NE((system.Stdout() + system.stderr_text).find("The device is not ready."), std::string::npos);
  }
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
