#include "text/code_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/calls.h"
#include "support/fake_system.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

// Windows' own list: the pages that take no flag, the two that take only
// the refusal of invalid input (UTF-8, and GB18030 where XP's takes none,
// so none), and every other page, which takes both.
TEST(CodePageTest, EachPageGetsTheFlagsItTakes) {
  constexpr std::uint32_t kBoth[] = {1252, 437, 850, 932, 936, 949, 950, 1251, 866, 20127, 28591, 50000, 57001, 57012};
  constexpr std::uint32_t kNone[] = {42,    50220, 50221, 50222, 50225, 50227, 50229, 52936,
                                     54936, 57002, 57005, 57011, 65000};
  for (std::uint32_t page : kBoth) {
    EXPECT_EQ(FlagsForCodePage(page).to_wide, win::MB_ERR_INVALID_CHARS) << page;
    EXPECT_EQ(FlagsForCodePage(page).from_wide, win::WC_NO_BEST_FIT_CHARS) << page;
  }
  for (std::uint32_t page : kNone) {
    EXPECT_EQ(FlagsForCodePage(page).to_wide, 0u) << page;
    EXPECT_EQ(FlagsForCodePage(page).from_wide, 0u) << page;
  }
  EXPECT_EQ(FlagsForCodePage(65001).to_wide, win::MB_ERR_INVALID_CHARS);
  EXPECT_EQ(FlagsForCodePage(65001).from_wide, 0u);
}

// CP_ACP and CP_OEMCP take the flags of the pages the system has for them,
// each its own, whichever is asked first.
TEST(CodePageTest, AnsiAndOemByTheSystemsPages) {
  for (const bool utf8_ansi : {true, false}) {
    FakeSystem system;
    system.ansi_code_page = utf8_ansi ? 65001 : 437;
    system.oem_code_page = utf8_ansi ? 437 : 65001;
    const std::uint32_t utf8 = 0, other = win::WC_NO_BEST_FIT_CHARS;
    EXPECT_EQ(FlagsFor(system, win::CP_OEMCP).from_wide, utf8_ansi ? other : utf8) << utf8_ansi;
    EXPECT_EQ(FlagsFor(system, win::CP_ACP).from_wide, utf8_ansi ? utf8 : other) << utf8_ansi;
  }
}

// A machine set to "Use Unicode UTF-8 for worldwide language support": 65001
// is both the ANSI and the OEM code page, and Windows refuses the usual
// flags there (see the fake). Visual Studio and TEMP outside ASCII.
struct Utf8MachineTest : testing::Test {
  Utf8MachineTest() {
    testing_support::InstallVisualStudioAt(system, kRoot);
    system.ansi_code_page = 65001;
    system.oem_code_page = 65001;
    system.environment["TEMP"] = "C:\\Temp \u00E9";
    system.folders.insert("C:\\Temp \u00E9\\");
  }
  // The root's bytes in UTF-8, as the registry's ANSI read gives them there.
  const std::string kRoot = "C:\\Program Files\\Visual Studio \u00E9\\";
  const std::string kBatch = "C:\\Temp \u00E9\\HALSK.bat";
  FakeSystem system;
};

// The renewal runs to its end: the root line in UTF-8 as the registry gave
// it, the batch holding the root in UTF-8, which the batch's cmd reads in a
// console of that code page, launched by its path in TEMP; and the log
// opened by its name outside ASCII.
TEST_F(Utf8MachineTest, RenewalRunsToItsEnd) {
  const std::string log = "C:\\Logs\\\u00E9t\u00E9.log";
  const std::string log_arg = "/log:" + log;
  EXPECT_EQ(testing_support::RunToTheEnd(system, {"/quiet", log_arg.c_str()}), 0) << system.stderr_text;
  EXPECT_EQ(system.Stdout(), testing_support::Transcript({"All DLLs successfully registered"}, kRoot));
  EXPECT_EQ(system.files[kBatch].content,
            "@call \"C:\\Program Files\\Visual Studio \xC3\xA9\\Common7\\Tools\\vsvars32.bat\"\r\n"
            "devenv /setup\r\n");
  EXPECT_TRUE(testing_support::Called(system, "CreateProcessW [C:\\WINDOWS\\system32\\cmd.exe] "
                                              "[\"C:\\WINDOWS\\system32\\cmd.exe\" /d /v:off /s /c \"\"" +
                                                  kBatch + "\"\"]"));
  EXPECT_NE(system.files[log].content.find(" All DLLs successfully registered\r\n"), std::string::npos);
  // No conversion asked for what 65001 refuses: no flag (the call's last
  // word), no default character, no question whether one was used.
  for (const std::string& call : system.calls) {
    if (call.rfind("WideCharToMultiByte ", 0) == 0) {
      EXPECT_EQ(call.substr(call.rfind(' ') + 1), "0x0") << call;
    }
  }
}

// /check finds nothing wrong on the same machine, and says what the
// renewal would end with.
TEST_F(Utf8MachineTest, CheckFindsTheMachineReady) {
  EXPECT_EQ(testing_support::RunToTheEnd(system, {"/check"}), 0) << system.Stdout() << system.stderr_text;
  EXPECT_EQ(system.Stdout().substr(0, 48), " Visual Studio 2005 installed at C:\\Program File");
  EXPECT_NE(system.Stdout().find(" A renewal can run on this machine\r\n"), std::string::npos) << system.Stdout();
}

// A lone surrogate in TEMP has no UTF-8 form: Windows writes U+FFFD for it,
// which reads back as another name, so TEMP is refused (43) as one the
// ANSI code page lacks a character of, never taken for that other name.
TEST_F(Utf8MachineTest, TempWithALoneSurrogateIsRefused) {
  system.environment["TEMP"] = "C:\\Temp \xED\xA0\x80";  // U+D800, as the fake's UTF-8 table holds it
  system.system_texts[1113] = "No mapping for the Unicode character exists in the target multi-byte code page.\r\n";
  EXPECT_EQ(testing_support::RunToTheEnd(system, {"/quiet"}), 43);
  EXPECT_EQ(system.stderr_text.rfind("zqrenew: No mapping", 0), 0u) << system.stderr_text;
}

}  // namespace
}  // namespace zq
