// Unattended runs (/quiet): no prompt, the wait for the setup's end and its
// limit, Ctrl-C, and the attended run beside them.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_line.h"
#include "console/console_output.h"
#include "support/case_name.h"
#include "run/options.h"
#include "run/tool.h"
#include "support/installed_tool.h"
#include "support/fake_system.h"

namespace zq {
namespace {


using testing_support::Called;
using testing_support::Count;
using testing_support::InstallVisualStudio;
using testing_support::kPackages;
using testing_support::kRoot;
using testing_support::Position;
using testing_support::RunToTheEnd;
using testing_support::Transcript;


using testing_support::Position;

TEST(UnattendedTest, LaunchesWithTheProcessKeptAndWaitsUpToTheLimit) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.process_runs_ms = 4000;
  Tool tool(system);
  EXPECT_EQ(RunToTheEnd(system, {"/QUIET", "-timeout:5"}, &tool), 0);
  EXPECT_EQ(system.Stdout(), Transcript({"All DLLs successfully registered"}));
  const std::string cmd = "C:\\WINDOWS\\system32\\cmd.exe";
  // The named job that holds the machine, made with the lock, before the
  // passes; its completion port tells the end of the whole process tree.
  EXPECT_EQ(system.job_name, "Global\\ZqRenew.Setup");
  EXPECT_LT(Position(system, "CreateJobObjectA Global\\ZqRenew.Setup"), Position(system, "LoadLibraryExA"));
  const int port = Position(system, "SetInformationJobObject job 7 port");
  // Started suspended (0x4; 0x400: the environment in UTF-16), so that it joins the job before it can start
  // anything, and resumed only then; out of any job the tool runs in (0x1000000); with the
  // system's default error mode (0x4000000).
  const int start = Position(system, "CreateProcessW [" + cmd + "] [\"" + cmd +
                                         "\" /d /v:off /s /c \"\"C:\\Temp\\HALSK.bat\"\"] 0x5000414 environment [" +
                                         kRoot + "Common7\\IDE\\] 0x1 7");
  const int assign = Position(system, "AssignProcessToJobObject job process");
  const int resume = Position(system, "ResumeThread thread");
  EXPECT_LT(port, start);
  EXPECT_LT(start, assign);
  EXPECT_LT(assign, resume);
  // The wait goes a second at a time, each time counting the job's live
  // processes, until the tree has ended.
  EXPECT_GT(Position(system, "GetQueuedCompletionStatus port 1000"), resume);
  EXPECT_EQ(Count(system, "GetQueuedCompletionStatus port 1000"), 5);  // its start, then 4 s
  EXPECT_EQ(Count(system, "GetQueuedCompletionStatus"), 5);
  EXPECT_GT(Position(system, "GetExitCodeProcess"), resume);
  for (const char* handle : {"CloseHandle thread", "CloseHandle process", "CloseHandle port"}) {
    EXPECT_GT(Position(system, handle), resume) << handle;
  }
}

// A job whose completion port cannot be had: its tree is waited for by
// counting its live processes, a second at a time, within the limit.
TEST(UnattendedTest, JobWithoutAPortIsWaitedForByItsCount) {
  struct Case {
    std::uint32_t tree_runs_ms;
    const char* timeout;
    int status;
  };
  for (const Case& c : {Case{2000, "/timeout:10", 0}, Case{20000, "/timeout:5", 66}}) {
    FakeSystem system;
    InstallVisualStudio(system);
    system.job_port_taken = true;
    system.process_runs_ms = 100;
    system.tree_runs_ms = c.tree_runs_ms;
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", c.timeout}), c.status) << c.tree_runs_ms;
    EXPECT_GT(Position(system, "AssignProcessToJobObject job process"), 0);
    EXPECT_EQ(Position(system, "GetQueuedCompletionStatus"), -1);
    EXPECT_GE(testing_support::Count(system, "SleepEx 1000"), 2) << c.tree_runs_ms;
  }
}

// Devenv may start a process that outlives the batch: the run ends when the
// last process of the tree has, and the batch's status is the setup's.
TEST(UnattendedTest, WaitsForTheSetupsWholeProcessTree) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.process_runs_ms = 1000;
  system.tree_runs_ms = 8000;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 66);
  EXPECT_EQ(system.Stdout(), Transcript({"devenv /setup did not finish within 5 seconds"}));
  EXPECT_FALSE(Called(system, "TerminateProcess"));  // left running

  FakeSystem done;
  InstallVisualStudio(done);
  done.process_runs_ms = 1000;
  done.tree_runs_ms = 4000;
  done.process_exit_code = 3;
  EXPECT_EQ(RunToTheEnd(done, {"/quiet", "/timeout:5"}), 65);
  EXPECT_EQ(done.Stdout(), Transcript({"devenv /setup ended with exit status 3"}));
}

