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
    "zqrenew [/quiet | /check] [/timeout:SECONDS] [/log:FILE] [/returncodes:msi] [/? | /version]";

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
                           " Usage: zqrenew [/quiet | /check] [/timeout:SECONDS] [/log:FILE]\r\n"
                           "                [/returncodes:msi] [/? | /version]\r\n",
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

// A refused argument is shown in the code page, "?" for what it lacks,
// never a look-alike.
TEST(UnattendedTest, RefusedArgumentOutsideTheCodePageIsShownWithoutLookAlikes) {
  FakeSystem system;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:\uFF11\u00E9"}), 87);
  EXPECT_EQ(system.stderr_text, "zqrenew: invalid argument \"/timeout:?\xE9\"; usage: " + kSynopsis + "\r\n");
}

}  // namespace
}  // namespace zq
