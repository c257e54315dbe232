#include "worker/worker_client.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/calls.h"
#include "support/fake_system.h"
#include "worker/worker_service.h"

namespace zq {
namespace {

const std::string kPackage = "C:\\VS8\\Quarv Vantrel\\ZqPackages\\ZqCorvel.dll";

struct WorkerTest : testing::Test {
  WorkerTest() { system.modules[kPackage].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 7}}; }

  // Every step of one package, in the passes' order: both calls.
  std::vector<StepResult> AllSteps() {
    return {steps.Load(kPackage.c_str()), steps.FindEntryPoints(), steps.Call(true), steps.Call(false),
            steps.Unload()};
  }

  FakeSystem system;
  WorkerSteps steps{system};
};

TEST_F(WorkerTest, OneWorkerTakesEveryStepAndInheritsOnlyItsPipes) {
  const std::vector<StepResult> done = AllSteps();
  for (const StepResult& step : done) EXPECT_EQ(step.kind, StepResult::kDone);
  EXPECT_EQ(done[2].value, 0);
  EXPECT_EQ(done[3].value, 7);
  EXPECT_EQ(system.worker.starts, 1);
  EXPECT_TRUE(system.worker.inherits_only_its_pipes);
  // Suspended until it is in its job, which ends it with the tool; out of a
  // job the tool may run in; with no console of its own.
  EXPECT_EQ(system.worker.creation_flags,
            win::CREATE_SUSPENDED | win::DETACHED_PROCESS | win::CREATE_BREAKAWAY_FROM_JOB);
  EXPECT_TRUE(system.worker.in_job);
  EXPECT_TRUE(system.worker.killed_with_job);
  EXPECT_LT(testing_support::Position(system, "worker AssignProcessToJobObject job"),
            testing_support::Position(system, "worker ResumeThread"));
  EXPECT_EQ(system.worker.steps,
            (std::vector<Step>{Step::kHello, Step::kLoad, Step::kFindEntryPoints, Step::kCallRegister,
                               Step::kCallUnregister, Step::kUnload}));
  // The loads are the worker's, with the package's search.
  EXPECT_TRUE(testing_support::Called(system, "LoadLibraryExA " + kPackage + " 0x900"));

  // Ended with the passes: a step after that does nothing.
  steps.End();
  EXPECT_TRUE(system.worker.ended.has_value());
  EXPECT_EQ(steps.Load(kPackage.c_str()).kind, StepResult::kNoWorker);
  EXPECT_EQ(system.worker.starts, 1);
}

TEST_F(WorkerTest, FailedStepPassesTheWorkersCodeOn) {
  system.modules.erase(kPackage);
  const StepResult load = steps.Load(kPackage.c_str());
  EXPECT_EQ(load.kind, StepResult::kFailed);
  EXPECT_EQ(load.code, 126u);
  system.modules[kPackage].exports = {{"DllRegisterServer", 0}};
  ASSERT_TRUE(steps.Load(kPackage.c_str()).done());
  const StepResult find = steps.FindEntryPoints();
  EXPECT_EQ(find.kind, StepResult::kFailed);
  EXPECT_EQ(find.code, 127u);
  EXPECT_EQ(find.value, 2);  // DllUnregisterServer
  EXPECT_EQ(system.worker.starts, 1);
}

TEST_F(WorkerTest, WorkerThatCannotStartIsNoPackagesFailure) {
  // A host's job that lets nothing break away: started in it.
  system.breakaway_refused = true;
  EXPECT_TRUE(steps.Load(kPackage.c_str()).done());
  EXPECT_EQ(system.worker.creation_flags, win::CREATE_SUSPENDED | win::DETACHED_PROCESS);

  FakeSystem refused;
  refused.worker.start_error = 1455;  // ERROR_COMMITMENT_LIMIT
  WorkerSteps refused_steps{refused};
  const StepResult load = refused_steps.Load(kPackage.c_str());
  EXPECT_EQ(load.kind, StepResult::kNoWorker);
  EXPECT_EQ(load.code, 1455u);
  EXPECT_FALSE(testing_support::Called(refused, "LoadLibraryExA"));
}

