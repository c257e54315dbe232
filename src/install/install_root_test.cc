#include "install/install_root.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/fake_system.h"

namespace zq {
namespace {

const std::string kNulByte(1, '\0');

// The stage as the run calls it, with a console and reports of its own.
struct RootStage {
  explicit RootStage(FakeSystem& fake) : system(fake), output(fake), errors(output) {}
  Logical Find() { return FindInstallRoot(system, output, errors, InstallRoot); }
  FakeSystem& system;
  ConsoleOutput output;
  ErrorReporter errors;
  PathField InstallRoot;
};

struct CutCase {
  const char* name;
  std::string value;  // the exact bytes stored
  std::string root;
};

class InstallRootCutTest : public testing::TestWithParam<CutCase> {};
ZQ_PRINT_CASE_NAME(CutCase)

TEST_P(InstallRootCutTest, ReportsTheRootAndGoesOn) {
  FakeSystem system;
  system.install_dir = GetParam().value;
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kTrue);
  EXPECT_EQ(tool.InstallRoot.Trimmed(), GetParam().root);
  // Up to 47 characters the root shares the line with its label.
  if (GetParam().root.size() <= 47) {
    EXPECT_EQ(system.Stdout(), " Visual Studio 2005 installed at " + GetParam().root + "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, InstallRootCutTest,
    testing::Values(
        CutCase{"Typical", "C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\" + kNulByte,
                "C:\\Program Files\\Microsoft Visual Studio 8\\"},
        CutCase{"TypicalWithoutNul", "C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\",
                "C:\\Program Files\\Microsoft Visual Studio 8\\"},
        CutCase{"NoFinalBackslash", "C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE" + kNulByte,
                "C:\\Program Files\\Microsoft Visual Studio 8\\"},
        CutCase{"TwoFinalBackslashes", "D:\\VS8\\Common7\\IDE\\\\" + kNulByte, "D:\\VS8\\Common7\\"},
        CutCase{"ShortLastName", "C:\\VS\\Common7\\I" + kNulByte, "C:\\VS\\"},
        CutCase{"DriveRoot", "C:\\A\\B\\" + kNulByte, "C:\\"},
        CutCase{"LongestValue", "C:\\" + std::string(477, 'a') + "\\VS8\\Common7\\IDE\\" + std::string(13, 'b') + kNulByte,
                "C:\\" + std::string(477, 'a') + "\\VS8\\Common7\\"},
        // What cmd's call keeps as it is: blanks, &, parentheses; and a share.
        CutCase{"SpacesAmpersandParentheses", "C:\\Program Files (x86)\\R&D VS\\Common7\\IDE\\" + kNulByte,
                "C:\\Program Files (x86)\\R&D VS\\"},
        CutCase{"LowerCaseDrive", "d:\\VS8\\Common7\\IDE\\" + kNulByte, "d:\\VS8\\"},
        CutCase{"UncRoot", "\\\\build\\tools\\VS8\\Common7\\IDE\\" + kNulByte, "\\\\build\\tools\\VS8\\"},
        CutCase{"UncShareItself", "\\\\build\\vs8\\Common7\\IDE\\" + kNulByte, "\\\\build\\vs8\\"}),
    CaseName());

TEST(InstallRootTest, OpensWithFullAccessReadsAndClosesTheKey) {
  FakeSystem system;
  system.install_dir = "C:\\VS\\Common7\\IDE\\" + kNulByte;
  RootStage tool(system);
  tool.Find();
  std::vector<std::string> registry(system.calls.begin(), system.calls.begin() + 3);
  EXPECT_EQ(registry, (std::vector<std::string>{"RegOpenKeyExA HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\8.0 0 0xF003F",
                                                "RegQueryValueExA InstallDir 512", "RegCloseKey"}));
}

TEST(InstallRootTest, KeyThatDoesNotOpen) {
  FakeSystem system;
  system.open_status = 2;
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kFalse);
  EXPECT_EQ(system.Stdout(), " Error while opening VS2005 registry key: \r\n The system cannot find the file specified.\r\n\r\n");
  for (const std::string& call : system.calls) EXPECT_EQ(call.find("RegCloseKey"), std::string::npos);
}

TEST(InstallRootTest, MissingValueFailsAtTheReadAndTheKeyIsClosed) {
  FakeSystem system;
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kFalse);
  EXPECT_EQ(system.calls[2], "RegCloseKey");
  EXPECT_EQ(system.Stdout(),
            " Error while getting VS2005 InstallDir location: \r\n The system cannot find the file specified.\r\n\r\n");
}

TEST(InstallRootTest, ValueOf512BytesReadsAndOneMoreDoesNot) {
  const std::string head = "C:\\VS\\Common7\\IDE\\";
  FakeSystem fits;
  fits.install_dir = head + std::string(511 - head.size(), 'x') + kNulByte;
  RootStage fits_tool(fits);
  EXPECT_EQ(fits_tool.Find(), kTrue);
  EXPECT_EQ(fits_tool.InstallRoot.Trimmed(), "C:\\VS\\Common7\\");

  FakeSystem too_long;
  too_long.install_dir = head + std::string(512 - head.size(), 'x') + kNulByte;
  too_long.system_texts[234] = "More data is available.\r\n";
  RootStage long_tool(too_long);
  EXPECT_EQ(long_tool.Find(), kFalse);
  // A short system text shares the line with the phrase.
  EXPECT_EQ(too_long.Stdout(), " Error while getting VS2005 InstallDir location: More data is available.\r\n\r\n");
}

struct RefusedCase {
  const char* name;
  std::string value;  // stored with its NUL
};

class RefusedRootTest : public testing::TestWithParam<RefusedCase> {};
ZQ_PRINT_CASE_NAME(RefusedCase)

// A root that is not absolute would be resolved against the current folder
// or the DLL search order; one that holds a byte no path holds, or one that
// cmd's call transforms, would make the batch name another file. Windows'
// call expands % a second time and doubles every ^ even inside quotes;
// Wine's cmd does neither, so only this rule, not cmd, shows them refused.
TEST_P(RefusedRootTest, IsReportedWithCode123AndNotShown) {
  FakeSystem system;
  system.install_dir = GetParam().value + kNulByte;
  system.system_texts[123] = "The filename, directory name, or volume label syntax is incorrect.\r\n";
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kFalse);
  EXPECT_EQ(system.Stdout(),
            " Error while getting VS2005 InstallDir location: \r\n"
            " The filename, directory name, or volume label syntax is incorrect.\r\n\r\n");
  EXPECT_EQ(tool.InstallRoot.Trimmed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Roots, RefusedRootTest,
    testing::Values(RefusedCase{"Quote", "C:\\V\"S\\Common7\\IDE\\"},
                    RefusedCase{"QuoteAndPipe", "C:\\a&b\"|x\\Common7\\IDE\\"},
                    RefusedCase{"Less", "C:\\V<S\\Common7\\IDE\\"},
                    RefusedCase{"Greater", "C:\\V>S\\Common7\\IDE\\"},
                    RefusedCase{"Tab", "C:\\V\tS\\Common7\\IDE\\"},
                    RefusedCase{"Nul", std::string("C:\\V\0S\\Common7\\IDE\\", 18)},
                    RefusedCase{"Percent", "C:\\100%\\Common7\\IDE\\"},
                    RefusedCase{"PercentPair", "C:\\%%X%%\\Common7\\IDE\\"},
                    RefusedCase{"Caret", "C:\\R^D\\Common7\\IDE\\"},
                    RefusedCase{"Bang", "C:\\Hi!\\Common7\\IDE\\"},
                    RefusedCase{"TooFewBackslashesCutsToEmpty", "C:\\IDE\\"},
                    RefusedCase{"ForwardSlashesCutToEmpty", "C:/VS/Common7/IDE/"},
                    RefusedCase{"Empty", ""},
                    RefusedCase{"Relative", "VS8\\x\\Common7\\IDE\\"},
                    RefusedCase{"DriveRelative", "C:VS8\\Common7\\IDE\\"},
                    RefusedCase{"RootOfTheCurrentDrive", "\\VS8\\Common7\\IDE\\"},
                    RefusedCase{"UnexpandedProgramFiles", "%ProgramFiles%\\VS8\\Common7\\IDE\\"},
                    RefusedCase{"DigitForDrive", "1:\\VS8\\Common7\\IDE\\"},
                    RefusedCase{"UncWithoutShare", "\\\\server\\Common7\\IDE\\"},
                    RefusedCase{"UncWithoutServer", "\\\\\\share\\VS8\\Common7\\IDE\\"},
                    RefusedCase{"UncWithEmptyShare", "\\\\server\\\\VS8\\Common7\\IDE\\"}),
    CaseName());

// cmd reads the batch in the OEM code page (437 here): the euro sign and Š
// have no form there, and such a root never gets better, so it is refused
// where it is read, before any package is touched. é has one and is kept.
TEST(InstallRootTest, RootTheOemCodePageCannotHoldIsRefused) {
  for (const std::string root : {"C:\\\x80\\", "C:\\\x8A""arka\\"}) {
    FakeSystem system;
    system.install_dir = root + "VS8\\Common7\\IDE\\" + kNulByte;
    system.system_texts[1113] = "No mapping for the Unicode character exists.\r\n";
    RootStage tool(system);
    EXPECT_EQ(tool.Find(), kFalse);
    EXPECT_EQ(system.Stdout(),
              " Error while getting VS2005 InstallDir location: \r\n"
              " No mapping for the Unicode character exists.\r\n\r\n");
    EXPECT_EQ(tool.InstallRoot.Trimmed(), "");
  }
  FakeSystem system;
  system.install_dir = std::string("C:\\D\xE9v\\VS8\\Common7\\IDE\\") + kNulByte;
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kTrue);
  EXPECT_EQ(system.Stdout(), " Visual Studio 2005 installed at C:\\D\xE9v\\VS8\\\r\n");
}

TEST(InstallRootTest, NothingStoredIsRefused) {
  FakeSystem system;
  system.install_dir = "";
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kFalse);
}

TEST(InstallRootTest, CharactersBeyondTheRootAreNotChecked) {
  FakeSystem system;
  system.install_dir = "C:\\VS\\Com\"mon7\\IDE\\" + kNulByte;  // the quote is in a name that is cut away
  RootStage tool(system);
  EXPECT_EQ(tool.Find(), kTrue);
  EXPECT_EQ(tool.InstallRoot.Trimmed(), "C:\\VS\\");
}

}  // namespace
}  // namespace zq
