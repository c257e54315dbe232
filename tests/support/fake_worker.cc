// The fake's worker: FakeProcesses' part for the process the tool starts
// for its packages' code, its pipes and its job. The worker runs the
// worker's own service on the fake's loader, inside the test's process, a
// request at a time as the tool writes it: its loader calls are the
// fake's, in the one call log; a package that crashes or ends its process
// ends the worker (WorkerEnds), never the tool.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/scope_exit.h"
#include "support/fake_processes.h"
#include "support/fake_system.h"
#include "worker/worker_service.h"

namespace zq {

bool FakeProcesses::CreatePipe(Handle* read_pipe, Handle* write_pipe, const SecurityAttributes* attributes) {
  calls.push_back(std::string("CreatePipe") + (attributes != nullptr && attributes->bInheritHandle ? " inherit" : ""));
  // The first pipe carries the tool's requests, the second the answers.
  const bool requests = pipes_.made++ % 2 == 0;
  const Handle read = NewHandle();
  const Handle write = NewHandle();
  const std::string which = requests ? "pipe requests" : "pipe answers";
  AddObject(read, FakeObject{which + " read", {}, {}, {}, [this, read](std::string& bytes, std::uint32_t most) {
                               std::string& waiting = pipe_bytes[read];
                               if (waiting.empty()) {
                                 // Broken once its writers have gone; else the read would wait for ever.
                                 if (PipeWriterGone(read)) return Fail(win::ERROR_BROKEN_PIPE, false);
                                 return NotModelled("ReadFile of an empty pipe whose writer lives", false);
                               }
                               bytes = waiting.substr(0, most);
                               waiting.erase(0, bytes.size());
                               return true;
                             }});
  // The tool's close of a write end is the writer's end, unless the worker
  // holds a copy of it (its inherited end), which lives as the worker does.
  const auto closed = [this, read, write] {
    if (std::count(given_to_worker_.begin(), given_to_worker_.end(), write) == 0) writers_closed_.push_back(read);
    return true;
  };
  AddObject(write, FakeObject{which + " write", closed, {}, [this, read, requests](const std::string& bytes) {
                                if (worker.ended) return Fail(232u, false);  // ERROR_NO_DATA: the pipe is closing
                                pipe_bytes[read] += bytes;
                                if (requests) ServeTheTool();
                                return true;
                              }});
  if (attributes != nullptr && attributes->bInheritHandle) {
    pipes_.inheritable.push_back(read);
    pipes_.inheritable.push_back(write);
  }
  (requests ? pipes_.requests_read : pipes_.answers_read) = read;
  (requests ? pipes_.requests_write : pipes_.answers_write) = write;
  *read_pipe = read;
  *write_pipe = write;
  return true;
}

bool FakeProcesses::SetHandleInformation(Handle object, std::uint32_t mask, std::uint32_t flags) {
  const FakeObject* found = Object(object);
  calls.push_back("SetHandleInformation " + (found != nullptr ? found->name : std::string("other")) + " " +
                  Hex(mask) + " " + Hex(flags));
  if (found == nullptr) return Fail(win::ERROR_INVALID_HANDLE, false);
  if (mask != win::HANDLE_FLAG_INHERIT) return NotModelled(calls.back(), false);
  auto& list = pipes_.inheritable;
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
  if ((flags & win::HANDLE_FLAG_INHERIT) != 0) list.push_back(object);
  return true;
}

bool FakeProcesses::SetInformationJobObject(Handle job, std::uint32_t information_class,
                                            const JobObjectExtendedLimitInformation* information) {
  calls.push_back("worker SetInformationJobObject " + std::string(job == kWorkerJob ? "job " : "other ") +
                  std::to_string(information_class) + " " + Hex(information->LimitFlags));
  if (information_class != win::JobObjectExtendedLimitInformation || job != kWorkerJob) {
    return NotModelled(calls.back(), false);
  }
  worker.killed_with_job = (information->LimitFlags & win::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0;
  return true;
}

bool FakeProcesses::IsWorkerCommand(const char16_t* application_name, const char16_t* command_line) {
  const std::string image = whole().process_images.front().file;
  return application_name != nullptr && Utf8(application_name) == image && command_line != nullptr &&
         Utf8(command_line) == "\"" + image + "\" /worker";
}

bool FakeProcesses::StartWorker(char16_t* command_line, bool inherit_handles, std::uint32_t creation_flags,
                                const StartupInfo* startup, ProcessInformation* process_information) {
  calls.push_back("worker CreateProcessW [" + Utf8(command_line) + "] " + (inherit_handles ? "inherit " : "") +
                  Hex(creation_flags) + " " + Hex(startup->dwFlags) + " " + std::to_string(startup->inherited_count));
  if (worker.start_error) return Fail(*worker.start_error, false);
  if (breakaway_refused && (creation_flags & win::CREATE_BREAKAWAY_FROM_JOB) != 0) {
    return Fail(win::ERROR_ACCESS_DENIED, false);
  }
  const auto inheritable = [this](Handle handle) {
    return std::count(pipes_.inheritable.begin(), pipes_.inheritable.end(), handle) != 0;
  };
  const bool listed = startup->inherited_count == 2 &&
                      std::is_permutation(startup->inherited_handles, startup->inherited_handles + 2,
                                          std::vector<Handle>{pipes_.requests_read, pipes_.answers_write}.begin());
  worker.inherits_only_its_pipes = inherit_handles && listed && startup->dwFlags == win::STARTF_USESTDHANDLES &&
                                   startup->hStdInput == pipes_.requests_read &&
                                   startup->hStdOutput == pipes_.answers_write && startup->hStdError == nullptr &&
                                   inheritable(pipes_.requests_read) && inheritable(pipes_.answers_write) &&
                                   !inheritable(pipes_.requests_write) && !inheritable(pipes_.answers_read);
  given_to_worker_.push_back(pipes_.answers_write);
  ++worker.starts;
  worker.creation_flags = creation_flags;
  worker.resumed = (creation_flags & win::CREATE_SUSPENDED) == 0;
  worker.ended.reset();
  worker.in_job = false;
  worker_greeted_ = false;
  FakeSystem& system = whole();
  service_ = std::make_shared<WorkerService>(system, pipes_.requests_read, pipes_.answers_write);
  ReportCrashesTo(system, service_.get());
  AddObject(kWorkerProcess, FakeObject{"worker process", {}, [this](std::uint32_t ms) {
                                         if (worker.ended) return win::WAIT_OBJECT_0;
                                         if (ms != win::INFINITE) Elapse(ms);
                                         return win::WAIT_TIMEOUT;
                                       }, {}});
  AddObject(kWorkerThread, FakeObject{"worker thread", {}, {}, {}});
  *process_information = ProcessInformation{HandOut(kWorkerProcess), HandOut(kWorkerThread), 5120, 5121};
  return true;
}

Handle FakeProcesses::MakeWorkerJob() {
  calls.push_back("worker CreateJobObjectA");
  AddObject(kWorkerJob, FakeObject{"worker job",
                                   [this] {
                                     if (worker.killed_with_job && worker.in_job) EndWorker(1);
                                     return true;
                                   },
                                   {},
                                   {}});
  return HandOut(kWorkerJob);
}

bool FakeProcesses::PipeWriterGone(Handle read_end) {
  if (std::count(writers_closed_.begin(), writers_closed_.end(), read_end) != 0) return true;
  return read_end == pipes_.answers_read && worker.ended.has_value();
}

void FakeProcesses::EndWorker(std::uint32_t status) {
  if (worker.ended) return;
  worker.ended = status;
  calls.push_back("worker ends " + std::to_string(status));
}

void FakeProcesses::ServeTheTool() {
  if (!WorkerRuns()) return;
  FakeSystem& system = whole();
  std::string& waiting = pipe_bytes[pipes_.requests_read];
  while (!worker.ended && waiting.size() >= sizeof(Request)) {
    Request request;
    std::memcpy(&request, waiting.data(), sizeof request);
    worker.steps.push_back(request.step);
    std::string& answers = pipe_bytes[pipes_.answers_read];
    const std::size_t before = answers.size();
    bool serving = false;
    try {
      // The package's code runs in the worker for the request's time, and
      // only then, whichever way the request ends (the tool's own end too).
      system.worker_serving = true;
      const ScopeExit served([&system] { system.worker_serving = false; });
      serving = worker_greeted_ ? service_->ServeOne() : service_->Greet();
      worker_greeted_ = true;
    } catch (const WorkerEnds& ended) {
      EndWorker(ended.status);
      return;
    }
    if (worker.tamper) {
      std::string answer = answers.substr(before);
      answers.resize(before);
      worker.tamper(request, answer);
      answers += answer;
      if (worker.ends_with) EndWorker(*worker.ends_with);
    }
    if (!serving) EndWorker(0);
  }
}

}  // namespace zq
