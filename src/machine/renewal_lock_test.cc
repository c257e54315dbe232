// One renewal at a time: the late lock, a setup that outlives its renewal,
// names that only administrators may hold, and a log that holds whole
// records only.
#include "machine/renewal_lock.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/installed_tool.h"
#include "support/sddl.h"
#include "support/shared_machine.h"

namespace zq {
namespace {

using testing_support::Count;
using testing_support::InstallVisualStudio;
using testing_support::Position;
using testing_support::RunToTheEnd;

const std::string kLog = "C:\\Logs\\zq.log";
using testing_support::kWaitingLine;
using testing_support::MakeSharedMachine;

struct RenewalLockTest : testing_support::SharedMachineTest {};

// The machine comes free in the last quarter of the limit: too late for
// the passes, which would be cut half-way; the run ends 69 and touches
// nothing. A little earlier, the run goes through.
TEST_F(RenewalLockTest, LockThatComesTooLateTouchesNothing) {
  struct Case {
    std::uint32_t released_after_ms;
    int status;
  };
  for (const Case& c : {Case{1600, 69}, Case{1400, 0}}) {
    FakeSystem fresh;
    InstallVisualStudio(fresh);
    fresh.mutex_held_by_other = true;
    fresh.mutex_released_after_ms = c.released_after_ms;
    EXPECT_EQ(RunToTheEnd(fresh, {"/quiet", "/timeout:2"}), c.status) << c.released_after_ms;
    EXPECT_EQ(Count(fresh, "LoadLibraryExA") > 0, c.status == 0) << c.released_after_ms;
  }
}

// A run that never had the machine adds nothing to the log: the holder's
// record stays whole. Its lines go to its console as ever.
TEST_F(RenewalLockTest, RunThatNeverHadTheMachineAddsNothingToTheLog) {
  system.mutex_held_by_other = true;
  system.files[kLog].content = "the holder's record\r\n";
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:2", "/log:C:\\Logs\\zq.log"}), 69);
  EXPECT_EQ(system.files[kLog].content, "the holder's record\r\n");
  EXPECT_EQ(system.Stdout(), kWaitingLine + " Another renewal was still running after 1.5 seconds\r\n");
}

// The setup of a renewal that has ended still runs in the machine's job:
// the next run waits for it as for another renewal, in both modes.
TEST_F(RenewalLockTest, SetupStillRunningHoldsTheMachine) {
  system.other_setup_runs_ms = 3000;
  system.files[kLog];
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:20", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(system.stdout_lines.front(), kWaitingLine);
  EXPECT_GE(Count(system, "SleepEx 250"), 12);
  // Nothing was touched before the other setup had ended.
  EXPECT_GT(Position(system, "LoadLibraryExA"), Position(system, "SleepEx 250"));
  // The log's record begins once the machine was had, with the waiting line.
  const std::string& log = system.files[kLog].content;
  const std::string header = testing_support::LogHeader("renewal");
  EXPECT_EQ(log.substr(log.find(header) + header.size(), kWaitingLine.size()), kWaitingLine);

  FakeSystem still_running;
  InstallVisualStudio(still_running);
  still_running.other_setup_runs_ms = 100000;
  EXPECT_EQ(RunToTheEnd(still_running, {"/quiet", "/timeout:4"}), 69);
  EXPECT_EQ(still_running.stdout_lines.back(), " Another renewal was still running after 3.0 seconds\r\n");
  EXPECT_EQ(Count(still_running, "RegOpenKeyExA"), 0);

  FakeSystem attended;
  InstallVisualStudio(attended);
  attended.other_setup_runs_ms = 60000;
  attended.input = {KeyPress('k')};
  EXPECT_EQ(RunToTheEnd(attended, {}), 0);
  EXPECT_EQ(attended.stdout_lines.front(), kWaitingLine);
  EXPECT_GT(Position(attended, "LoadLibraryExA"), 0);
}

// The attended setup runs in the machine's job too, so that it holds the
// machine after the run has ended at its prompt.
TEST_F(RenewalLockTest, AttendedSetupRunsInTheMachinesJob) {
  system.input = {KeyPress('k')};
  EXPECT_EQ(RunToTheEnd(system, {}), 0);
  const int start = Position(system, "CreateProcessW");
  ASSERT_GE(start, 0);
  EXPECT_NE(system.calls[start].find("] 0x5000414 environment"), std::string::npos) << system.calls[start];
  EXPECT_GT(Position(system, "AssignProcessToJobObject job process"), start);
  EXPECT_GT(Position(system, "ResumeThread thread"), Position(system, "AssignProcessToJobObject"));
  EXPECT_EQ(Count(system, "SetInformationJobObject"), 0);  // nobody waits for its end
}

// The lock and the job are named in Global\ on every version, each made
// owned by Administrators with all access for Administrators and SYSTEM and
// none for anyone else; the descriptor is made once and handed back.
TEST_F(RenewalLockTest, NamesAreGlobalAndMadeForAdministratorsAndSystemOnly) {
  EXPECT_EQ(RunToTheEnd(system, {"/quiet"}), 0);
  EXPECT_EQ(system.mutex_name, "Global\\ZqRenew.Renewal");
  EXPECT_EQ(system.job_name, "Global\\ZqRenew.Setup");
  // What Windows makes of each descriptor, however it is spelt: owned by
  // Administrators, a DACL that inherits nothing, which lets only
  // Administrators and SYSTEM open the object.
  for (const std::string& made : {system.mutex_descriptor, system.job_descriptor}) {
    const testing_support::Descriptor descriptor = testing_support::ParseSddl(made);
    EXPECT_EQ(descriptor.owner, "BA") << made;
    EXPECT_TRUE(descriptor.protected_dacl) << made;
    EXPECT_EQ(descriptor.allowed, (std::set<std::string>{"BA", "SY"})) << made;
  }
  EXPECT_EQ(Count(system, "ConvertStringSecurityDescriptorToSecurityDescriptorW O:BA"), 1);
  EXPECT_EQ(Count(system, "LocalFree descriptor"), Count(system, "ConvertStringSecurityDescriptorToSecurityDescriptorW"));
  EXPECT_LT(Position(system, "LocalFree descriptor"), Position(system, "RegOpenKeyExA"));
  // Made anew, neither is asked whose it is.
  EXPECT_EQ(Count(system, "GetSecurityInfo"), 0);
}

// An object of the tool's name that it cannot have as its own (made first
// by another process, of another type or for others) is reported; the
// unattended run ends 69 with nothing touched, the attended one goes on.
TEST_F(RenewalLockTest, NameHeldByAnotherProcessIsReported) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSystem&);
    const char* line;
  };
  const Case cases[] = {
      {"mutex of another type", [](FakeSystem& s) { s.mutex_error = 6; },
       " Error while opening Global\\ZqRenew.Renewal: The handle is invalid.\r\n\r\n"},
      {"job for others", [](FakeSystem& s) { s.job_create_error = 5; },
       " Error while opening Global\\ZqRenew.Setup: Access is denied.\r\n\r\n"},
      // Owned by another user (an unelevated process of theirs), or made
      // without a security descriptor at all.
      {"mutex of another user's", [](FakeSystem& s) {
         s.mutex_open_elsewhere = true;
         s.mutex_owner = "S-1-5-21-1085031214-1563985344-725345543-1002";
       },
       " Error while opening Global\\ZqRenew.Renewal: Access is denied.\r\n\r\n"},
      {"job without a descriptor", [](FakeSystem& s) {
         s.job_held_elsewhere = true;
         s.job_owner.reset();
       },
       " Error while opening Global\\ZqRenew.Setup: Access is denied.\r\n\r\n"},
      // Someone's, with no process in it: not a setup, never used.
      {"empty job", [](FakeSystem& s) { s.job_held_elsewhere = true; },
       " Error while opening Global\\ZqRenew.Setup: \r\n"
       " Cannot create a file when that file already exists.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    for (bool quiet : {true, false}) {
      FakeSystem fallback;
      MakeSharedMachine(fallback);
      fallback.input = {KeyPress('k')};
      c.arrange(fallback);
      EXPECT_EQ(RunToTheEnd(fallback, quiet ? std::vector<const char*>{"/quiet"} : std::vector<const char*>{}),
                quiet ? 69 : 0)
          << c.name;
      EXPECT_EQ(fallback.Stdout().substr(0, std::string(c.line).size()), c.line) << c.name;
      EXPECT_EQ(Count(fallback, "LoadLibraryExA") > 0, !quiet) << c.name;
    }
  }
}

