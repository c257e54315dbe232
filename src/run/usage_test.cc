// What /? shows, and the line that refuses an argument an unattended run
// does not know.
#include "run/usage.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

using testing_support::Called;
using testing_support::InstallVisualStudio;
using testing_support::RunToTheEnd;

const std::string kSynopsis =
    "zqrenew [/quiet] [/check | /repair | /unregister] [/timeout:SECONDS] [/log:FILE] [/returncodes:msi] [/? | /version]";

TEST(UnattendedTest, UnknownArgumentEndsTheRunBeforeAnythingIsTouched) {
  FakeSystem system;
  InstallVisualStudio(system);
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timout:60"}), 87);
  EXPECT_EQ(system.stderr_text, "zqrenew: invalid argument \"/timout:60\"; usage: " + kSynopsis + "\r\n");
  EXPECT_TRUE(system.stdout_lines.empty());
  // The loader's search is narrowed first of all; nothing else is done but
  // the argument's conversion, with the flags the ANSI code page takes.
  for (const std::string& call : system.calls) {
    EXPECT_TRUE(call == "SetDefaultDllDirectories 0x800" || call == "GetStdHandle -12" || call == "WriteFile stderr" ||
                call == "GetACP" ||
                call.rfind("WideCharToMultiByte 0 ", 0) == 0 || call.rfind("MultiByteToWideChar 0 ", 0) == 0)
        << call;
  }
}

TEST(UnattendedTest, LongUnknownArgumentIsShownWhole) {
  FakeSystem system;
  const std::string argument = "/" + std::string(9000, 'x');
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", argument.c_str()}), 87);
  EXPECT_EQ(system.stderr_text, "zqrenew: invalid argument \"" + argument + "\"; usage: " + kSynopsis + "\r\n");
}