// The worker's answers are outside input: the packages' code runs there and
// may write to its pipe. An answer that is not exactly the one asked for,
// or a pipe that closes, is the step's failure, and the worker is ended.
struct AnswerCase {
  const char* name;
  std::function<void(std::string& answer)> change;
  std::optional<std::uint32_t> ends_with;
  StepResult::Kind kind;
  std::uint32_t code;
};

TEST_F(WorkerTest, AnswerThatIsNotTheOneAskedForFailsTheStep) {
  const auto field = [](std::string& answer, std::size_t offset, std::uint32_t value) {
    std::memcpy(&answer[offset], &value, sizeof value);
  };
  const std::size_t kind = offsetof(Answer, result) + offsetof(StepResult, kind);
  const std::size_t module = offsetof(Answer, result) + offsetof(StepResult, module);
  const AnswerCase cases[] = {
      {"closed, the worker ended", [](std::string& a) { a.clear(); }, 3u, StepResult::kEnded, 3},
      {"closed with a system status", [](std::string& a) { a.clear(); }, 0xC0000409u, StepResult::kEnded,
       0xC0000409u},
      {"cut short", [](std::string& a) { a.resize(a.size() / 2); }, 0u, StepResult::kUnreadable, 0},
      {"too long", [](std::string& a) { a += "x"; }, std::nullopt, StepResult::kUnreadable, 0},
      {"two answers", [](std::string& a) { a += a; }, std::nullopt, StepResult::kUnreadable, 0},
      {"another magic", [&](std::string& a) { field(a, 0, 0x41414141u); }, std::nullopt, StepResult::kUnreadable, 0},
      {"another sequence", [&](std::string& a) { field(a, 4, 99); }, std::nullopt, StepResult::kUnreadable, 0},
      {"an unknown kind", [&](std::string& a) { field(a, kind, 9); }, std::nullopt, StepResult::kUnreadable, 0},
      {"a kind only the tool makes", [&](std::string& a) { field(a, kind, StepResult::kEnded); }, std::nullopt,
       StepResult::kUnreadable, 0},
      {"a module name where nothing crashed", [&](std::string& a) { a[module] = 'x'; }, std::nullopt,
       StepResult::kUnreadable, 0},
      {"a crash's module name without its end",
       [&](std::string& a) {
         field(a, kind, StepResult::kCrashed);
         std::memset(&a[module], 'x', kCrashModuleRoom);
       },
       std::nullopt, StepResult::kUnreadable, 0},
      {"a crash's module name with a line end",
       [&](std::string& a) {
         field(a, kind, StepResult::kCrashed);
         std::memcpy(&a[module], "Zq\r\n.dll", 9);
       },
       std::nullopt, StepResult::kUnreadable, 0},
      {"a crash's module name with a folder",
       [&](std::string& a) {
         field(a, kind, StepResult::kCrashed);
         std::memcpy(&a[module], "..\\Zq.dll", 10);
       },
       std::nullopt, StepResult::kUnreadable, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem worker_system;
    worker_system.modules[kPackage].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
    WorkerSteps worker_steps{worker_system};
    ASSERT_TRUE(worker_steps.Load(kPackage.c_str()).done());
    worker_system.worker.tamper = [&c](const Request&, std::string& answer) { c.change(answer); };
    worker_system.worker.ends_with = c.ends_with;
    const StepResult found = worker_steps.FindEntryPoints();
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_EQ(found.code, c.code);
    // The worker is ended; a later step, of a pass that goes on, is a new
    // worker's, which holds nothing of the package's.
    EXPECT_TRUE(worker_system.worker.ended.has_value());
    worker_system.worker.tamper = nullptr;
    worker_system.worker.ends_with.reset();
    const StepResult later = worker_steps.Call(true);
    EXPECT_EQ(worker_system.worker.starts, 2);
    EXPECT_EQ(later.kind, StepResult::kFailed);
    EXPECT_EQ(later.code, win::ERROR_PROC_NOT_FOUND);
  }
}

TEST_F(WorkerTest, CrashInAnEntryPointIsToldWithItsModuleAndOffset) {
  system.modules[kPackage].crashes["DllRegisterServer"] = {0xC0000005u, 0x1163};
  ASSERT_TRUE(steps.Load(kPackage.c_str()).done());
  ASSERT_TRUE(steps.FindEntryPoints().done());
  const StepResult call = steps.Call(true);
  EXPECT_EQ(call.kind, StepResult::kCrashed);
  EXPECT_EQ(call.code, 0xC0000005u);
  EXPECT_EQ(call.module_name(), "ZqCorvel.dll");
  EXPECT_EQ(call.offset, 0x1163u);
  // The crash ended the worker with the exception's code, as Windows ends
  // a process whose filter took it.
  EXPECT_EQ(system.worker.ended, 0xC0000005u);
  EXPECT_FALSE(testing_support::Called(system, "FreeLibrary"));
}

// The worker of a person's making: no pipes as its standard handles, or a
// first request that is not the tool's hello. Nothing is loaded.
TEST(WorkerServiceTest, WorkerNotStartedByTheToolIsRefused) {
  FakeSystem typed;
  EXPECT_EQ(RunWorker(typed), kWorkerRefused);
  EXPECT_FALSE(testing_support::Called(typed, "LoadLibraryExA"));
  EXPECT_TRUE(testing_support::Called(typed, "SetErrorMode 0x3"));

  FakeSystem piped;
  Handle requests_read = nullptr, requests_write = nullptr, answers_read = nullptr, answers_write = nullptr;
  ASSERT_TRUE(piped.CreatePipe(&requests_read, &requests_write, nullptr));
  ASSERT_TRUE(piped.CreatePipe(&answers_read, &answers_write, nullptr));
  WorkerService service(piped, requests_read, answers_write);
  Request load;
  load.step = Step::kLoad;
  load.sequence = 1;
  std::memcpy(load.path, kPackage.c_str(), kPackage.size() + 1);
  piped.pipe_bytes[requests_read].assign(reinterpret_cast<const char*>(&load), sizeof load);
  EXPECT_FALSE(service.Greet());
  EXPECT_FALSE(testing_support::Called(piped, "LoadLibraryExA"));
  EXPECT_TRUE(piped.pipe_bytes[answers_read].empty());
}

TEST(WorkerServiceTest, RequestOutOfItsOrderOrWithAnUnendedPathEndsTheService) {
  struct Case {
    const char* name;
    std::uint32_t sequence;
    Step step;
    bool ended_path;
  };
  for (const Case& c : {Case{"out of order", 3, Step::kLoad, true}, Case{"a second hello", 2, Step::kHello, true},
                        Case{"a path without its end", 2, Step::kLoad, false}}) {
    SCOPED_TRACE(c.name);
    FakeSystem piped;
    piped.modules[kPackage].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
    Handle requests_read = nullptr, requests_write = nullptr, answers_read = nullptr, answers_write = nullptr;
    ASSERT_TRUE(piped.CreatePipe(&requests_read, &requests_write, nullptr));
    ASSERT_TRUE(piped.CreatePipe(&answers_read, &answers_write, nullptr));
    WorkerService service(piped, requests_read, answers_write);
    Request hello;
    hello.sequence = 1;
    Request next;
    next.sequence = c.sequence;
    next.step = c.step;
    if (c.ended_path) {
      std::memcpy(next.path, kPackage.c_str(), kPackage.size() + 1);
    } else {
      std::memset(next.path, 'x', sizeof next.path);
    }
    std::string& requests = piped.pipe_bytes[requests_read];
    requests.assign(reinterpret_cast<const char*>(&hello), sizeof hello);
    requests.append(reinterpret_cast<const char*>(&next), sizeof next);
    ASSERT_TRUE(service.Greet());
    EXPECT_FALSE(service.ServeOne());
    EXPECT_FALSE(testing_support::Called(piped, "LoadLibraryExA"));
    EXPECT_EQ(piped.pipe_bytes[answers_read].size(), sizeof(Answer));  // the hello's alone
  }
}

}  // namespace
}  // namespace zq
