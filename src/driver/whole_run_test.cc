// What keeps an unattended run from hanging, losing its record or giving a
// wrong verdict: the whole run's time limit, one renewal at a time on a
// machine, and a log that cannot be written.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/options.h"
#include "driver/tool.h"
#include "support/installed_tool.h"
#include "support/fake_system.h"

namespace zq {
namespace {

using testing_support::kPackages;
const std::string kLog = "C:\\Logs\\zq.log";

struct WholeRunTest : testing::Test {
  WholeRunTest() { Install(); }

  void Install() { testing_support::InstallVisualStudio(system); }

  int Run(std::vector<const char*> args) { return testing_support::RunToTheEnd(system, std::move(args)); }

  // The watchdog's time comes while `call` (as the call log shows it) runs.
  void LimitRunsOutDuring(const std::string& call) {
    system.on_module_call = [call](FakeSystem& s, const std::string& made) {
      if (made == call) s.RunThread();
    };
  }

  int Count(const std::string& prefix) const { return testing_support::Count(system, prefix); }

  std::string LastLine() const { return system.stdout_lines.empty() ? "" : system.stdout_lines.back(); }

  FakeSystem system;
};

// A DllRegisterServer that never returns (a message box nobody sees): at
// the limit the run names the package, and ends itself with 68 by
// TerminateProcess, which does not wait for the loader lock.
TEST_F(WholeRunTest, PackageThatDoesNotReturnEndsTheRunAtTheLimit) {
  LimitRunsOutDuring("CallEntryPoint DllRegisterServer " + kPackages + "ZqCorvel.dll");
  EXPECT_EQ(Run({"/quiet", "/timeout:5", "/log:C:\\Logs\\zq.log"}), 68);
  EXPECT_EQ(LastLine(), " ZqCorvel.dll did not return within 5 seconds\r\n");
  const std::string& log = system.files[kLog].content;
  EXPECT_EQ(log.substr(log.size() - LastLine().size()), LastLine());
  EXPECT_EQ(Count("TerminateProcess self 68"), 1);
  EXPECT_EQ(Count("ExitProcess"), 0);
  // The watchdog ran before the registry was read, and had started.
  const auto thread = std::find(system.calls.begin(), system.calls.end(), "CreateThread");
  const auto started = std::find(thread, system.calls.end(), "WaitForSingleObject event 4294967295");
  EXPECT_LT(started, std::find(system.calls.begin(), system.calls.end(),
                               "RegOpenKeyExA HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\8.0 0 0xF003F"));
}

// A DllMain that never returns holds the loader lock at its load (or its
// unload): the line names the package all the same.
TEST_F(WholeRunTest, DllMainThatDoesNotReturnIsNamedToo) {
  LimitRunsOutDuring("LoadLibraryExA " + kPackages + "ZqElvast.dll 0x900");
  EXPECT_EQ(Run({"/quiet", "/timeout:60"}), 68);
  EXPECT_EQ(LastLine(), " ZqElvast.dll did not return within 60 seconds\r\n");
}

// Anywhere else the working thread could be stuck, the run ends at the
// limit too.
TEST_F(WholeRunTest, LimitThatRunsOutOutsideThePassesEndsTheRun) {
  system.on_file_closed = [](FakeSystem& s, const std::string& path) {
    if (path == "C:\\Temp\\HALSK.bat") s.RunThread();
  };
  EXPECT_EQ(Run({"/quiet", "/timeout:5"}), 68);
  EXPECT_EQ(LastLine(), " The renewal did not finish within 5 seconds\r\n");
  EXPECT_EQ(Count("CreateProcessW"), 0);
}

// The limit counts from the start of the run: the setup gets what is left.
TEST_F(WholeRunTest, SetupGetsWhatIsLeftOfTheLimit) {
  system.on_file_closed = [](FakeSystem& s, const std::string& path) {
    if (path == "C:\\Temp\\HALSK.bat") s.tick_count += 3500;
  };
  system.process_runs_ms = 1800;
  EXPECT_EQ(Run({"/quiet", "/timeout:5"}), 66);
  EXPECT_GE(Count("GetQueuedCompletionStatus port 1500"), 1);
  EXPECT_EQ(Count("GetQueuedCompletionStatus port 5000"), 0);
  EXPECT_EQ(LastLine(), " devenv /setup did not finish within 5 seconds\r\n");
}

TEST_F(WholeRunTest, AttendedRunHasNoLimit) {
  system.mutex_held_by_other = true;
  system.mutex_released_after_ms = 100000000;
  system.input = {KeyPress('k')};
  EXPECT_EQ(Run({"/timeout:5"}), 0);
  EXPECT_EQ(Count("CreateThread"), 0);
  EXPECT_EQ(Count("WaitForSingleObject mutex 4294967295"), 1);
}

// Another run holds the machine: this one says so and waits its turn.
TEST_F(WholeRunTest, SecondRunWaitsForTheFirstAndLogsOneWholeRun) {
  system.mutex_held_by_other = true;
  system.mutex_released_after_ms = 1000;
  system.files[kLog].content = "the first run\r\n";
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(system.mutex_name, "Global\\ZqRenew.Renewal");
  EXPECT_EQ(system.stdout_lines.front(), " Another renewal is running on this machine - waiting...\r\n");
  // The log's record begins once the lock is taken: header, then the run.
  const std::string& log = system.files[kLog].content;
  EXPECT_EQ(log.rfind("the first run\r\nzqrenew 1.0.0 run on WS0042 at ", 0), 0u) << log;
  const std::string after_header = log.substr(log.find("(local time)\r\n") + 14);
  EXPECT_EQ(after_header, system.Stdout());
}

TEST_F(WholeRunTest, RunStillHeldAtTheLimitEndsWith69AndTouchesNothing) {
  system.mutex_held_by_other = true;
  EXPECT_EQ(Run({"/quiet", "/timeout:2"}), 69);
  EXPECT_EQ(system.Stdout(),
            " Another renewal is running on this machine - waiting...\r\n"
            " Another renewal was still running after 2 seconds\r\n");
  // The wait may take three quarters of the limit; the passes need the rest.
  EXPECT_EQ(Count("WaitForSingleObject mutex 1500"), 1);
  EXPECT_EQ(Count("RegOpenKeyExA"), 0);
  EXPECT_EQ(Count("LoadLibraryExA"), 0);
}

// A run that ended leaves the mutex abandoned: the next takes it over at
// once. Where no mutex can be had, the run goes on alone.
TEST_F(WholeRunTest, AbandonedMutexIsTakenOverAtOnce) {
  system.mutex_abandoned = true;
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_EQ(system.stdout_lines.front().find("Another renewal"), std::string::npos);
}

TEST_F(WholeRunTest, UnavailableMutexDoesNotStopTheRun) {
  system.mutex_unavailable = true;
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_EQ(Count("WaitForSingleObject mutex"), 0);
  EXPECT_EQ(LastLine(), " All DLLs successfully registered\r\n");
}

// Attended, the wait has no limit; Ctrl-C ends it as anywhere else.
TEST_F(WholeRunTest, AttendedWaitEndsWithControlC) {
  system.mutex_held_by_other = true;
  system.on_mutex_wait = [](FakeSystem& s) { s.control_handler(0); };
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(system.Stdout(), " Another renewal is running on this machine - waiting...\r\n");
  EXPECT_EQ(system.stderr_text, "zqrenew: program aborting due to control-C event\r\n");
}

// A log that fills up during the passes: they finish, every package is
// registered again, then the run ends with fatal 38 for the log.
TEST_F(WholeRunTest, LogThatFillsUpDuringThePassesEndsWith38AfterThem) {
  system.files[kLog].writes_before_failure = 3;  // the header, the root line, one more
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 38);
  EXPECT_EQ(Count("CallEntryPoint DllRegisterServer"), 5);
  EXPECT_EQ(system.stdout_lines.size(), 11u);  // the root line and the ten
  EXPECT_EQ(system.stderr_text,
            "zqrenew: There is not enough space on the disk.\r\n"
            "zqrenew fatal error (38): error during write, unit 2, file C:\\Logs\\zq.log\r\n");
  // Nothing went to the log after the gap.
  EXPECT_EQ(system.files[kLog].content.find("Successfully unregistered ZqElvast"), std::string::npos);
  EXPECT_EQ(Count("CreateProcessW"), 0);
}

// Anywhere else a line the log cannot take ends the run at once.
TEST_F(WholeRunTest, LogThatCannotBeWrittenOutsideThePassesEndsTheRunAtOnce) {
  for (int writes : {0, 12}) {  // the header (a full device); the setup line
    FakeSystem fresh;
    testing_support::InstallVisualStudio(fresh);
    fresh.files[kLog].writes_before_failure = writes;
    EXPECT_EQ(testing_support::RunToTheEnd(fresh, {"/quiet", "/log:C:\\Logs\\zq.log"}), 38) << writes;
    EXPECT_NE(fresh.stderr_text.find("zqrenew fatal error (38): error during write, unit 2, file C:\\Logs\\zq.log"),
              std::string::npos);
    EXPECT_EQ(testing_support::Count(fresh, "RegOpenKeyExA"), writes == 0 ? 0 : 1);
    EXPECT_EQ(testing_support::Count(fresh, "CreateProcessW"), 0);
  }
}

}  // namespace
}  // namespace zq