TEST(UnattendedTest, UsageListsTheStatusesAndDoesNothingElse) {
  FakeSystem system;
  InstallVisualStudio(system);
  EXPECT_EQ(RunToTheEnd(system, {"/?"}), 0);
  const std::string out = system.Stdout();
  for (const char* line : {" zqrenew 1.0.0\r\n",
                           " Usage: zqrenew [/quiet] [/check | /repair | /unregister] [/timeout:SECONDS]\r\n"
                           "                [/log:FILE] [/returncodes:msi] [/? | /version]\r\n",
                           "   /repair           registers the five packages again, each whatever became\r\n",
                           "   /unregister       unregisters the five packages, and runs no setup: the way\r\n",
                           " 3010  renewal complete, devenv /setup asks for a restart\r\n",
                           "    0  renewal complete, devenv /setup ended with 0\r\n",
                           "   61  no usable Visual Studio 2005 installation found\r\n",
                           "   66  devenv /setup did not finish within the time limit\r\n",
                           "   68  a package, or an output, did not return within the time limit\r\n",
                           "   69  another renewal was still running\r\n",
                           "   87  an argument that is not one of the above\r\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // Each text fits one console line: no line is the wrapped end of another.
  for (const std::string& line : system.stdout_lines) EXPECT_LE(line.size(), 82u) << line;
  EXPECT_NE(out.find("   /timeout:SECONDS  the limit of the whole run in seconds, 1 to 86400; leading\r\n"
                     "                     zeros are allowed (0060 is 60); 1800 when not given\r\n"),
            std::string::npos);
  EXPECT_FALSE(Called(system, "RegOpenKeyExA"));
}

// The statuses as a whole, in their order: a status left out, moved or
// described otherwise shows here.
TEST(UnattendedTest, UsageStatusSectionIsWhole) {
  FakeSystem system;
  EXPECT_EQ(RunToTheEnd(system, {"/?"}), 0);
  const std::string out = system.Stdout();
  const std::string section =
      " Exit status with /quiet (and with /check, the one a renewal would end with):\r\n"
      "    0  renewal complete, devenv /setup ended with 0\r\n"
      "   61  no usable Visual Studio 2005 installation found\r\n"
      "   62  a package could not be unregistered or registered\r\n"
      "   63  package files did not load and were skipped\r\n"
      "   64  devenv /setup was not launched\r\n"
      "   65  devenv /setup ended with a non-zero status\r\n"
      "   66  devenv /setup did not finish within the time limit\r\n"
      "   68  a package, or an output, did not return within the time limit\r\n"
      "   69  another renewal was still running\r\n"
      " 3010  renewal complete, devenv /setup asks for a restart\r\n"
      " 1641  renewal complete, devenv /setup started a restart\r\n"
      "    1  interrupted by Ctrl-Break;  2  the console window was closed\r\n"
      "    9, 28, 29, 30, 38, 42, 43  fatal failure, reported on standard error\r\n"
      "   60  the log file could not be opened\r\n"
      "   67  interrupted by Ctrl-C\r\n"
      "   87  an argument that is not one of the above\r\n";
  ASSERT_NE(out.find(" Exit status with"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find(" Exit status with")), section);
  EXPECT_NE(out.find("   /returncodes:msi  with /quiet or /check: ends with the codes distribution\r\n"
                     "                     systems know: 0 complete; 3010 or 1641 complete, restart\r\n"
                     "                     needed (devenv's own); 1618 retry later (66, 69, and 64\r\n"
                     "                     when another process held or changed the batch file);\r\n"
                     "                     1602 interrupted (1, 2, 67); 1639 a bad argument (87);\r\n"
                     "                     1622 the log not opened (60); 1603 any other failure\r\n"
                     "   Without /quiet or /check, /timeout and /returncodes:msi are refused.\r\n"),
            std::string::npos)
      << out;
}

// The unattended run's own switches without /quiet or /check are refused
// before anything is done, as an argument it does not know is; with
// /returncodes:msi among the arguments the refusal ends 1639. /log: is
// valid attended.
struct NeedsUnattendedCase {
  const char* name;
  std::vector<const char*> args;
  int status;
  std::string line;
};

class NeedsUnattendedTest : public testing::TestWithParam<NeedsUnattendedCase> {};
ZQ_PRINT_CASE_NAME(NeedsUnattendedCase)

TEST_P(NeedsUnattendedTest, IsRefusedBeforeAnythingIsDone) {
  FakeSystem system;
  InstallVisualStudio(system);
  EXPECT_EQ(RunToTheEnd(system, GetParam().args), GetParam().status);
  EXPECT_EQ(system.stderr_text, GetParam().line + "; usage: " + kSynopsis + "\r\n");
  EXPECT_TRUE(system.stdout_lines.empty());
  EXPECT_EQ(system.files.count("C:\\Logs\\zq.log"), 0u);
  for (const std::string& call : system.calls) {
    EXPECT_TRUE(call == "SetDefaultDllDirectories 0x800" || call == "GetStdHandle -12" || call == "WriteFile stderr" ||
                call == "GetACP" || call.rfind("WideCharToMultiByte 0 ", 0) == 0 ||
                call.rfind("MultiByteToWideChar 0 ", 0) == 0)
        << call;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, NeedsUnattendedTest,
    testing::Values(
        NeedsUnattendedCase{"Timeout", {"/timeout:60"}, 87, "zqrenew: \"/timeout:60\" needs /quiet or /check"},
        NeedsUnattendedCase{"MsiCodes", {"/returncodes:msi"}, 1639,
                            "zqrenew: \"/returncodes:msi\" needs /quiet or /check"},
        NeedsUnattendedCase{"BothWithALog", {"/log:C:\\Logs\\zq.log", "-TIMEOUT:60", "/returncodes:msi"}, 1639,
                            "zqrenew: \"-TIMEOUT:60\" needs /quiet or /check"},
        NeedsUnattendedCase{"VersionWithMsiCodes", {"/version", "/returncodes:msi"}, 1639,
                            "zqrenew: \"/returncodes:msi\" needs /quiet or /check"},
        // An argument it does not know is named first; /returncodes:msi
        // among the arguments still gives 1639, with /quiet or without.
        NeedsUnattendedCase{"HabitualQuietWithMsiCodes", {"/q", "/returncodes:msi"}, 1639,
                            "zqrenew: invalid argument \"/q\""},
        NeedsUnattendedCase{"QuietMisspeltWithMsiCodes", {"/quiet", "/returncodes:msi", "/quite"}, 1639,
                            "zqrenew: invalid argument \"/quite\""},
        NeedsUnattendedCase{"UnknownWithTimeout", {"/timeout:60", "/s"}, 87, "zqrenew: invalid argument \"/s\""},
        // A log named by a relative path, in every mode: it would lie in
        // whatever folder the run was started in.
        NeedsUnattendedCase{"RelativeLog", {"/quiet", "/log:zq.log"}, 87,
                            "zqrenew: \"/log:zq.log\": an absolute path is needed"},
        NeedsUnattendedCase{"RelativeLogAttended", {"/log:Logs\\zq.log"}, 87,
                            "zqrenew: \"/log:Logs\\zq.log\": an absolute path is needed"},
        NeedsUnattendedCase{"RelativeLogWithMsiCodes", {"/check", "/returncodes:msi", "/log:C:zq.log"}, 1639,
                            "zqrenew: \"/log:C:zq.log\": an absolute path is needed"}),
    CaseName());

// A refused argument is shown in the code page, "?" for what it lacks,
// never a look-alike.
TEST(UnattendedTest, RefusedArgumentOutsideTheCodePageIsShownWithoutLookAlikes) {
  FakeSystem system;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:\uFF11\u00E9"}), 87);
  EXPECT_EQ(system.stderr_text, "zqrenew: invalid argument \"/timeout:?\xE9\"; usage: " + kSynopsis + "\r\n");
}

}  // namespace
}  // namespace zq
