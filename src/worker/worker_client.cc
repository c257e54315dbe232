#include "worker/worker_client.h"

#include <cstring>

#include "worker/worker_service.h"

namespace zq {
namespace {

// How long a worker whose pipe has closed may take to end before it is
// taken for a package that closed it and ended.
constexpr std::uint32_t kEndingMs = 5000;

// The worker's image and command line: the tool's own path, quoted, and
// the switch. Kept off the stack; CreateProcessW may write to the line.
struct WorkerCommand {
  static constexpr std::uint32_t kRoom = 1024;
  char16_t image[kRoom];
  char16_t line[kRoom + 16];
};
WorkerCommand command;

// The image path, and the line made from it: false when the path does
// not fit.
bool MakeCommand(Loader& loader) {
  const std::uint32_t length = loader.GetModuleFileNameW(nullptr, command.image, WorkerCommand::kRoom);
  if (length == 0 || length >= WorkerCommand::kRoom) return false;
  char16_t* at = command.line;
  *at++ = u'"';
  std::memcpy(at, command.image, length * sizeof(char16_t));
  at += length;
  *at++ = u'"';
  *at++ = u' ';
  std::memcpy(at, kWorkerSwitch.data(), kWorkerSwitch.size() * sizeof(char16_t));
  at[kWorkerSwitch.size()] = u'\0';
  return true;
}

}  // namespace

WorkerSteps::WorkerSteps(Parts system)
    : system_(system),
      job_(system.get<Processes>()),
      process_(system.get<Processes>()),
      requests_(system.get<Processes>()),
      answers_(system.get<Processes>()) {}

std::uint32_t WorkerSteps::Start() {
  Processes& processes = system_.get<Processes>();
  started_ = true;
  sequence_ = 0;  // a new worker's requests count from its hello
  if (!MakeCommand(system_.get<Loader>())) return win::ERROR_FILENAME_EXCED_RANGE;

  // Two pipes, each made inheritable and then its tool's end made not, so
  // that the worker gets its own end of each and nothing of the tool's.
  const SecurityAttributes inheritable{nullptr, true};
  Handle ends[2] = {};
  if (!processes.CreatePipe(&ends[0], &ends[1], &inheritable)) return processes.GetLastError();
  KernelHandle worker_requests(processes, ends[0]);
  requests_.reset(ends[1]);
  if (!processes.CreatePipe(&ends[0], &ends[1], &inheritable)) return processes.GetLastError();
  answers_.reset(ends[0]);
  KernelHandle worker_answers(processes, ends[1]);
  if (!processes.SetHandleInformation(requests_.get(), win::HANDLE_FLAG_INHERIT, 0) ||
      !processes.SetHandleInformation(answers_.get(), win::HANDLE_FLAG_INHERIT, 0)) {
    return processes.GetLastError();
  }

  // The job ends the worker with the tool, however the tool ends.
  job_.reset(processes.CreateJobObjectA(nullptr, nullptr));
  const JobObjectExtendedLimitInformation limits{win::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE};
  if (!job_.is_valid() ||
      !processes.SetInformationJobObject(job_.get(), win::JobObjectExtendedLimitInformation, &limits)) {
    return processes.GetLastError();
  }

  const Handle inherited[2] = {worker_requests.get(), worker_answers.get()};
  StartupInfo startup;
  startup.dwFlags = win::STARTF_USESTDHANDLES;
  startup.hStdInput = inherited[0];
  startup.hStdOutput = inherited[1];
  startup.inherited_handles = inherited;
  startup.inherited_count = 2;
  ProcessInformation started;
  // Out of a job the tool runs in, where the host allows it, so that it
  // can join its own (Windows 7 and earlier have one job a process).
  const std::uint32_t flags = win::CREATE_SUSPENDED | win::DETACHED_PROCESS;
  bool made = false;
  std::uint32_t code = 0;
  for (const std::uint32_t breakaway : {win::CREATE_BREAKAWAY_FROM_JOB, 0u}) {
    made = processes.CreateProcessW(command.image, command.line, true, flags | breakaway, nullptr, nullptr,
                                    &startup, &started);
    if (made) break;
    code = processes.GetLastError();
    if (code != win::ERROR_ACCESS_DENIED) break;
  }
  if (!made) return code;
  process_.reset(started.hProcess);
  KernelHandle thread(processes, started.hThread);
  // Where it cannot join (a host's job on Windows 7 and earlier), it still
  // ends once the tool's pipe closes; only a package that never returns
  // outlives the tool there.
  processes.AssignProcessToJobObject(job_.get(), process_.get());
  if (processes.ResumeThread(thread.get()) == win::INFINITE) {
    code = processes.GetLastError();
    processes.TerminateProcess(process_.get(), code);
    return code;
  }
  return 0;
}

StepResult WorkerSteps::Load(const char* path) {
  return Ask(Step::kLoad, path);
}

StepResult WorkerSteps::Ask(Step step, const char* path) {
  if (ended_) return gone_result_;
  // A worker that broke is of no more use; a later step, in a pass that
  // goes on after a failed package, gets a new one.
  if (broken_) {
    broken_ = false;
    started_ = false;
  }
  if (!started_) {
    if (const std::uint32_t code = Start(); code != 0) return Gone(StepOf(StepResult::kNoWorker, code));
    // The first answer tells that the worker runs and reads the tool's pipe.
    if (!Ask(Step::kHello, nullptr).done()) return Gone(StepOf(StepResult::kNoWorker, win::ERROR_BROKEN_PIPE));
  }
  Request request;
  request.sequence = ++sequence_;
  request.step = step;
  if (path != nullptr) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof request.path) return StepOf(StepResult::kFailed, win::ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(request.path, path, length);
  }
  std::uint32_t written = 0;
  if (!system_.get<Files>().WriteFile(requests_.get(), &request, sizeof request, &written) ||
      written != sizeof request) {
    return Gone(HowItEnded());
  }
  Answer answer;
  switch (Receive(answer)) {
    case Read::kWhole:
      break;
    case Read::kClosed:
      return Gone(HowItEnded());
    case Read::kUnreadable:
      return Gone(StepOf(StepResult::kUnreadable, 0));
  }
  // A crashed worker is ending: nothing more of it is asked.
  if (answer.result.kind == StepResult::kCrashed) return Gone(answer.result);
  return answer.result;
}