struct MachineLockTest : testing_support::InstalledRunTest {};

// Another run holds the machine: this one says so and waits its turn.
TEST_F(MachineLockTest, SecondRunWaitsForTheFirstAndLogsOneWholeRun) {
  system.mutex_held_by_other = true;
  system.mutex_released_after_ms = 1000;
  system.files[kLog].content = "the first run\r\n";
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(system.mutex_name, "Global\\ZqRenew.Renewal");
  EXPECT_EQ(system.stdout_lines.front(), " Another renewal is running on this machine - waiting...\r\n");
  // The log's record begins once the lock is taken: header, then the run.
  const std::string& log = system.files[kLog].content;
  const std::string header = testing_support::LogHeader("renewal");
  EXPECT_EQ(log, "the first run\r\n" + header + system.Stdout() + testing_support::ClosingLine("quiet", 0));
}

TEST_F(MachineLockTest, RunStillHeldAtTheLimitEndsWith69AndTouchesNothing) {
  system.mutex_held_by_other = true;
  EXPECT_EQ(Run({"/quiet", "/timeout:2"}), 69);
  EXPECT_EQ(system.Stdout(),
            " Another renewal is running on this machine - waiting...\r\n"
            " Another renewal was still running after 1.5 seconds\r\n");
  // The wait may take three quarters of the limit; the passes need the rest.
  EXPECT_EQ(Count("WaitForSingleObject mutex 1500"), 1);
  EXPECT_EQ(Count("RegOpenKeyExA"), 0);
  EXPECT_EQ(Count("LoadLibraryExA"), 0);
}

// A run that ended leaves the mutex abandoned: the next takes it over at
// once. Where no mutex can be had, the run goes on alone.
TEST_F(MachineLockTest, AbandonedMutexIsTakenOverAtOnce) {
  system.mutex_abandoned = true;
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_EQ(system.stdout_lines.front().find("Another renewal"), std::string::npos);
}

TEST_F(MachineLockTest, UnavailableMutexDoesNotStopTheRun) {
  system.mutex_unavailable = true;
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_EQ(Count("WaitForSingleObject mutex"), 0);
  EXPECT_EQ(LastLine(), " All DLLs successfully registered\r\n");
}

// Attended, the wait has no limit; Ctrl-C ends it as anywhere else.
TEST_F(MachineLockTest, AttendedWaitEndsWithControlC) {
  system.mutex_held_by_other = true;
  system.on_mutex_wait = [](FakeSystem& s) { s.control_handler(0); };
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(system.Stdout(), " Another renewal is running on this machine - waiting...\r\n");
  EXPECT_EQ(system.stderr_text, "zqrenew: program aborting due to control-C event\r\n");
}

}  // namespace
}  // namespace zq
