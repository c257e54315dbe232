// How the machine passes from one run to the next, as Windows keeps named
// objects: a name lives exactly while a handle to it is open, a job's
// processes hold none unless given one, an existing object has the owner
// it was made with, and sleeps end late. Two runs on one machine are two
// runs through one fake, the first ended as its process would end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/renewal_lock.h"
#include "support/installed_tool.h"
#include "support/shared_machine.h"

namespace zq {
namespace {

using testing_support::Count;
using testing_support::InstallVisualStudio;
using testing_support::Position;
using testing_support::RunToTheEnd;
using testing_support::Transcript;

using testing_support::kWaitingLine;
using testing_support::MakeSharedMachine;
const std::string kOtherUser = "S-1-5-21-1085031214-1563985344-725345543-1002";

struct HandOverTest : testing_support::SharedMachineTest {};

// The setup that a run leaves running (after a 66, or after an attended
// run at its prompt) holds the job's name through the handle its cmd was
// given: the next run waits for it, and touches nothing before it ends.
TEST_F(HandOverTest, NextRunWaitsForTheSetupThatOutlivedItsRun) {
  struct Case {
    const char* name;
    std::vector<const char*> first;
    int first_status;
  };
  const Case cases[] = {{"after a 66", {"/quiet", "/timeout:4"}, 66}, {"after an attended run", {}, 0}};
  for (const Case& c : cases) {
    FakeSystem machine;
    InstallVisualStudio(machine);
    machine.input = {KeyPress('k')};
    machine.tree_runs_ms = 60000;
    EXPECT_EQ(RunToTheEnd(machine, c.first), c.first_status) << c.name;
    EXPECT_EQ(Count(machine, "DuplicateHandle self job process 0x0 inherit 0x2"), 1) << c.name;
    const std::uint32_t first_ended = machine.tick_count;
    machine.EndTheRun();

    machine.tree_runs_ms = 1000;  // the second run's own setup
    EXPECT_EQ(RunToTheEnd(machine, {"/quiet", "/timeout:300"}), 0) << c.name;
    EXPECT_EQ(machine.Stdout(), kWaitingLine + Transcript({"All DLLs successfully registered"})) << c.name;
    // It waited for the first setup to end before it read the registry.
    EXPECT_GT(Position(machine, "RegOpenKeyExA"), Position(machine, "SleepEx 250")) << c.name;
    EXPECT_GE(Count(machine, "SleepEx 250") * 250u, 60000u - (first_ended - 1000000u) - 250u) << c.name;
  }
}

// cmd reads the batch a line at a time from where it stopped: a line that
// a process of the run's own user (its unelevated processes) appends while
// devenv runs would run elevated when devenv returns, after the tool has
// ended. The cmd holds the batch's lock, inheritable, so that nobody can
// append to it while any process of the setup lives; once the setup has
// ended, what is appended runs nowhere.
TEST_F(HandOverTest, BatchCannotBeAppendedToWhileItsSetupOutlivesTheRun) {
  struct Case {
    const char* name;
    std::vector<const char*> arguments;
    int status;
  };
  const Case cases[] = {{"after a 66", {"/quiet", "/timeout:4"}, 66}, {"after an attended run", {}, 0}};
  for (const Case& c : cases) {
    FakeSystem machine;
    InstallVisualStudio(machine);
    machine.input = {KeyPress('k')};
    machine.process_runs_ms = 40000;  // devenv takes its time: the batch's cmd waits for it
    machine.tree_runs_ms = 60000;     // and a child of devenv's outlives the batch
    EXPECT_EQ(RunToTheEnd(machine, c.arguments), c.status) << c.name;
    machine.EndTheRun();
    const std::string batch = "C:\\Temp\\HALSK.bat";
    const std::string line = "@echo elevated> C:\\x.txt\r\n";
    EXPECT_EQ(machine.AppendAsAnotherProcess(batch, machine.user_sid, line), win::ERROR_SHARING_VIOLATION) << c.name;
    machine.tick_count = 1000000 + 50000;  // the batch has ended, its child not
    EXPECT_EQ(machine.AppendAsAnotherProcess(batch, machine.user_sid, line), win::ERROR_SHARING_VIOLATION) << c.name;
    machine.tick_count = 1000000 + 70000;  // the whole setup has ended
    EXPECT_EQ(machine.AppendAsAnotherProcess(batch, machine.user_sid, line), 0u) << c.name;
    EXPECT_EQ(machine.run_late, "") << c.name;
  }
}

// A setup that has ended lets its job's name go: the next run makes it
// anew and waits for nothing.
TEST_F(HandOverTest, NameGoesWithTheLastHandle) {
  system.tree_runs_ms = 2000;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:60"}), 0);
  system.EndTheRun();
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:60"}), 0);
  EXPECT_EQ(system.Stdout(), Transcript({"All DLLs successfully registered"}));
  EXPECT_EQ(Count(system, "GetSecurityInfo"), 0);  // both made anew
}

// An object of either name that exists already is used only when its
// owner is Administrators, SYSTEM or the run's own user.
TEST_F(HandOverTest, ExistingObjectIsUsedOnlyWhenItsOwnerIsTrusted) {
  struct Case {
    std::string owner;
    int status;
  };
  const FakeSystem defaults;
  for (const Case& c : {Case{"BA", 0}, Case{"SY", 0}, Case{defaults.user_sid, 0}, Case{kOtherUser, 69}}) {
    for (bool job : {false, true}) {
      FakeSystem machine;
      MakeSharedMachine(machine);
      if (job) {
        machine.other_setup_runs_ms = 1000;  // a setup that runs a second longer
        machine.job_owner = c.owner;
      } else {
        machine.mutex_open_elsewhere = true;
        machine.mutex_owner = c.owner;
      }
      EXPECT_EQ(RunToTheEnd(machine, {"/quiet", "/timeout:20"}), c.status) << c.owner << job;
      EXPECT_GE(Count(machine, "GetSecurityInfo " + std::string(job ? "job" : "mutex") + " 6 0x1"), 1)
          << c.owner << job;
      if (c.status != 0) {
        EXPECT_EQ(machine.Stdout(), std::string(" Error while opening Global\\ZqRenew.") +
                                        (job ? "Setup" : "Renewal") + ": Access is denied.\r\n\r\n")
            << job;
        EXPECT_EQ(Count(machine, "RegOpenKeyExA"), 0);
      }
    }
  }
}

// A filtered administrator's token (or a standard user's) may not give
// Administrators as an owner: Windows refuses both objects with 1307. The
// renewal goes on without them, and its batch, owned by the run's user,
// is made all the same.
TEST_F(HandOverTest, TokenThatMayNotGiveAdministratorsRenewsWithoutTheObjects) {
  FakeSystem machine;
  InstallVisualStudio(machine);
  machine.owner_groups.clear();
  EXPECT_EQ(RunToTheEnd(machine, {"/quiet"}), 0);
  EXPECT_EQ(machine.Stdout(), Transcript({"All DLLs successfully registered"}));
  EXPECT_EQ(Count(machine, "DuplicateHandle self job"), 0);
  EXPECT_EQ(Count(machine, "CreateJobObjectA [none]"), 1);  // the setup's own, unnamed
  EXPECT_EQ(machine.files["C:\\Temp\\HALSK.bat"].owner, machine.user_sid);
}

// Where the token cannot make Administrators the owner (1307: a standard
// user on Windows XP), the objects cannot be made: the run goes on without
// them, as where none can be had, and the setup runs in a job of its own.
TEST_F(HandOverTest, ObjectsThatCannotBeMadeForAdministratorsAreGoneWithout) {
  for (bool job : {false, true}) {
    FakeSystem machine;
    InstallVisualStudio(machine);
    (job ? machine.job_create_error : machine.mutex_error) = 1307u;  // ERROR_INVALID_OWNER
    EXPECT_EQ(RunToTheEnd(machine, {"/quiet"}), 0) << job;
    EXPECT_EQ(machine.Stdout(), Transcript({"All DLLs successfully registered"})) << job;
    EXPECT_EQ(Count(machine, "DuplicateHandle self job"), job ? 0 : 1) << job;
    EXPECT_EQ(Count(machine, "CreateJobObjectA [none]"), job ? 1 : 0) << job;
    EXPECT_EQ(Count(machine, "AssignProcessToJobObject job process"), 1) << job;
  }
}

// A job held open for an instant with nothing in it (a /check looking) is
// waited for a moment; the setup then runs in the job this run made.
TEST_F(HandOverTest, JobHeldForAnInstantIsWaitedForAMoment) {
  system.job_held_elsewhere = true;
  system.job_held_elsewhere_ms = 150;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet"}), 0);
  EXPECT_EQ(system.Stdout(), Transcript({"All DLLs successfully registered"}));
  EXPECT_EQ(Count(system, "SleepEx 100"), 2);
  EXPECT_EQ(Count(system, "CreateJobObjectA Global\\ZqRenew.Setup"), 3);
  // Held for good, it is refused after a second, and no setup runs in it.
  FakeSystem squatted;
  MakeSharedMachine(squatted);
  squatted.job_held_elsewhere = true;
  const std::uint32_t began = squatted.tick_count;
  EXPECT_EQ(RunToTheEnd(squatted, {"/quiet"}), 69);
  EXPECT_EQ(squatted.tick_count - began, 1000u);
  EXPECT_EQ(Count(squatted, "CreateProcessW"), 0);
  EXPECT_EQ(Count(squatted, "RegOpenKeyExA"), 0);
}

// /check says "held" only where a renewal would wait, and ends with the
// status a renewal started then ends with; it holds nothing afterwards.
TEST_F(HandOverTest, CheckEndsAsARenewalWould) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSystem&);
    int status;
    std::string first_line;
  };
  const std::string root = " Visual Studio 2005 installed at " + testing_support::kRoot + "\r\n";
  const Case cases[] = {
      {"free", [](FakeSystem&) {}, 0, root},
      {"mutex held open, not owned", [](FakeSystem& s) { s.mutex_open_elsewhere = true; }, 0, root},
      {"mutex left abandoned", [](FakeSystem& s) { s.mutex_abandoned = true; }, 0, root},
      {"mutex owned by a live run", [](FakeSystem& s) { s.mutex_held_by_other = true; }, 69,
       " Another renewal is running on this machine\r\n"},
      {"mutex of another user's",
       [](FakeSystem& s) {
         s.mutex_open_elsewhere = true;
         s.mutex_owner = "S-1-5-21-1085031214-1563985344-725345543-1002";
       },
       69, " Error while opening Global\\ZqRenew.Renewal: Access is denied.\r\n\r\n"},
      {"setup still running", [](FakeSystem& s) { s.other_setup_runs_ms = 100000; }, 69,
       " Another renewal is running on this machine\r\n"},
      {"job held for an instant",
       [](FakeSystem& s) {
         s.job_held_elsewhere = true;
         s.job_held_elsewhere_ms = 150;
       },
       0, root},
      {"empty job held for good", [](FakeSystem& s) { s.job_held_elsewhere = true; }, 69,
       " Error while opening Global\\ZqRenew.Setup: \r\n"},
  };
  for (const Case& c : cases) {
    FakeSystem check;
    MakeSharedMachine(check);
    c.arrange(check);
    Tool tool(check);
    EXPECT_EQ(RunToTheEnd(check, {"/check", "/timeout:8"}, &tool), c.status) << c.name;
    ASSERT_FALSE(check.stdout_lines.empty()) << c.name;
    EXPECT_EQ(check.stdout_lines.front(), c.first_line) << c.name;
    // Nothing is held while the tool lives on.
    EXPECT_FALSE(check.mutex_owned_by_tool) << c.name;
    EXPECT_EQ(check.tool_job_handles, 0) << c.name;
    EXPECT_EQ(check.mutex_handles, 0) << c.name;
    EXPECT_EQ(Count(check, "OpenMutexA"), 1) << c.name;

    FakeSystem renewal;
    MakeSharedMachine(renewal);
    c.arrange(renewal);
    EXPECT_EQ(RunToTheEnd(renewal, {"/quiet", "/timeout:8"}), c.status) << c.name;
  }
}

