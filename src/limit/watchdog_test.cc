// The whole run's limit at its edges: an output that no longer takes lines,
// a limit that falls during a wait, the launch or the last lines, and what
// is written after the watchdog's line (nothing).
#include "limit/watchdog.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#ifdef ZQ_TEST_THREADS
#include <thread>
#endif

#include <gtest/gtest.h>

#include "console/output_gate.h"
#include "support/installed_tool.h"
#include "support/turns.h"

namespace zq {
namespace {

using testing_support::Begins;
using testing_support::Called;
using testing_support::Count;
using testing_support::InstallVisualStudio;
using testing_support::kPackages;
using testing_support::Position;
using testing_support::RunToTheEnd;
using testing_support::Transcript;

const std::string kLog = "C:\\Logs\\zq.log";

int Exactly(const FakeSystem& system, const std::string& call) {
  return static_cast<int>(std::count(system.calls.begin(), system.calls.end(), call));
}

struct WatchdogTest : testing::Test {
  WatchdogTest() { InstallVisualStudio(system); }
  const std::string& Log() { return system.files[kLog].content; }
  FakeSystem system;
};

// An output blocks (a pipe nobody reads, a log on a stalled share) on the
// third line, and the limit runs out meanwhile, during the unregister pass:
// the line at the limit names that output, not the package whose line it
// was (its code had run), and goes to the outputs that are free; the
// blocked write is left alone, and the run ends with 68 at once, not with
// 38 once the write fails.
TEST(WatchdogBlockedTest, OutputThatDoesNotTakeALineIsNamedAtTheLimit) {
  const struct {
    const char* name;
    bool console_screen;  // no standard output: the console screen
    bool log_blocks;
    const char* named;
  } cases[] = {
      {"standard output", false, false, "standard output"},
      {"console screen", true, false, "the console"},
      {"log", false, true, "the log C:\\Logs\\zq.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    InstallVisualStudio(system);
    if (c.console_screen) system.std_output = nullptr;
    int writes = 0;
    const auto third_blocks = [&writes](FakeSystem& s, const std::string&) {
      if (++writes == 3) s.RunThread();
    };
    if (c.log_blocks) {
      system.on_file_write = [&](FakeSystem& s, const std::string& path) {
        if (path == kLog) third_blocks(s, path);
      };
    } else {
      system.on_stdout_write = third_blocks;
    }
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:3", "/log:C:\\Logs\\zq.log"}), 68);
    const std::string line =
        std::string(" The renewal did not finish within 3 seconds: ") + c.named + " did not take a line\r\n";
    const std::string& log = system.files[kLog].content;
    if (c.log_blocks) {
      // The header and the root line went in; the third write did not come back.
      EXPECT_EQ(log.find("did not"), std::string::npos);
      ASSERT_FALSE(system.stdout_lines.empty());
      EXPECT_EQ(system.stdout_lines.back(), line);
    } else {
      // The line at the limit, then the record's closing line, which the
      // watchdog's end writes too.
      const std::size_t at = log.find(line);
      ASSERT_NE(at, std::string::npos) << log;
      const std::string closing = log.substr(at + line.size());
      EXPECT_EQ(closing.rfind("zqrenew 1.0.0 end host=WS0042 ", 0), 0u) << closing;
      EXPECT_NE(closing.find(" status=68 "), std::string::npos) << closing;
      EXPECT_EQ(system.Stdout().find("did not"), std::string::npos);
    }
    EXPECT_EQ(system.Stdout().find("did not return"), std::string::npos);
    // Only the bounded wait for the blocked write, no more.
    EXPECT_LE(Count(system, "SleepEx 10"), static_cast<int>(Watchdog::kSettleMilliseconds / 10));
    EXPECT_EQ(Exactly(system, "SleepEx " + std::to_string(Watchdog::kGraceMilliseconds)), 0);
  }
}

// Once the gate is closed, no line reaches any output: a thread that would
// write one stops there.
TEST_F(WatchdogTest, NothingIsWrittenAfterTheGateCloses) {
  Tool tool(system);
  system.files[kLog];
  ASSERT_EQ(tool.log.Open(kLog + '\0'), 0u);
  ASSERT_EQ(tool.log.Begin("renewal", ""), 0u);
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
    EXPECT_FALSE(tool.watchdog.LetGoOfSuspended());  // the launch leaves the handle open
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

// Once the launch has let the batch's cmd run, the watchdog holds it no
// more: a limit that falls while the run waits for the setup (the watchdog
// ends the run there) leaves the running setup alone.
TEST_F(WatchdogTest, ALimitAfterTheLaunchLeavesTheRunningSetupAlone) {
  system.process_exit_code.reset();
  system.calls.on_call = [this](const std::string& call) {
    if (call.rfind("GetQueuedCompletionStatus", 0) == 0) system.RunThread();
  };
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5"}), 68);
  EXPECT_TRUE(Called(system, "ResumeThread thread"));
  EXPECT_EQ(Count(system, "TerminateProcess other"), 0);
}

// The run as a user sees it end: its status, or none when it never ends
// (the thread that would end it waits for good).
// A run whose other threads go on after it must keep its `tool`, which
// lives as long as the process does.
std::optional<int> EndOf(FakeSystem& system, const std::vector<const char*>& args, Tool* kept = nullptr) {
  try {
    return RunToTheEnd(system, args, kept);
  } catch (const ThreadStopped&) {
    return std::nullopt;
  }
}

// Where the limit falls (the watchdog's start and its seconds), and when the
// process ended, on the fake's clock.
struct EndTimes {
  explicit EndTimes(FakeSystem& system, std::uint32_t seconds) {
    system.calls.on_call = [this, &system, seconds](const std::string& call) {
      if (call == "CreateThread" && limit == 0) limit = system.tick_count + seconds * 1000;
      if (Begins(call, "TerminateProcess self")) ended = system.tick_count;
    };
  }
  std::uint32_t limit = 0;
  std::uint32_t ended = 0;
};

// Stands for a write that never returns: while it hangs, the last resort's
// time comes; should the last resort not end the process, the writer waits
// there for good.
[[noreturn]] void HangsWhileTheLastResortRuns(FakeSystem& system) {
  system.RunThread(1);
  throw ThreadStopped{};
}

// The console stops being read just as the line at the limit is written,
// and that write never returns. The last resort, armed before the watchdog
// wrote anything, ends the run with 68 all the same, within two seconds of
// the limit: the log has the line and the closing line, the console the
// lines before it.
TEST_F(WatchdogTest, LastResortEndsTheProcessAfterItsBound) {
  const std::string line = " ZqCorvel.dll did not return within 5 seconds\r\n";
  const EndTimes times(system, 5);
  system.on_module_call = [](FakeSystem& s, const std::string& call) {
    if (call == "CallEntryPoint DllRegisterServer " + kPackages + "ZqCorvel.dll") s.RunThread();
  };
  system.on_stdout_write = [&line](FakeSystem& s, const std::string& bytes) {
    if (bytes == line) HangsWhileTheLastResortRuns(s);
  };
  EXPECT_EQ(EndOf(system, {"/quiet", "/timeout:5", "/log:C:\\Logs\\zq.log"}), 68);
  EXPECT_LE(times.ended - times.limit, 2000u);
  const std::string bound =
      std::to_string(Watchdog::kSettleMilliseconds + Watchdog::kLastLineMilliseconds);
  EXPECT_LT(Position(system, "SleepEx " + bound), Position(system, "TerminateProcess self 68"));
  EXPECT_LE(Watchdog::kGraceMilliseconds + Watchdog::kSettleMilliseconds + Watchdog::kLastLineMilliseconds, 2000u);
  const std::string before = Transcript({}).substr(0, Transcript({}).find(" Successfully registered ZqCorvel"));
  EXPECT_EQ(system.console_text, before);
  // The closing line is the last resort's, the bound after the limit.
  const std::string end = line + testing_support::ClosingLine("quiet", 68, "5.7", "", "ZqCorvel.dll ZqDunmire.dll ZqElvast.dll ZqFennick.dll");
  ASSERT_GE(Log().size(), end.size());
  EXPECT_EQ(Log().substr(Log().size() - end.size()), end);
}

// The setup outlives the limit: the run's outcome (66) is known, but its
// line does not come back from the console, and after the grace the
// watchdog ends the run with that outcome; its closing line does not come
// back from the log either (a stalled share). The last resort, armed before
// that end wrote anything, ends the run with 66 within two seconds of the
// limit; the log's record ends with the outcome's line, cut short.
TEST_F(WatchdogTest, ClosingLineThatNeverReturnsStillEndsWithTheOutcome) {
  const EndTimes times(system, 5);
  system.process_exit_code.reset();
  system.on_stdout_write = [](FakeSystem& s, const std::string& bytes) {
    if (bytes.find("did not finish") != std::string::npos) s.RunThread();
  };
  system.on_file_write = [this](FakeSystem& s, const std::string& path) {
    if (path == kLog && Called(system, "SleepEx " + std::to_string(Watchdog::kGraceMilliseconds))) {
      HangsWhileTheLastResortRuns(s);
    }
  };
  EXPECT_EQ(EndOf(system, {"/quiet", "/timeout:5", "/log:C:\\Logs\\zq.log"}), 66);
  EXPECT_LE(times.ended - times.limit, 2000u);
  const std::string line = " devenv /setup did not finish within 5 seconds\r\n";
  ASSERT_GE(Log().size(), line.size());
  EXPECT_EQ(Log().substr(Log().size() - line.size()), line);
  EXPECT_EQ(system.console_text, Transcript({}));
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
  // The limit came while the worker ran the call.
  EXPECT_EQ(system.worker.steps.back(), Step::kCallRegister);
}

#ifdef ZQ_TEST_THREADS
// The threads of the tool on threads of the test's own, taking turns: each
// thread of the tool at a call of its own hands the turn to another, so that
// each interleaving is forced.
enum Role : int { kWorking, kHandler, kWatchdogThread, kNobody };
thread_local Role role = kWorking;

// One of the tool's threads other than the working thread: `body` runs once
// it has the turn; when it ends (the process ended, or the thread stopped
// for good), the turn goes to `after`.
class ToolThread {
 public:
  ToolThread(testing_support::Turns& turns, Role me, Role after, std::function<void()> body)
      : thread_([this, &turns, me, after, body] {
          role = me;
          turns.Await(me);
          try {
            body();
          } catch (const ProcessExit& exit) {
            ended = exit.code;
          } catch (const ThreadStopped&) {
            stopped = true;
          }
          turns.Give(after);
        }) {}
  ~ToolThread() {
    if (thread_.joinable()) thread_.join();
  }
  void Join() { thread_.join(); }

  std::optional<std::uint32_t> ended;  // the status it ended the process with
  bool stopped = false;

 private:
  std::thread thread_;
};

// Ctrl-C's handler runs on a thread of its own, and may write its line just
// as the limit runs out while a package's code hangs. The handler's thread
// stops at a call of its line; the watchdog ends the run up to its
// TerminateProcess; then the handler goes on. Wherever the handler stopped,
// nothing reaches the console or the log after the watchdog's lines, and the
// run ends with 68: a line whose pass had begun still never follows them.
TEST(WatchdogInterleavingTest, NothingFollowsTheWatchdogsLinesWhereverAnotherThreadStops) {
  const std::string limit = " ZqCorvel.dll did not return within 5 seconds\r\n";
  const std::string control_c = "zqrenew: program aborting due to control-C event\r\n";
  const struct {
    const char* name;
    const char* stop;      // the handler's call at which the watchdog runs
    std::string log_tail;  // what the log has after the register pass's first line
  } cases[] = {
      {"before its line", "MultiByteToWideChar", limit + testing_support::ClosingLine("quiet", 68, "5.0", "", "ZqCorvel.dll ZqDunmire.dll ZqElvast.dll ZqFennick.dll")},
      // The watchdog waits for the pass its bound, and writes after it.
      {"in its pass, before its write to standard error", "GetStdHandle -12",
       control_c + limit + testing_support::ClosingLine("quiet", 68, "5.2", "", "ZqCorvel.dll ZqDunmire.dll ZqElvast.dll ZqFennick.dll")},
      // The log's write had not come back: the watchdog leaves the log alone.
      {"in its write to the log", "WriteFile zqrenew:", control_c},
  };
  const std::string before = Transcript({}).substr(0, Transcript({}).find(" Successfully registered ZqCorvel"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    InstallVisualStudio(system);
    testing_support::Turns turns(kHandler);
    bool stopped = false;
    system.calls.on_call = [&](const std::string& call) {
      if (role == kHandler && !stopped && Begins(call, c.stop)) {
        stopped = true;
        turns.Hand(kHandler, kWatchdogThread);
      } else if (role == kWatchdogThread && Begins(call, "TerminateProcess self")) {
        turns.Hand(kWatchdogThread, kHandler);
      }
    };
    system.on_module_call = [&](FakeSystem& s, const std::string& call) {
      if (call != "CallEntryPoint DllRegisterServer " + kPackages + "ZqCorvel.dll") return;
      // The package never returns: the process ends meanwhile.
      std::optional<std::uint32_t> end;
      {
        ToolThread handler(turns, kHandler, kWatchdogThread, [&s] { s.control_handler(win::CTRL_C_EVENT); });
        ToolThread watchdog(turns, kWatchdogThread, kNobody, [&s] { s.RunThread(); });
        handler.Join();
        watchdog.Join();
        end = handler.ended ? handler.ended : watchdog.ended;
        EXPECT_EQ(watchdog.ended, std::optional<std::uint32_t>(68));
      }
      throw ProcessExit{end.value_or(0)};
    };
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:5", "/log:C:\\Logs\\zq.log"}), 68);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(system.console_text, before + limit);
    EXPECT_EQ(system.stderr_text, "");
    EXPECT_EQ(system.files[kLog].content, "\xEF\xBB\xBF" + testing_support::LogHeader("renewal") + before + c.log_tail);
  }
}

// The setup outlives the limit, the run has announced 66, and its last
// message is being made (its line for the log) when the grace runs out:
// the watchdog ends the run with the outcome, and the message comes before
// the closing line or not at all, on the console as in the log.
TEST(WatchdogInterleavingTest, NothingFollowsTheClosingLineOfAnEndWithTheOutcome) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.process_exit_code.reset();
  testing_support::Turns turns(kWorking);
  Tool tool(system);  // the watchdog goes on after the working thread stopped
  std::optional<ToolThread> watchdog;
  bool launched = false;
  system.calls.on_call = [&](const std::string& call) {
    if (role == kWorking) {
      if (Begins(call, "CreateProcessW")) launched = true;
      if (!launched || watchdog || !Begins(call, "MultiByteToWideChar")) return;
      watchdog.emplace(turns, kWatchdogThread, kWorking, [&system] { system.RunThread(); });
      turns.Hand(kWorking, kWatchdogThread);
    } else if (Begins(call, "TerminateProcess self")) {
      turns.Hand(kWatchdogThread, kWorking);
    }
  };
  // The working thread stops for good, or ends its run.
  const std::optional<int> working = EndOf(system, {"/quiet", "/timeout:5", "/log:C:\\Logs\\zq.log"}, &tool);
  ASSERT_TRUE(watchdog);
  turns.Give(kWatchdogThread);
  watchdog->Join();
  EXPECT_EQ(working, std::nullopt);
  EXPECT_EQ(watchdog->ended, std::optional<std::uint32_t>(66));
  EXPECT_EQ(system.console_text, Transcript({}));
  const std::string& log = system.files[kLog].content;
  const std::string end = Transcript({}) + testing_support::ClosingLine("quiet", 66, "6.2");
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
}
// The launch is slow to resume the setup: past the launch's grace the
// watchdog takes the suspended process to end it with the run, and the
// working thread comes back from its resume just then. The handle stays
// open for the watchdog's call; the working thread does no more.
TEST(WatchdogInterleavingTest, ASuspendedSetupTakenAtTheLimitKeepsItsHandleForTheWatchdog) {
  FakeSystem system;
  InstallVisualStudio(system);
  testing_support::Turns turns(kWorking);
  Tool tool(system);  // the watchdog goes on after the working thread stopped
  std::optional<ToolThread> watchdog;
  system.calls.on_call = [&](const std::string& call) {
    if (role == kWorking && !watchdog && Begins(call, "ResumeThread")) {
      watchdog.emplace(turns, kWatchdogThread, kWorking, [&system] { system.RunThread(); });
      turns.Hand(kWorking, kWatchdogThread);
    } else if (role == kWatchdogThread && Begins(call, "TerminateProcess other")) {
      turns.Hand(kWatchdogThread, kWorking);
    }
  };
  const std::optional<int> working = EndOf(system, {"/quiet", "/timeout:5"}, &tool);
  ASSERT_TRUE(watchdog);
  turns.Give(kWatchdogThread);
  watchdog->Join();
  EXPECT_EQ(working, std::nullopt);  // it stopped for good
  EXPECT_EQ(watchdog->ended, std::optional<std::uint32_t>(68));
  EXPECT_EQ(Count(system, "TerminateProcess other 68"), 1);
  EXPECT_EQ(Count(system, "CloseHandle process"), 0);
  EXPECT_EQ(system.stdout_lines.back(), " The renewal did not finish within 5 seconds\r\n");
}
#endif  // ZQ_TEST_THREADS

struct WatchdogRunTest : testing_support::InstalledRunTest {};

// A DllRegisterServer that never returns (a message box nobody sees): at
// the limit the run names the package, and ends itself with 68 by
// TerminateProcess, which does not wait for the loader lock.
TEST_F(WatchdogRunTest, PackageThatDoesNotReturnEndsTheRunAtTheLimit) {
  LimitRunsOutDuring("CallEntryPoint DllRegisterServer " + kPackages + "ZqCorvel.dll");
  EXPECT_EQ(Run({"/quiet", "/timeout:5", "/log:C:\\Logs\\zq.log"}), 68);
  EXPECT_EQ(LastLine(), " ZqCorvel.dll did not return within 5 seconds\r\n");
  const std::string& log = system.files[kLog].content;
  const std::string end = LastLine() + testing_support::ClosingLine("quiet", 68, "5.0", "", "ZqCorvel.dll ZqDunmire.dll ZqElvast.dll ZqFennick.dll");
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
  EXPECT_EQ(Count("TerminateProcess self 68"), 1);
  EXPECT_EQ(Count("ExitProcess"), 0);
  // The watchdog ran before the registry was read, and had started.
  const auto thread = std::find(system.calls.begin(), system.calls.end(), "CreateThread");
  const auto started = std::find(thread, system.calls.end(), "WaitForSingleObject event 4294967295");
  EXPECT_LT(started, std::find(system.calls.begin(), system.calls.end(),
                               "RegOpenKeyExA HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\8.0 0 0xF003F"));
}

// A DllMain that never returns holds the loader lock at its load or its
// unload: the line names the package all the same.
TEST(WatchdogDllMainTest, DllMainThatDoesNotReturnIsNamedToo) {
  for (const std::string& call : {"LoadLibraryExA " + kPackages + "ZqElvast.dll 0x900",
                                  "FreeLibrary " + kPackages + "ZqElvast.dll"}) {
    SCOPED_TRACE(call);
    FakeSystem system;
    InstallVisualStudio(system);
    system.on_module_call = [call](FakeSystem& s, const std::string& made) {
      if (made == call) s.RunThread();
    };
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/timeout:60"}), 68);
    EXPECT_EQ(system.stdout_lines.back(), " ZqElvast.dll did not return within 60 seconds\r\n");
  }
}

// Anywhere else the working thread could be stuck, the run ends at the
// limit too.
TEST_F(WatchdogRunTest, LimitThatRunsOutOutsideThePassesEndsTheRun) {
  system.on_file_closed = [](FakeSystem& s, const std::string& path) {
    if (path == "C:\\Temp\\HALSK.bat") s.RunThread();
  };
  EXPECT_EQ(Run({"/quiet", "/timeout:5"}), 68);
  EXPECT_EQ(LastLine(), " The renewal did not finish within 5 seconds\r\n");
  EXPECT_EQ(Count("CreateProcessW"), 0);
}

// The limit counts from the start of the run: the setup gets what is left,
// in slices of at most a second.
TEST_F(WatchdogRunTest, SetupGetsWhatIsLeftOfTheLimit) {
  system.on_file_closed = [](FakeSystem& s, const std::string& path) {
    if (path == "C:\\Temp\\HALSK.bat") s.tick_count += 3500;
  };
  system.process_runs_ms = 1800;
  EXPECT_EQ(Run({"/quiet", "/timeout:5"}), 66);
  EXPECT_EQ(Count("GetQueuedCompletionStatus port 1000"), 2);
  EXPECT_EQ(Count("GetQueuedCompletionStatus port 500"), 1);
  EXPECT_EQ(Count("GetQueuedCompletionStatus"), 3);
  EXPECT_EQ(LastLine(), " devenv /setup did not finish within 5 seconds\r\n");
}

TEST_F(WatchdogRunTest, AttendedRunHasNoLimit) {
  system.mutex_held_by_other = true;
  system.mutex_released_after_ms = 100000000;
  system.input = {KeyPress('k')};
  EXPECT_EQ(Run({"/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(Count("CreateThread"), 0);
  EXPECT_EQ(Count("WaitForSingleObject mutex 4294967295"), 1);
}

}  // namespace
}  // namespace zq
