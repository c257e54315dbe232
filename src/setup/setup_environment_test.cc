#include "setup/setup_environment.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/calls.h"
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
  auto environment = std::make_unique<SetupEnvironment>(system);
  ASSERT_EQ(environment->Build(), 0u);
  EXPECT_EQ(Entries(*environment),
            (std::vector<std::string>{"=C:=C:\\Work", "ALLUSERSPROFILE=C:\\ProgramData",
                                      "PATH=C:\\Users\\u\\bin;C:\\WINDOWS\\system32", "PATHEXT=.COM;.EXE;.BAT;.CMD",
                                      "TEMP=C:\\Temp", "USERPROFILE=C:\\Users\\\u5C71\u7530",
                                      "ZQA_UNI=caf\u00E9 \u65E5\u672C \u0416 \u20AC \U0001F600", "windir=C:\\WINDOWS"}));
  // The block read is handed back; the one built lives in the process's
  // heap, as large as the tool's own with room for PATHEXT, until it goes.
  // The tool's entries with their NULs; then PATHEXT's 27 units, its NUL and
  // the block's.
  std::size_t own_units = 0;
  for (const auto& [name, value] : system.environment) own_units += Utf16(name + "=" + value).size() + 1;
  const std::string allocation = "HeapAlloc 0x0 " + std::to_string((own_units + 27 + 2) * sizeof(char16_t));
  environment.reset();
  EXPECT_EQ(system.calls, (std::vector<std::string>{"GetEnvironmentStringsW", "GetProcessHeap", allocation,
                                                    "FreeEnvironmentStringsW", "HeapFree 0x0"}));
  EXPECT_TRUE(system.heap_blocks.empty());
}

TEST(SetupEnvironmentTest, PathExtIsAddedWhereTheToolHasNone) {
  FakeSystem system;
  system.environment = {{"PATH", "C:\\WINDOWS"}, {"TEMP", "C:\\Temp"}};
  auto environment = std::make_unique<SetupEnvironment>(system);
  ASSERT_EQ(environment->Build(), 0u);
  EXPECT_EQ(Entries(*environment),
            (std::vector<std::string>{"PATH=C:\\WINDOWS", "TEMP=C:\\Temp", "PATHEXT=.COM;.EXE;.BAT;.CMD"}));
}

// Two variables of 32,760 units each: a block of more than 64 KiB, which
// the tool itself was given, reaches the setup whole.
TEST(SetupEnvironmentTest, BlockAsLargeAsTheToolsOwnIsHandedOnWhole) {
  FakeSystem system;
  system.environment = {{"A", std::string(32760, 'a')}, {"B", std::string(32760, 'b')}};
  auto environment = std::make_unique<SetupEnvironment>(system);
  ASSERT_EQ(environment->Build(), 0u);
  EXPECT_EQ(Entries(*environment), (std::vector<std::string>{"A=" + std::string(32760, 'a'),
                                                             "B=" + std::string(32760, 'b'),
                                                             "PATHEXT=.COM;.EXE;.BAT;.CMD"}));
}

// Memory that cannot be had: refused with ERROR_NOT_ENOUGH_MEMORY, and the
// block read is handed back all the same.
TEST(SetupEnvironmentTest, MemoryThatCannotBeHadIsRefused) {
  FakeSystem system;
  system.environment = {{"PATH", "C:\\WINDOWS"}};
  system.heap_refused = true;
  auto environment = std::make_unique<SetupEnvironment>(system);
  EXPECT_EQ(environment->Build(), win::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(testing_support::Called(system, "FreeEnvironmentStringsW"));
  environment.reset();
  EXPECT_FALSE(testing_support::Called(system, "HeapFree"));
}

}  // namespace
}  // namespace zq