// Sleeps and waits end late on Windows: each wait takes its length from
// the time left, read after the one before, so that none carries the run
// past its limit. With every sleep 16 ms late, a run that meets another's
// setup or lock ends 69 within three quarters of the limit and its
// lateness; a setup past the limit ends 66 within the limit and one
// lateness.
TEST_F(HandOverTest, LateSleepsNeverCarryAWaitPastItsLimit) {
  struct Case {
    const char* name;
    void (*arrange)(FakeSystem&);
    int status;
    std::uint32_t within_ms;
  };
  const Case cases[] = {
      {"a setup still running", [](FakeSystem& s) { s.other_setup_runs_ms = 1000000; }, 69, 3000 + 16},
      {"a run holding the lock", [](FakeSystem& s) { s.mutex_held_by_other = true; }, 69, 3000 + 16},
      {"an empty job", [](FakeSystem& s) { s.job_held_elsewhere = true; }, 69, 1000 + 16},
      {"a setup past the limit", [](FakeSystem& s) { s.tree_runs_ms = 1000000; }, 66, 4000 + 16},
  };
  for (const Case& c : cases) {
    FakeSystem machine;
    InstallVisualStudio(machine);
    machine.sleep_late_ms = 16;
    c.arrange(machine);
    const std::uint32_t began = machine.tick_count;
    EXPECT_EQ(RunToTheEnd(machine, {"/quiet", "/timeout:4"}), c.status) << c.name;
    EXPECT_LE(machine.tick_count - began, c.within_ms) << c.name;
  }
}