// Where the tool itself runs in a job (Windows 7 and earlier), the batch
// cannot join one: its own process is waited for, as before.
TEST(UnattendedTest, BatchThatCannotJoinAJobIsWaitedForByItself) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.assign_job_error = 5;
  system.process_runs_ms = 1000;
  system.tree_runs_ms = 8000;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 0);
  EXPECT_TRUE(Called(system, "ResumeThread thread"));
  EXPECT_TRUE(Called(system, "WaitForSingleObject process 5000"));
  EXPECT_FALSE(Called(system, "GetQueuedCompletionStatus"));
  // Given the job it is not in, it would keep an empty job's name; the
  // batch's lock it is given all the same.
  EXPECT_FALSE(Called(system, "DuplicateHandle self job"));
  EXPECT_TRUE(Called(system, "DuplicateHandle self C:\\Temp\\HALSK.bat process 0x0 inherit 0x2"));

  FakeSystem without;
  InstallVisualStudio(without);
  without.job_unavailable = true;
  EXPECT_EQ(RunToTheEnd(without, {"/quiet"}), 0);
  // Suspended until it holds the batch's lock.
  EXPECT_LT(Position(without, "DuplicateHandle self C:\\Temp\\HALSK.bat"), Position(without, "ResumeThread"));
  EXPECT_TRUE(Called(without, "WaitForSingleObject process 1800000"));
}

TEST(UnattendedTest, SetupStillRunningAtTheLimitIsLeftRunning) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.process_runs_ms = 3000;
  Tool tool(system);
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:2"}, &tool), 66);
  EXPECT_EQ(system.Stdout(), Transcript({"devenv /setup did not finish within 2 seconds"}));
  // The batch stays locked while the tool runs.
  EXPECT_TRUE(system.IsOpen("C:\\Temp\\HALSK.bat"));
}

TEST(UnattendedTest, ControlCNeverEndsWithZero) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.on_launch = [](FakeSystem& s) { s.control_handler(0); };
  EXPECT_EQ(RunToTheEnd(system, {"/quiet"}), 67);
  EXPECT_EQ(system.stderr_text, "zqrenew: program aborting due to control-C event\r\n");

  FakeSystem attended;
  InstallVisualStudio(attended);
  attended.on_launch = [](FakeSystem& s) { s.control_handler(0); };
  EXPECT_EQ(RunToTheEnd(attended, {}), 0);
}

