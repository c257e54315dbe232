#include "system/same_name.h"

#include <string>

#include <gtest/gtest.h>

#include "support/calls.h"
#include "support/fake_system.h"

namespace zq {
namespace {

// Names in the ANSI code page (1252 here): the same file whatever the case
// of each letter, ASCII or not; another letter, or one more, is another
// file. Ordinal: no letter is taken for its look-alike or its base letter.
TEST(SameNameTest, ComparesAsTheFileSystemDoes) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\zl\\\xC9t\xE9.log", "C:\\zl\\\xE9t\xE9.log", true},  // Été and été
      {"M\xDCLLER.log", "m\xFCller.log", true},                    // MÜLLER and müller
      {"\x8A\x8C.log", "\x9A\x9C.log", true},                      // ŠŒ and šœ, 0x80 to 0x9F
      {"HALSK.BAT", "halsk.bat", true},
      {"e.log", "\xE9.log", false},  // e is not é
      {"\xDF.log", "SS.log", false},  // ß has no one-unit capital
      {"HALSK.bat", "HALSK.bat ", false},
      {"", "", true},
      {"a", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    FakeSystem system;
    EXPECT_EQ(SameName(system, c.a, c.b), c.same);
    EXPECT_EQ(SameName(system, c.b, c.a), c.same);
    // Windows XP: the same answers by upper-casing each.
    FakeSystem xp;
    xp.has_compare_string_ordinal = false;
    EXPECT_EQ(SameName(xp, c.a, c.b), c.same);
  }
}

// ASCII needs no call; Vista and later compare the rest with
// CompareStringOrdinal ignoring case, XP upper-cases both with
// CharUpperBuffW.
TEST(SameNameTest, UsesTheCallTheSystemHas) {
  FakeSystem system;
  EXPECT_TRUE(SameName(system, "HALSK.BAT", "halsk.bat"));
  EXPECT_TRUE(system.calls.empty());  // ASCII alone: no call
  EXPECT_TRUE(SameName(system, "\xC9.log", "\xE9.log"));
  EXPECT_TRUE(testing_support::Called(system, "CompareStringOrdinal ignore case"));
  EXPECT_FALSE(testing_support::Called(system, "CharUpperBuffW"));
  FakeSystem xp;
  xp.has_compare_string_ordinal = false;
  EXPECT_TRUE(SameName(xp, "\xC9.log", "\xE9.log"));
  EXPECT_EQ(testing_support::Count(xp, "CharUpperBuffW 5"), 2);
}

}  // namespace
}  // namespace zq