// The completion port's last message may never come: the tree's end is
// learnt from its count within a second, not at the limit.
TEST_F(HandOverTest, LostLastMessageCostsASecond) {
  system.job_message_lost = true;
  system.tree_runs_ms = 3000;
  const std::uint32_t began = system.tick_count;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:100"}), 0);
  EXPECT_EQ(system.Stdout(), Transcript({"All DLLs successfully registered"}));
  EXPECT_LE(system.tick_count - began, 4000u);
}

// Out of a host's job where the host allows it (a host that ends its
// processes when it closes would end the setup a 66 leaves running); in
// it, as before, where the host refuses with 5.
TEST_F(HandOverTest, SetupBreaksAwayFromAHostsJobWhereAllowed) {
  system.breakaway_refused = true;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet"}), 0);
  EXPECT_EQ(Count(system, "CreateProcessW"), 2);
  const int first = Position(system, "CreateProcessW");
  EXPECT_NE(system.calls[first].find("] 0x5000414 environment"), std::string::npos) << system.calls[first];
  int second = -1;
  for (std::size_t i = first + 1; i < system.calls.size(); ++i) {
    if (system.calls[i].rfind("CreateProcessW", 0) == 0) second = static_cast<int>(i);
  }
  ASSERT_GT(second, first);
  EXPECT_NE(system.calls[second].find("] 0x4000414 environment"), std::string::npos) << system.calls[second];
}

}  // namespace
}  // namespace zq
