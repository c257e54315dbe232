/*
 * Feeds whole command lines to ReadOptions and compares every field that a case lists, so a switch
 * that changes a field it should leave alone shows up too. Each case starts from the defaults,
 * with 1800 seconds.
 */
#include "driver/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/case_name.h"

namespace zq {
namespace {

struct OptionsCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  bool quiet;
  std::uint32_t timeout;
  std::string log;
  bool usage;
  // Stands for both the flag and the text: empty expects bad to be false and bad_argument to be
  // empty.
  std::string bad;  // empty: none
};

class OptionsTest : public testing::TestWithParam<OptionsCase> {};
ZQ_PRINT_CASE_NAME(OptionsCase)

TEST_P(OptionsTest, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  // ReadOptions starts at index 1, so without a program name the first argument would be skipped.
  std::vector<const char*> argv = {"zqrenew.exe"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Options options = ReadOptions(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(options.quiet, c.quiet);
  EXPECT_EQ(options.timeout_seconds, c.timeout);
  EXPECT_EQ(std::string(options.log_path), c.log);
  EXPECT_EQ(options.usage, c.usage);
  EXPECT_EQ(options.bad, !c.bad.empty());
  EXPECT_EQ(std::string(options.bad_argument), c.bad);
}

// In TimeoutLimits the later switch wins. 86401 has five digits and passes the length check, then
// fails the range; as the seconds are stored only after all checks, a refused timeout leaves 1800.
// MisspeltWithQuiet puts the unknown argument before /quiet: the refusal is decided after the
// loop, so the order does not matter.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTest,
    testing::Values(
        OptionsCase{"None", {}, false, 1800, "", false, ""},
        // An attended run ignores what it does not know, as it always has.
        OptionsCase{"UnknownIgnoredWithoutQuiet", {"/u", "--help", "x y", "/timeout:0"}, false, 1800, "", false, ""},
        OptionsCase{"Quiet", {"/quiet"}, true, 1800, "", false, ""},
        OptionsCase{"DashAndAnyCase", {"-QuIeT", "-TIMEOUT:60", "-Log:C:\\Logs\\z.log"}, true, 60,
                    "C:\\Logs\\z.log", false, ""},
        OptionsCase{"TimeoutLimits", {"/quiet", "/timeout:1", "/timeout:86400"}, true, 86400, "", false, ""},
        OptionsCase{"LogWithBlanks", {"/log:C:\\Program Data\\zq.log"}, false, 1800, "C:\\Program Data\\zq.log", false,
                    ""},
        OptionsCase{"Usage", {"/?"}, false, 1800, "", true, ""},
        OptionsCase{"MisspeltWithQuiet", {"/quite", "/quiet"}, true, 1800, "", false, "/quite"},
        OptionsCase{"TimeoutZero", {"/quiet", "/timeout:0"}, true, 1800, "", false, "/timeout:0"},
        OptionsCase{"TimeoutTooLong", {"/quiet", "/timeout:86401"}, true, 1800, "", false, "/timeout:86401"},
        OptionsCase{"TimeoutNotANumber", {"/quiet", "/timeout:5m"}, true, 1800, "", false, "/timeout:5m"},
        OptionsCase{"TimeoutEmpty", {"/quiet", "/timeout:"}, true, 1800, "", false, "/timeout:"},
        OptionsCase{"TimeoutSign", {"/quiet", "/timeout:+5"}, true, 1800, "", false, "/timeout:+5"},
        OptionsCase{"LogWithoutFile", {"/quiet", "/log:"}, true, 1800, "", false, "/log:"},
        OptionsCase{"FirstOfSeveral", {"/quiet", "stray", "/bogus"}, true, 1800, "", false, "stray"},
        OptionsCase{"SlashAlone", {"/quiet", "/"}, true, 1800, "", false, "/"}),
    CaseName());

}  // namespace
}  // namespace zq
