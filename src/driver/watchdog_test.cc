// The whole run's limit at its edges: an output that no longer takes lines,
// a limit that falls during a wait, the launch or the last lines, and what
// is written after the watchdog's line (nothing).
#include "driver/watchdog.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "console/output_gate.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

using testing_support::Count;
using testing_support::InstallVisualStudio;
using testing_support::kPackages;
using testing_support::Position;
using testing_support::RunToTheEnd;

const std::string kLog = "C:\\Logs\\zq.log";

int Exactly(const FakeSystem& system, const std::string& call) {
  return static_cast<int>(std::count(system.calls.begin(), system.calls.end(), call));
}

struct WatchdogTest : testing::Test {
  WatchdogTest() { InstallVisualStudio(system); }
  const std::string& Log() { return system.files[kLog].content; }
  FakeSystem system;
};

// Standard output blocks (a pipe nobody reads) on the third line, and the
// limit runs out meanwhile: the watchdog's line goes to the log, the
// console is left alone as the blocked write still holds it, and the run
// ends with 68 at once, not with 38 once the write fails.
TEST_F(WatchdogTest, BlockedOutputDoesNotKeepTheRunPastTheLimit) {
  int writes = 0;
  system.on_stdout_write = [&writes](FakeSystem& s, const std::string&) {
    if (++writes == 3) s.RunThread();
  };
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:3", "/log:C:\\Logs\\zq.log"}), 68);
  const std::string line = " ZqElvast.dll did not return within 3 seconds\r\n";
  // The package whose line was being written is still in progress.
  EXPECT_EQ(Log().substr(Log().size() - line.size()), line);
  EXPECT_EQ(system.Stdout().find("did not return"), std::string::npos);
  // Only the bounded wait for the blocked write, no more.
  EXPECT_LE(Count(system, "SleepEx 10"), static_cast<int>(Watchdog::kSettleMilliseconds / 10));
  EXPECT_EQ(Exactly(system, "SleepEx " + std::to_string(Watchdog::kGraceMilliseconds)), 0);
}

// Once the gate is closed, no line reaches any output: a thread that would
// write one stops there.
TEST_F(WatchdogTest, NothingIsWrittenAfterTheGateCloses) {
  Tool tool(system);
  system.files[kLog];
  ASSERT_EQ(tool.log.Open(kLog + '\0'), 0u);
  ASSERT_EQ(tool.log.Begin(""), 0u);
  const std::string before = Log();
  CloseOutputGate(system, 0);
  EXPECT_THROW(tool.output.WriteLine("late", 4), ThreadStopped);
  EXPECT_THROW(tool.errors.ReportError("late"), ThreadStopped);
  EXPECT_EQ(system.Stdout(), "");
  EXPECT_EQ(system.stderr_text, "");
  EXPECT_EQ(Log(), before);
}

// The limit runs out while the launch has the batch's cmd suspended and the
// launch does not come back within the grace: the cmd, which never ran, is
// ended with the run.
TEST_F(WatchdogTest, LaunchCutByTheLimitLeavesNoSuspendedProcess) {
  Tool tool(system);
  tool.watchdog.Start(system, tool.output, tool.package_in_progress, 5);
  {
    const Watchdog::Deferral launching(tool.watchdog);
    tool.watchdog.HoldSuspended(FakeSystem::kProcess);
    EXPECT_THROW(system.RunThread(), ProcessExit);
  }
  const int grace = Position(system, "SleepEx " + std::to_string(Watchdog::kGraceMilliseconds));
  const int cmd = Position(system, "TerminateProcess other 68");
  EXPECT_GE(grace, 0);
  EXPECT_GT(cmd, grace);
  EXPECT_GT(Position(system, "TerminateProcess self 68"), cmd);
  EXPECT_EQ(system.Stdout(), " The renewal did not finish within 5 seconds\r\n");
}

// A limit that falls during the launch itself leaves the end to the
// working thread: the setup is started, resumed, and the run ends 66.
TEST_F(WatchdogTest, LimitDuringTheLaunchEndsWithTheSetupRunning) {
  system.on_launch = [](FakeSystem& s) { s.tick_count += 5000; };
  system.process_exit_code.reset();
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 66);
  EXPECT_GT(Position(system, "ResumeThread thread"), Position(system, "CreateProcessW"));
  EXPECT_EQ(Count(system, "TerminateProcess"), 0);
  EXPECT_EQ(system.stdout_lines.back(), " devenv /setup did not finish within 5 seconds\r\n");
}

// The outcome is known and announced before the closing line: a line that
// cannot be written past the limit does not turn a 66 into a 68.
TEST_F(WatchdogTest, ClosingLineThatBlocksEndsWithTheAnnouncedOutcome) {
  system.process_exit_code.reset();
  system.on_stdout_write = [](FakeSystem& s, const std::string& line) {
    if (line.find("did not finish") != std::string::npos) s.RunThread();
  };
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 66);
  EXPECT_EQ(Count(system, "TerminateProcess self 66"), 1);
}

// The last resort: should the watchdog's own line never return, the
// process ends all the same, a bounded while after the end began.
TEST_F(WatchdogTest, LastResortEndsTheProcessAfterItsBound) {
  Tool tool(system);
  tool.watchdog.Start(system, tool.output, tool.package_in_progress, 5);
  EXPECT_EQ(Count(system, "CreateThread"), 2);
  EXPECT_THROW(system.RunThread(1), ProcessExit);
  const std::string bound =
      std::to_string(Watchdog::kSettleMilliseconds + Watchdog::kLastLineMilliseconds);
  EXPECT_LT(Position(system, "SleepEx " + bound), Position(system, "TerminateProcess self 68"));
  EXPECT_LE(Watchdog::kGraceMilliseconds + Watchdog::kSettleMilliseconds + Watchdog::kLastLineMilliseconds, 2000u);
}

// A run that waited for the lock and then meets a package that never
// returns ends at the limit itself, not at the end of a grace: the wait
// gave the end back to the watchdog when it ended.
TEST_F(WatchdogTest, RunThatWaitedForTheLockStillEndsAtTheLimit) {
  system.mutex_held_by_other = true;
  system.mutex_released_after_ms = 1000;
  system.on_module_call = [](FakeSystem& s, const std::string& call) {
    if (call == "CallEntryPoint DllRegisterServer " + kPackages + "ZqBaldor.dll") s.RunThread();
  };
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:10"}), 68);
  EXPECT_EQ(system.stdout_lines.back(), " ZqBaldor.dll did not return within 10 seconds\r\n");
  EXPECT_EQ(Exactly(system, "SleepEx " + std::to_string(Watchdog::kGraceMilliseconds)), 0);
}

}  // namespace
}  // namespace zq
