#include "worker/worker_service.h"

#include <cstring>

namespace zq {
namespace {

// The service whose step is in progress, for the crash report, which the
// system calls with nothing else.
WorkerService* serving = nullptr;

void ReportToTheTool(const CodeCrash& crash) {
  if (serving != nullptr) serving->ReportCrash(crash);
}

}  // namespace

void ReportCrashesTo(Loader& loader, WorkerService* service) {
  serving = service;
  loader.SetUnhandledExceptionFilter(service != nullptr ? &ReportToTheTool : nullptr);
}

bool WorkerService::Read(Request& request) {
  Files& files = system_.get<Files>();
  auto* bytes = reinterpret_cast<unsigned char*>(&request);
  std::uint32_t have = 0;
  while (have < sizeof request) {
    std::uint32_t read = 0;
    if (!files.ReadFile(requests_, bytes + have, sizeof request - have, &read) || read == 0) return false;
    have += read;
  }
  return IsRequest(request, sequence_ + 1);
}

void WorkerService::Write(const Answer& answer) {
  std::uint32_t written = 0;
  system_.get<Files>().WriteFile(answers_, &answer, sizeof answer, &written);
}

bool WorkerService::Greet() {
  Request request;
  if (!Read(request) || request.step != Step::kHello) return false;
  sequence_ = request.sequence;
  Answer answer;
  answer.sequence = sequence_;
  Write(answer);
  return true;
}

bool WorkerService::ServeOne() {
  Request request;
  if (!Read(request)) return false;
  sequence_ = request.sequence;
  Answer answer;
  answer.sequence = sequence_;
  switch (request.step) {
    case Step::kLoad:
      answer.result = steps_.Load(request.path);
      break;
    case Step::kFindEntryPoints:
      answer.result = steps_.FindEntryPoints();
      break;
    case Step::kCallRegister:
    case Step::kCallUnregister:
      answer.result = steps_.Call(request.step == Step::kCallRegister);
      break;
    case Step::kUnload:
      answer.result = steps_.Unload();
      break;
    case Step::kHello:
      return false;  // only ever the first
  }
  Write(answer);
  return true;
}

void WorkerService::ReportCrash(const CodeCrash& crash) {
  static Answer answer;  // off what is left of the crashed thread's stack
  answer = Answer();
  answer.sequence = sequence_;
  StepResult& result = answer.result;
  result.kind = StepResult::kCrashed;
  result.code = crash.code;
  result.address = static_cast<std::uint32_t>(crash.address);
  // The module by its file name alone, with the offset from its base.
  static char path[260];
  const std::uint32_t length =
      crash.module != nullptr ? system_.get<Loader>().GetModuleFileNameA(crash.module, path, sizeof path) : 0;
  if (length != 0 && length < sizeof path) {
    std::string_view name(path, length);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() < sizeof result.module) {
      std::memcpy(result.module, name.data(), name.size());
      result.offset = static_cast<std::uint32_t>(crash.address - reinterpret_cast<std::uintptr_t>(crash.module));
    }
  }
  Write(answer);
}

int RunWorker(SystemParts<Loader, Files, ConsoleDevice> system) {
  Files& files = system.get<Files>();
  ConsoleDevice& console = system.get<ConsoleDevice>();
  Loader& loader = system.get<Loader>();
  // Before anything loads: no box waits for an answer (a crash reaches the
  // filter at once), and DLLs by name come from the system folder alone.
  files.SetErrorMode(win::SEM_FAILCRITICALERRORS | win::SEM_NOGPFAULTERRORBOX);
  RestrictDllSearch(loader);
  const Handle requests = console.GetStdHandle(win::STD_INPUT_HANDLE);
  const Handle answers = console.GetStdHandle(win::STD_OUTPUT_HANDLE);
  if (files.GetFileType(requests) != win::FILE_TYPE_PIPE || files.GetFileType(answers) != win::FILE_TYPE_PIPE) {
    return kWorkerRefused;
  }
  // The packages' code gets no standard handle: what it would write there
  // would be taken for an answer.
  for (const std::uint32_t which : {win::STD_INPUT_HANDLE, win::STD_OUTPUT_HANDLE, win::STD_ERROR_HANDLE}) {
    console.SetStdHandle(which, nullptr);
  }
  WorkerService service(system, requests, answers);
  if (!service.Greet()) return kWorkerRefused;
  ReportCrashesTo(loader, &service);
  while (service.ServeOne()) {
  }
  ReportCrashesTo(loader, nullptr);
  return 0;
}

}  // namespace zq
