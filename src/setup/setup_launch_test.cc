// The launch of the setup batch: the system's own cmd on the batch that was
// written, locked and read back, from the IDE folder; each way the launch
// is refused; and the fixed wait of an attended run.
#include "setup/setup_launch.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/setup_machine.h"

namespace zq {
namespace {

using testing_support::kBatch;
using testing_support::kIde;
using testing_support::Position;
using testing_support::SetupMachine;

const std::string kCmd = "C:\\WINDOWS\\system32\\cmd.exe";

struct LaunchTest : testing::Test, SetupMachine {};

// Lock, check, launch, in that order: the batch is closed, opened again
// with read sharing only, read back whole and only then launched, by its
// full path, with the system's own cmd (no AutoRun, no delayed expansion)
// in a minimized console of its own that inherits nothing, out of any job
// the tool runs in (CREATE_BREAKAWAY_FROM_JOB), from the IDE
// folder, with a UTF-16 environment, suspended until it is given the lock,
// inheritable. Attended, the run does not watch the setup: its handles go
// and the fixed wait follows.
TEST_F(LaunchTest, LaunchesTheBatchOnlyOnceItIsLockedAndChecked) {
  EXPECT_EQ(RunStage(), Outcome::kComplete);
  const int closed = Position(system, "CloseHandle " + kBatch);
  const int locked = Position(system, "CreateFileA " + kBatch + " 0x80000000 0x1 3 0x200080");
  const int read = Position(system, "ReadFile");
  const int launched = Position(system, "CreateProcessW");
  ASSERT_GE(closed, 0);
  EXPECT_LT(closed, locked);
  EXPECT_LT(locked, read);
  EXPECT_LT(read, launched);
  EXPECT_EQ(system.calls[launched], "CreateProcessW [" + kCmd + "] [\"" + kCmd + "\" /d /v:off /s /c \"\"" + kBatch +
                                        "\"\"] 0x5000414 environment [" + kIde + "] 0x1 7");
  const int given = Position(system, "DuplicateHandle self " + kBatch + " process 0x0 inherit 0x2");
  EXPECT_GT(given, launched);
  EXPECT_LT(given, Position(system, "ResumeThread thread"));
  EXPECT_GT(Position(system, "CloseHandle process"), launched);
  EXPECT_GT(Position(system, "CloseHandle thread"), launched);
  EXPECT_GT(Position(system, "SleepEx 30000 alertable"), launched);
  // The lock is held to the end of the process; the environment's memory
  // is handed back once cmd has its copy.
  EXPECT_TRUE(system.IsOpen(kBatch));
  EXPECT_LT(Position(system, "HeapAlloc"), launched);
  EXPECT_GT(Position(system, "HeapFree"), launched);
  EXPECT_TRUE(system.heap_blocks.empty());
}

TEST_F(LaunchTest, RefusedLaunchIsReportedWithoutTheWait) {
  system.create_process_error = 2;
  RunStage();
  EXPECT_EQ(system.Stdout(),
            " Running devenv setup - please wait...\r\n"
            " Error while running devenv /setup: The system cannot find the file specified.\r\n\r\n");
  EXPECT_FALSE(Called("SleepEx"));
}

// Each way the launch is refused: reported with its code, nothing runs, no
// wait and no closing line.
struct RefusalCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::uint32_t code;
};

class LaunchRefusalTest : public LaunchTest, public testing::WithParamInterface<RefusalCase> {};
ZQ_PRINT_CASE_NAME(RefusalCase)

TEST_P(LaunchRefusalTest, IsReportedAndNothingRuns) {
  system.system_texts[GetParam().code] = "Text of " + std::to_string(GetParam().code) + ".";
  GetParam().arrange(system);
  bool ran = false;
  system.on_launch = [&](FakeSystem&) { ran = true; };
  const std::uint32_t code = GetParam().code;
  EXPECT_EQ(RunStage(), code == win::ERROR_SHARING_VIOLATION || code == win::ERROR_INVALID_DATA ? Outcome::kBatchHeld
                                                                                                 : Outcome::kSetupNotLaunched);
  EXPECT_EQ(system.Stdout(), " Running devenv setup - please wait...\r\n"
                             " Error while running devenv /setup: Text of " + std::to_string(GetParam().code) + ".\r\n");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(Called("CreateProcessW"));
  EXPECT_FALSE(Called("SleepEx"));
}

// Another process's changes to the batch between its close and its check.
void OnClose(FakeSystem& system, std::function<void(FakeSystem::File&)> change) {
  system.on_file_closed = [change](FakeSystem& s, const std::string& path) {
    if (path == kBatch) change(s.files[path]);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LaunchRefusalTest,
    testing::Values(
        RefusalCase{"NoIdeFolder",
                    [](FakeSystem& s) {
                      s.folders.erase(kIde);
                      s.files.erase(kIde + "devenv.com");
                    },
                    3},
        RefusalCase{"IdeFolderIsAFile",
                    [](FakeSystem& s) {
                      s.folders.erase(kIde);
                      s.files.erase(kIde + "devenv.com");
                      s.files[kIde] = FakeSystem::File{};
                    },
                    267},
        RefusalCase{"BatchHeldOpenForWriting",
                    [](FakeSystem& s) { OnClose(s, [](FakeSystem::File& f) { f.held_for_writing = true; }); }, 32},
        RefusalCase{"BatchRewritten",
                    [](FakeSystem& s) {
                      OnClose(s, [](FakeSystem::File& f) { f.content = "@start calc\r\ndevenv /setup\r\n"; });
                    },
                    13},
        RefusalCase{"BatchExtended",
                    [](FakeSystem& s) { OnClose(s, [](FakeSystem::File& f) { f.content += "start calc\r\n"; }); },
                    13},
        RefusalCase{"BatchDeleted",
                    [](FakeSystem& s) {
                      s.on_file_closed = [](FakeSystem& f, const std::string& path) { f.files.erase(path); };
                    },
                    2},
        // Replaced by a link between its close and its check: holding the
        // link's target would leave the link itself free to be replaced.
        RefusalCase{"BatchLinkedAfterItsClose",
                    [](FakeSystem& s) { OnClose(s, [](FakeSystem::File& f) { f.links = 2; }); }, 1920},
        // cmd would expand %X% in its command line and run another file.
        RefusalCase{"PercentInTheBatchPath",
                    [](FakeSystem& s) {
                      s.environment["TEMP"] = "C:\\a%X%b";
                      s.folders.insert("C:\\a%X%b\\");
                    },
                    123}),
    CaseName());

// Each call of the launch that fails once the batch is checked is reported
// with its own code, never with 0's "The operation completed
// successfully": a cmd already started, suspended, is ended with that code
// and never runs.
struct FailedCallCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::uint32_t code;
  bool started;  // the cmd was started before the call failed
};

class LaunchCallFailureTest : public LaunchTest, public testing::WithParamInterface<FailedCallCase> {};
ZQ_PRINT_CASE_NAME(FailedCallCase)

TEST_P(LaunchCallFailureTest, IsReportedWithItsOwnCode) {
  const FailedCallCase& failed = GetParam();
  system.system_texts[0] = "The operation completed successfully.";
  system.system_texts[failed.code] = "Text of " + std::to_string(failed.code) + ".";
  failed.arrange(system);
  EXPECT_EQ(RunStage(), Outcome::kSetupNotLaunched);
  EXPECT_EQ(system.Stdout(), " Running devenv setup - please wait...\r\n"
                             " Error while running devenv /setup: Text of " + std::to_string(failed.code) + ".\r\n");
  EXPECT_EQ(Called("TerminateProcess other " + std::to_string(failed.code)), failed.started);
  EXPECT_EQ(Called("CloseHandle process"), failed.started);
  EXPECT_FALSE(system.BatchRuns());
  EXPECT_FALSE(Called("SleepEx"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LaunchCallFailureTest,
    testing::Values(
        FailedCallCase{"SystemFolder", [](FakeSystem& s) { s.system_directory_error = 1450; }, 1450, false},
        FailedCallCase{"EnvironmentsMemory", [](FakeSystem& s) { s.heap_refused = true; }, 8, false},
        // It sets no code: the run's last one would be shown.
        FailedCallCase{"EnvironmentsCopy",
                       [](FakeSystem& s) {
                         s.environment_copy_refused = true;
                         s.last_error = 0;
                       },
                       8, false},
        FailedCallCase{"CreateProcess", [](FakeSystem& s) { s.create_process_error = 193; }, 193, false},
        FailedCallCase{"LockGivenToTheCmd", [](FakeSystem& s) { s.duplicate_errors[kBatch] = 1816; }, 1816, true},
        FailedCallCase{"Resume", [](FakeSystem& s) { s.resume_error = 1450; }, 1450, true}),
    CaseName());

// The IDE folder must hold a devenv of its own, a file with one of those
// extensions; otherwise cmd would go looking along PATH.
TEST_F(LaunchTest, IdeFolderWithoutDevenvIsAFailedLaunch) {
  struct {
    const char* name;
    bool folder;
    bool launched;
  } cases[] = {{"devenv.com", false, true}, {"devenv.exe", false, true}, {"devenv.bat", false, true},
               {"devenv.cmd", false, true}, {"devenv.com", true, false}, {"devenv.ps1", false, false},
               {"devenv", false, false}};
  for (const auto& c : cases) {
    SetupMachine machine(std::string("C:\\Temp"), "unrelated.txt");
    if (c.folder) {
      machine.system.folders.insert(kIde + c.name);
    } else {
      machine.system.files[kIde + c.name];
    }
    EXPECT_EQ(machine.RunStage(), c.launched ? Outcome::kComplete : Outcome::kSetupNotLaunched) << c.name;
    if (!c.launched) {
      EXPECT_EQ(machine.system.Stdout(), " Running devenv setup - please wait...\r\n"
                                " Error while running devenv /setup: The system cannot find the file specified.\r\n"
                                "\r\n")
          << c.name;
    }
  }
}

}  // namespace
}  // namespace zq
