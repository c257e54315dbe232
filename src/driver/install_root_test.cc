/*
 * Runs FindInstallRoot against a FakeSystem that stands in for the registry and the console, and
 * checks how the InstallDir value is read, cut to the root and reported. Each test sets the fake's
 * fields before the call, then looks at the result, the InstallRoot field, the console text or the
 * recorded calls. Values spell out their closing NUL where they have one, because the cut counts
 * stored bytes.
 */
#include "driver/install_root.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/case_name.h"
#include "system/fake_system.h"

namespace zq {
namespace {

// Built by count, because a std::string made from the literal "\0" would stop at the NUL and be
// empty.
const std::string kNulByte(1, '\0');

struct CutCase {
  const char* name;
  std::string value;  // the exact bytes stored
  // Empty where the value has too few backslashes; the call still returns kTrue then.
  std::string root;
};

class InstallRootCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(InstallRootCutTest, ReportsTheRootAndGoesOn) {
  FakeSystem system;
  // Even an empty string counts as a stored value here: NothingStored expects success, while the
  // test that leaves install_dir unset expects the read to fail.
  system.install_dir = GetParam().value;
  Tool tool(system);
  EXPECT_EQ(FindInstallRoot(tool), kTrue);
  EXPECT_EQ(tool.InstallRoot.Trimmed(), GetParam().root);
  // Up to 47 characters the root shares the line with its label.
  if (GetParam().root.size() <= 47) {
    // The label with its blanks takes 33 characters, so a root of 47 fills 80.
    EXPECT_EQ(system.Stdout(), " Visual Studio 2005 installed at " + GetParam().root + "\r\n");
  }
}

// DriveRoot stores 8 bytes: the search starts within the first 6, finds the backslash at 5, then
// the one at 3, which leaves "C:\". In ShortLastName the two bytes dropped are the NUL and the I,
// so the backslash at 14 is found first and the root is the same as for a longer name. A second
// final backslash counts as one more, empty name, so Common7 stays in the root.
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
        CutCase{"TooFewBackslashes", "C:\\IDE\\" + kNulByte, ""},
        CutCase{"ForwardSlashes", "C:/VS/Common7/IDE/" + kNulByte, ""},
        CutCase{"Empty", kNulByte, ""},
        CutCase{"NothingStored", "", ""},
        CutCase{"ExpandableIsNotExpanded", "%ProgramFiles%\\VS8\\Common7\\IDE\\" + kNulByte,
                "%ProgramFiles%\\VS8\\"},
        CutCase{"LongestValue", std::string(480, 'a') + "\\VS8\\Common7\\IDE\\" + std::string(13, 'b') + kNulByte,
                std::string(480, 'a') + "\\VS8\\Common7\\"}),
    CaseName());

TEST(InstallRootTest, OpensWithFullAccessReadsAndClosesTheKey) {
  FakeSystem system;
  system.install_dir = "C:\\VS\\Common7\\IDE\\" + kNulByte;
  Tool tool(system);
  FindInstallRoot(tool);
  // Just the first three calls are compared, so later ones may change freely; the close has to
  // come directly after the read.
  std::vector<std::string> registry(system.calls.begin(), system.calls.begin() + 3);
  EXPECT_EQ(registry, (std::vector<std::string>{"RegOpenKeyExA HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\8.0 0 0xF003F",
                                                "RegQueryValueExA InstallDir 512", "RegCloseKey"}));
}

TEST(InstallRootTest, KeyThatDoesNotOpen) {
  FakeSystem system;
  system.open_status = 2;
  Tool tool(system);
  EXPECT_EQ(FindInstallRoot(tool), kFalse);
  EXPECT_EQ(system.Stdout(), " Error while opening VS2005 registry key: \r\n The system cannot find the file specified.\r\n\r\n");
  // The open failed, so there is no handle to close.
  for (const std::string& call : system.calls) EXPECT_EQ(call.find("RegCloseKey"), std::string::npos);
}

TEST(InstallRootTest, MissingValueFailsAtTheReadAndTheKeyIsClosed) {
  FakeSystem system;
  Tool tool(system);
  EXPECT_EQ(FindInstallRoot(tool), kFalse);
  // The calls before it are the open and the query; the key is closed before the status of the
  // read is looked at.
  EXPECT_EQ(system.calls[2], "RegCloseKey");
  EXPECT_EQ(system.Stdout(),
            " Error while getting VS2005 InstallDir location: \r\n The system cannot find the file specified.\r\n\r\n");
}

TEST(InstallRootTest, ValueOf512BytesReadsAndOneMoreDoesNot) {
  const std::string head = "C:\\VS\\Common7\\IDE\\";
  FakeSystem fits;
  // 18 bytes of head, 493 of filler and the NUL make exactly the 512 that the query offers.
  fits.install_dir = head + std::string(511 - head.size(), 'x') + kNulByte;
  Tool fits_tool(fits);
  EXPECT_EQ(FindInstallRoot(fits_tool), kTrue);
  EXPECT_EQ(fits_tool.InstallRoot.Trimmed(), "C:\\VS\\Common7\\");

  FakeSystem too_long;
  too_long.install_dir = head + std::string(512 - head.size(), 'x') + kNulByte;
  too_long.system_texts[234] = "More data is available.\r\n";
  Tool long_tool(too_long);
  EXPECT_EQ(FindInstallRoot(long_tool), kFalse);
  // A short system text shares the line with the phrase.
  EXPECT_EQ(too_long.Stdout(), " Error while getting VS2005 InstallDir location: More data is available.\r\n\r\n");
}

TEST(InstallRootTest, RootThatNoPathCanHoldIsRefused) {
  // The last value needs an explicit length because of the NUL inside it; its 18 bytes end after
  // IDE, and the root is still cut at byte 7, with that NUL in it.
  for (const std::string& bad : std::vector<std::string>{"C:\\V\"S\\Common7\\IDE\\", "C:\\a&b\"|x\\Common7\\IDE\\", "C:\\V<S\\Common7\\IDE\\",
                                "C:\\V>S\\Common7\\IDE\\", "C:\\V\tS\\Common7\\IDE\\",
                                std::string("C:\\V\0S\\Common7\\IDE\\", 18)}) {
    FakeSystem system;
    system.install_dir = bad + kNulByte;
    system.system_texts[123] = "The filename, directory name, or volume label syntax is incorrect.\r\n";
    Tool tool(system);
    EXPECT_EQ(FindInstallRoot(tool), kFalse) << bad;
    EXPECT_EQ(system.Stdout(),
              " Error while getting VS2005 InstallDir location: \r\n"
              " The filename, directory name, or volume label syntax is incorrect.\r\n\r\n")
        << bad;
  }
}

// The check runs after the cut, on the root alone.
TEST(InstallRootTest, CharactersBeyondTheRootAreNotChecked) {
  FakeSystem system;
  system.install_dir = "C:\\VS\\Com\"mon7\\IDE\\" + kNulByte;  // the quote is in a name that is cut away
  Tool tool(system);
  EXPECT_EQ(FindInstallRoot(tool), kTrue);
  EXPECT_EQ(tool.InstallRoot.Trimmed(), "C:\\VS\\");
}

}  // namespace
}  // namespace zq
