#include "run/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/installed_tool.h"
#include "support/fake_system.h"

namespace zq {
namespace {

struct OptionsCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  bool quiet;
  std::uint32_t timeout;
  std::string log;
  bool usage;
  std::string bad;  // empty: none
};

class OptionsTest : public testing::TestWithParam<OptionsCase> {};
ZQ_PRINT_CASE_NAME(OptionsCase)

TEST_P(OptionsTest, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  const testing_support::CommandLine command_line(c.args);
  const Options options = command_line.Read();
  EXPECT_EQ(options.quiet, c.quiet);
  EXPECT_EQ(options.timeout_seconds, c.timeout);
  EXPECT_EQ(Utf8(options.log_path), c.log);
  EXPECT_EQ(options.usage, c.usage);
  EXPECT_EQ(options.bad, !c.bad.empty());
  EXPECT_EQ(Utf8(options.bad_argument), c.bad);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    testing::Values(
        OptionsCase{"None", {}, false, 1800, "", false, ""},
        // Refused in every mode: a habitual /q or /s never starts an
        // attended renewal.
        OptionsCase{"UnknownRefusedWithoutQuiet", {"/u", "x y", "/timeout:0"}, false, 1800, "", false, "/u"},
        OptionsCase{"HabitualSilentSwitch", {"/s"}, false, 1800, "", false, "/s"},
        OptionsCase{"HabitualQuietSwitch", {"/q"}, false, 1800, "", false, "/q"},
        OptionsCase{"Silent", {"/silent"}, false, 1800, "", false, "/silent"},
        OptionsCase{"HelpWithSlash", {"/help"}, false, 1800, "", true, ""},
        OptionsCase{"HelpWithTwoDashes", {"--help"}, false, 1800, "", true, ""},
        OptionsCase{"HelpShort", {"-h"}, false, 1800, "", true, ""},
        OptionsCase{"HelpShortUpper", {"/H"}, false, 1800, "", true, ""},
        OptionsCase{"QuestionMarkWithDash", {"-?"}, false, 1800, "", true, ""},
        OptionsCase{"HelpMisspelt", {"/helpp"}, false, 1800, "", false, "/helpp"},
        OptionsCase{"OneDashHelpTwoDashesNot", {"---help"}, false, 1800, "", false, "---help"},
        OptionsCase{"Quiet", {"/quiet"}, true, 1800, "", false, ""},
        // The unattended run's own switches need /quiet or /check, given
        // before or after them; /log: needs neither.
        OptionsCase{"TimeoutWithoutQuiet", {"/timeout:60", "/log:C:\\zq.log"}, false, 60, "C:\\zq.log", false,
                    "/timeout:60"},
        OptionsCase{"TimeoutBeforeCheck", {"/timeout:60", "/check"}, true, 60, "", false, ""},
        // /check is unattended: it refuses what it does not know as /quiet does.
        OptionsCase{"Check", {"-CHECK", "/timeout:60", "/log:C:\\zq.log"}, true, 60, "C:\\zq.log", false, ""},
        OptionsCase{"CheckRefusesStrays", {"/check", "stray"}, true, 1800, "", false, "stray"},
        OptionsCase{"DashAndAnyCase", {"-QuIeT", "-TIMEOUT:60", "-Log:C:\\Logs\\z.log"}, true, 60,
                    "C:\\Logs\\z.log", false, ""},
        OptionsCase{"TimeoutLimits", {"/quiet", "/timeout:1", "/timeout:86400"}, true, 86400, "", false, ""},
        // Read by their value: leading zeros count for nothing, however many.
        OptionsCase{"TimeoutOneLeadingZero", {"/quiet", "/timeout:05"}, true, 5, "", false, ""},
        OptionsCase{"TimeoutThreeLeadingZeros", {"/quiet", "/timeout:0005"}, true, 5, "", false, ""},
        OptionsCase{"TimeoutSixLeadingZeros", {"/quiet", "/timeout:000000086400"}, true, 86400, "", false, ""},
        OptionsCase{"TimeoutAllZeros", {"/quiet", "/timeout:000000"}, true, 1800, "", false, "/timeout:000000"},
        OptionsCase{"TimeoutTooLongWithZeros", {"/quiet", "/timeout:00086401"}, true, 1800, "", false,
                    "/timeout:00086401"},
        OptionsCase{"TimeoutFarTooLong", {"/quiet", "/timeout:99999999999999999999"}, true, 1800, "", false,
                    "/timeout:99999999999999999999"},
        // ASCII only: a fullwidth digit, letter or slash is no look-alike of
        // one; the log's name is kept exactly as given.
        OptionsCase{"TimeoutFullwidthDigit", {"/quiet", "/timeout:\uFF11"}, true, 1800, "", false,
                    "/timeout:\uFF11"},
        OptionsCase{"FullwidthLetterInSwitch", {"/quiet", "/\uFF51uiet"}, true, 1800, "", false, "/\uFF51uiet"},
        OptionsCase{"FullwidthSlash", {"\uFF0Fquiet"}, false, 1800, "", false, "\uFF0Fquiet"},
        OptionsCase{"LogOutsideTheCodePage", {"/log:C:\\zl\\\uFF54.log"}, false, 1800, "C:\\zl\\\uFF54.log", false,
                    ""},
        OptionsCase{"LogWithBlanks", {"/log:C:\\Program Data\\zq.log"}, false, 1800, "C:\\Program Data\\zq.log", false,
                    ""},
        // Only an absolute path names the log: a drive's or a share's.
        OptionsCase{"LogOnAShare", {"/quiet", "/log:\\\\srv\\logs\\zq.log"}, true, 1800, "\\\\srv\\logs\\zq.log",
                    false, ""},
        OptionsCase{"LogWithForwardSlashes", {"/log:c:/Logs/zq.log"}, false, 1800, "c:/Logs/zq.log", false, ""},
        OptionsCase{"LogRelative", {"/quiet", "/log:zq.log"}, true, 1800, "zq.log", false, "/log:zq.log"},
        OptionsCase{"LogRelativeToADrivesFolder", {"/quiet", "/log:C:zq.log"}, true, 1800, "C:zq.log", false,
                    "/log:C:zq.log"},
        OptionsCase{"LogFromTheDrivesRoot", {"/quiet", "/log:\\zq.log"}, true, 1800, "\\zq.log", false,
                    "/log:\\zq.log"},
        OptionsCase{"LogRelativeAfterAnUnknown", {"/quiet", "/log:zq.log", "/s"}, true, 1800, "zq.log", false, "/s"},
        OptionsCase{"Usage", {"/?"}, false, 1800, "", true, ""},
        OptionsCase{"MisspeltWithQuiet", {"/quite", "/quiet"}, true, 1800, "", false, "/quite"},
        OptionsCase{"TimeoutZero", {"/quiet", "/timeout:0"}, true, 1800, "", false, "/timeout:0"},
        OptionsCase{"TimeoutTooLong", {"/quiet", "/timeout:86401"}, true, 1800, "", false, "/timeout:86401"},
        OptionsCase{"TimeoutNotANumber", {"/quiet", "/timeout:5m"}, true, 1800, "", false, "/timeout:5m"},
        OptionsCase{"TimeoutEmpty", {"/quiet", "/timeout:"}, true, 1800, "", false, "/timeout:"},
        OptionsCase{"TimeoutSign", {"/quiet", "/timeout:+5"}, true, 1800, "", false, "/timeout:+5"},
        OptionsCase{"LogWithoutFile", {"/quiet", "/log:"}, true, 1800, "", false, "/log:"},
        OptionsCase{"FirstOfSeveral", {"/quiet", "stray", "/bogus"}, true, 1800, "", false, "stray"},
        OptionsCase{"SlashAlone", {"/quiet", "/"}, true, 1800, "", false, "/"},
        // A value past 32 bits does not wrap round to a short one.
        OptionsCase{"TimeoutPast32Bits", {"/quiet", "/timeout:4294967297"}, true, 1800, "", false,
                    "/timeout:4294967297"},
        // A switch is its whole name, not the start of a longer word.
        OptionsCase{"QuietAsTheStartOfAWord", {"/check", "/quietly"}, true, 1800, "", false, "/quietly"}),
    CaseName());

struct SwitchCase {
  const char* name;
  std::vector<const char*> args;
  bool version;
  bool msi_codes;
  std::string bad;
};

class SwitchTest : public testing::TestWithParam<SwitchCase> {};
ZQ_PRINT_CASE_NAME(SwitchCase)

TEST_P(SwitchTest, ReadsTheVersionAndTheReturnCodes) {
  const SwitchCase& c = GetParam();
  const testing_support::CommandLine command_line(c.args);
  const Options options = command_line.Read();
  EXPECT_EQ(options.version, c.version);
  EXPECT_EQ(options.msi_codes, c.msi_codes);
  EXPECT_EQ(Utf8(options.bad_argument), c.bad);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    testing::Values(SwitchCase{"Version", {"/version"}, true, false, ""},
                    SwitchCase{"VersionTwoDashes", {"--VERSION"}, true, false, ""},
                    SwitchCase{"VersionShortIsNone", {"/v"}, false, false, "/v"},
                    SwitchCase{"MsiCodes", {"/quiet", "/ReturnCodes:MSI"}, false, true, ""},
                    SwitchCase{"OtherCodesRefused", {"/quiet", "/returncodes:sccm"}, false, false,
                               "/returncodes:sccm"},
                    SwitchCase{"CodesWithoutValueRefused", {"/check", "/returncodes"}, false, false, "/returncodes"}),
    CaseName());

}  // namespace
}  // namespace zq