// The batch has ended but processes it started live on in the setup's job:
// at the limit the closing line names them (image and id, a few at most),
// and the status stays 66. Processes that cannot be opened are left out.
TEST(UnattendedTest, SetupThatOutlivesItsBatchNamesWhatKeepsIt) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.process_runs_ms = 0;
  system.tree_runs_ms = 100000;
  system.tree_processes = {{5150, "C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\IDE\\devenv.exe"},
                           {6160, "C:\\WINDOWS\\system32\\msiexec.exe"},
                           {7170, "C:\\x\\a.exe"},
                           {8180, "C:\\x\\b.exe"}};
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 66);
  // One message, laid out in 80 columns.
  EXPECT_EQ(system.Stdout(), Transcript({"devenv /setup did not finish within 5 seconds; still running: devenv.exe (5150)",
                                         ", msiexec.exe (6160), a.exe (7170)"}));

  // While the batch itself still runs, nothing more is said.
  FakeSystem running;
  InstallVisualStudio(running);
  running.process_exit_code.reset();
  running.tree_processes = {{5150, "C:\\x\\devenv.exe"}};
  EXPECT_EQ(RunToTheEnd(running, {"/quiet", "/timeout:5"}), 66);
  EXPECT_EQ(running.Stdout(), Transcript({"devenv /setup did not finish within 5 seconds"}));
}

// A line as the console lays it out.
std::string Laid(const std::string& text) {
  FakeSystem scratch;
  ConsoleOutput output(scratch);
  WriteMessage(output, text);
  return scratch.Stdout();
}

// A name longer than its room is cut to it, NUL kept; more processes than a
// list of them holds (ERROR_MORE_DATA) still name the first.
TEST(UnattendedTest, LingeringProcessesAreNamedWhateverTheirNamesAndNumber) {
  const std::string long_name = std::string(66, 'd') + ".exe";
  FakeSystem system;
  InstallVisualStudio(system);
  system.process_runs_ms = 0;
  system.tree_runs_ms = 100000;
  system.tree_processes = {{5150, "C:\\x\\" + long_name}};
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 66);
  const std::string cut = Laid("devenv /setup did not finish within 5 seconds; still running: " + long_name.substr(0, 63) +
                               " (5150)");
  const std::string out = system.Stdout();
  ASSERT_GE(out.size(), cut.size());
  EXPECT_EQ(out.substr(out.size() - cut.size()), cut) << out;

  FakeSystem many;
  InstallVisualStudio(many);
  many.process_runs_ms = 0;
  many.tree_runs_ms = 100000;
  for (std::uint32_t i = 0; i < 10; ++i) many.tree_processes.emplace_back(7000 + i, "C:\\x\\p" + std::to_string(i) + ".exe");
  EXPECT_EQ(RunToTheEnd(many, {"/quiet", "/timeout:5"}), 66);
  const std::string first = Laid(
      "devenv /setup did not finish within 5 seconds; still running: p0.exe (7000), p1.exe (7001), p2.exe (7002)");
  const std::string many_out = many.Stdout();
  ASSERT_GE(many_out.size(), first.size());
  EXPECT_EQ(many_out.substr(many_out.size() - first.size()), first) << many_out;
}

// The batch's cmd waits suspended until it is in the setup's job: where it
// cannot be let go on, it never ran, and the setup was not launched (64),
// its process ended.
TEST(UnattendedTest, ASetupThatCannotBeResumedIsNotLaunched) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.resume_error = 5;
  system.system_texts[5] = "Access is denied.\r\n";
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 64);
  EXPECT_NE(system.Stdout().find(" Error while running devenv /setup: Access is denied.\r\n"), std::string::npos)
      << system.Stdout();
  EXPECT_TRUE(Called(system, "TerminateProcess other 5"));
}

// /log: is valid in an attended run, which is otherwise what it always was.
TEST(UnattendedTest, AttendedRunWithALogIsUnchanged) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.input = {KeyPress('k')};
  EXPECT_EQ(RunToTheEnd(system, {"/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(system.Stdout(), Transcript({"All DLLs successfully registered", "Press any key to exit program"}));
  EXPECT_TRUE(Called(system, "SleepEx 30000 alertable"));
  EXPECT_FALSE(Called(system, "WaitForSingleObject process"));
  EXPECT_NE(system.files["C:\\Logs\\zq.log"].content.find(" Press any key to exit program\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zq