WorkerSteps::Read WorkerSteps::Receive(Answer& answer) {
  Files& files = system_.get<Files>();
  auto* bytes = reinterpret_cast<unsigned char*>(&answer);
  std::uint32_t have = 0;
  while (have < sizeof answer) {
    std::uint32_t read = 0;
    if (!files.ReadFile(answers_.get(), bytes + have, sizeof answer - have, &read) || read == 0) {
      return have == 0 ? Read::kClosed : Read::kUnreadable;
    }
    have += read;
  }
  // One answer to a request, and nothing beyond it. A worker that crashed
  // has ended once its answer is written: its pipe, empty, is broken.
  std::uint32_t more = 0;
  if (!files.PeekNamedPipe(answers_.get(), &more) && files.GetLastError() != win::ERROR_BROKEN_PIPE) {
    return Read::kUnreadable;
  }
  if (more != 0) return Read::kUnreadable;
  return IsAnswer(answer, sequence_) ? Read::kWhole : Read::kUnreadable;
}

StepResult WorkerSteps::HowItEnded() {
  Processes& processes = system_.get<Processes>();
  std::uint32_t status = win::STILL_ACTIVE;
  if (system_.get<Sync>().WaitForSingleObject(process_.get(), kEndingMs) == win::WAIT_OBJECT_0 &&
      processes.GetExitCodeProcess(process_.get(), &status) && status != win::STILL_ACTIVE) {
    return StepOf(StepResult::kEnded, status);
  }
  return StepOf(StepResult::kUnreadable, 0);
}

StepResult WorkerSteps::Gone(StepResult result) {
  broken_ = true;
  EndTheWorker();
  return result;
}

void WorkerSteps::End() {
  ended_ = true;
  EndTheWorker();
}

void WorkerSteps::EndTheWorker() {
  if (process_.is_valid()) system_.get<Processes>().TerminateProcess(process_.get(), 0);
  requests_.reset();
  answers_.reset();
  process_.reset();
  job_.reset();
}

}  // namespace zq
