#include "driver/setup_environment.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace zq {
namespace {

// The entries of a built block, in UTF-8.
std::vector<std::string> Entries(const SetupEnvironment& environment) {
  std::vector<std::string> entries;
  for (const char16_t* at = environment.block(); *at != u'\0'; at += std::char_traits<char16_t>::length(at) + 1) {
    entries.push_back(Utf8(at));
  }
  return entries;
}

// The batch's cmd finds the bare "devenv" with Visual Studio's extensions in
// its current folder, whatever the user's own environment says; everything
// else reaches it as it stands, in order, every character (outside the
// ANSI code page too).
TEST(SetupEnvironmentTest, IsTheToolsOwnWithVisualStudiosPathExt) {
  FakeSystem system;
  system.environment = {{"=C:", "C:\\Work"},
                        {"ALLUSERSPROFILE", "C:\\ProgramData"},
                        {"NoDefaultCurrentDirectoryInExePath", "1"},
                        {"PATH", "C:\\Users\\u\\bin;C:\\WINDOWS\\system32"},
                        {"Pathext", ".CMD"},
                        {"TEMP", "C:\\Temp"},
                        {"USERPROFILE", "C:\\Users\\\u5C71\u7530"},
                        {"windir", "C:\\WINDOWS"},
                        {"ZQA_UNI", "caf\u00E9 \u65E5\u672C \u0416 \u20AC \U0001F600"}};
  auto environment = std::make_unique<SetupEnvironment>();  // large
  ASSERT_EQ(environment->Build(system), 0u);
  EXPECT_EQ(Entries(*environment),
            (std::vector<std::string>{"=C:=C:\\Work", "ALLUSERSPROFILE=C:\\ProgramData",
                                      "PATH=C:\\Users\\u\\bin;C:\\WINDOWS\\system32", "PATHEXT=.COM;.EXE;.BAT;.CMD",
                                      "TEMP=C:\\Temp", "USERPROFILE=C:\\Users\\\u5C71\u7530",
                                      "ZQA_UNI=caf\u00E9 \u65E5\u672C \u0416 \u20AC \U0001F600", "windir=C:\\WINDOWS"}));
  // The block read is handed back.
  EXPECT_EQ(system.calls, (std::vector<std::string>{"GetEnvironmentStringsW", "FreeEnvironmentStringsW"}));
}

TEST(SetupEnvironmentTest, PathExtIsAddedWhereTheToolHasNone) {
  FakeSystem system;
  system.environment = {{"PATH", "C:\\WINDOWS"}, {"TEMP", "C:\\Temp"}};
  auto environment = std::make_unique<SetupEnvironment>();
  ASSERT_EQ(environment->Build(system), 0u);
  EXPECT_EQ(Entries(*environment),
            (std::vector<std::string>{"PATH=C:\\WINDOWS", "TEMP=C:\\Temp", "PATHEXT=.COM;.EXE;.BAT;.CMD"}));
}

// A block too large for the room is refused whole, never cut.
TEST(SetupEnvironmentTest, BlockTooLargeIsRefused) {
  FakeSystem system;
  system.environment = {{"A", std::string(40000, 'a')}, {"B", std::string(40000, 'b')}};
  auto environment = std::make_unique<SetupEnvironment>();
  EXPECT_EQ(environment->Build(system), win::ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
}  // namespace zq
