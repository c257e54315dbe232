#include "support/fake_processes.h"

#include <cstring>

#include "support/fake_system.h"

namespace zq {

FakeProcesses::FakeProcesses() {
  AddObject(kProcess, FakeObject{"process", {}, [this](std::uint32_t ms) { return WaitForProcess(ms); }, {}});
  AddObject(kThread, FakeObject{"thread", {}, {}, {}});
  AddObject(kJob, FakeObject{"job",
                             [this] {
                               if (tool_job_handles > 0) --tool_job_handles;
                               return true;
                             },
                             {},
                             {}});
  AddObject(kPort, FakeObject{"port", {}, {}, {}});
}

std::uint32_t FakeProcesses::GetCurrentProcessId() {
  calls.push_back("GetCurrentProcessId");
  return process_id;
}

void FakeProcesses::ExitProcess(std::uint32_t exit_code) {
  calls.push_back("ExitProcess " + std::to_string(exit_code));
  throw ProcessExit{exit_code};
}

bool FakeProcesses::CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                                   std::uint32_t creation_flags, const void* environment_block,
                                   const char16_t* working_folder, const StartupInfo* startup_info,
                                   ProcessInformation* process_information) {
  if (IsWorkerCommand(application_name, command_line)) {
    return StartWorker(command_line, inherit_handles, creation_flags, startup_info, process_information);
  }
  calls.push_back("CreateProcessW [" + Utf8(application_name) + "] [" + Utf8(command_line) + "] " +
                  (inherit_handles ? "inherit " : "") + Hex(creation_flags) + (environment_block ? " environment" : "") +
                  " [" + Utf8(working_folder) + "] " + Hex(startup_info->dwFlags) + " " +
                  std::to_string(startup_info->wShowWindow));
  if (environment_block != nullptr) {
    // An ANSI block read as UTF-16 would be garbage to the child.
    if ((creation_flags & win::CREATE_UNICODE_ENVIRONMENT) == 0) return Fail(win::ERROR_INVALID_PARAMETER, false);
    last_environment.clear();
    for (const char16_t* entry = static_cast<const char16_t*>(environment_block); *entry != u'\0';
         entry += std::char_traits<char16_t>::length(entry) + 1) {
      last_environment.push_back(Utf8(entry));
    }
  }
  if (create_process_error) return Fail(*create_process_error, false);
  if (breakaway_refused && (creation_flags & win::CREATE_BREAKAWAY_FROM_JOB) != 0) {
    return Fail(win::ERROR_ACCESS_DENIED, false);
  }
  *process_information = ProcessInformation{HandOut(kProcess), HandOut(kThread), 4242, 4243};
  launched_at_ = tick_count;
  suspend_count_ = (creation_flags & win::CREATE_SUSPENDED) != 0 ? 1 : 0;
  terminated_with_.reset();
  process_ended_ = false;
  job_zero_sent_ = false;
  launched_image_ = Utf8(application_name);
  if (on_launch) on_launch(whole());
  return true;
}

std::uint32_t FakeProcesses::WaitForProcess(std::uint32_t milliseconds) {
  if (wait_error) return Fail(*wait_error, win::WAIT_FAILED);
  if (terminated_with_ || process_ended_) return win::WAIT_OBJECT_0;
  const std::uint32_t started = launched_at_.value_or(tick_count);
  // A wait without a limit lasts until the process ends, however late.
  const bool ends_in_time = milliseconds == win::INFINITE || started + process_runs_ms <= tick_count + milliseconds;
  if (suspend_count_ == 0 && process_exit_code && ends_in_time) {
    if (tick_count < started + process_runs_ms) tick_count = started + process_runs_ms;
    process_ended_ = true;
    return win::WAIT_OBJECT_0;
  }
  if (milliseconds != win::INFINITE) Elapse(milliseconds);
  return win::WAIT_TIMEOUT;
}

bool FakeProcesses::GetExitCodeProcess(Handle process, std::uint32_t* exit_code) {
  if (process == kWorkerProcess && worker.starts > 0) {
    calls.push_back("worker GetExitCodeProcess");
    *exit_code = worker.ended.value_or(win::STILL_ACTIVE);
    return true;
  }
  calls.push_back("GetExitCodeProcess");
  if (process != kProcess) return Fail(win::ERROR_INVALID_HANDLE, false);
  *exit_code = terminated_with_ ? *terminated_with_ : process_ended_ ? *process_exit_code : 259;  // STILL_ACTIVE
  return true;
}

std::uint32_t FakeProcesses::ResumeThread(Handle thread) {
  if (thread == kWorkerThread && worker.starts > 0) {
    calls.push_back("worker ResumeThread");
    const std::uint32_t had = worker.resumed ? 0 : 1;
    worker.resumed = true;
    return had;
  }
  calls.push_back(std::string("ResumeThread ") + (thread == kThread ? "thread" : "other"));
  if (resume_error) return Fail(*resume_error, win::INFINITE);
  if (thread != kThread) return Fail(win::ERROR_INVALID_HANDLE, win::INFINITE);
  // The count it had: the batch's process runs from now on.
  const std::uint32_t had = suspend_count_;
  if (suspend_count_ > 0 && --suspend_count_ == 0 && launched_at_) launched_at_ = tick_count;
  return had;
}

bool FakeProcesses::TerminateProcess(Handle process, std::uint32_t exit_code) {
  if (process == kWorkerProcess) {
    calls.push_back("worker TerminateProcess " + std::to_string(exit_code));
    EndWorker(exit_code);
    return true;
  }
  calls.push_back(std::string("TerminateProcess ") + (process == kCurrentProcess ? "self " : "other ") +
                  std::to_string(exit_code));
  if (process == kCurrentProcess) throw ProcessExit{exit_code};
  if (process == kProcess && launched_at_ && !terminated_with_ && !process_ended_) terminated_with_ = exit_code;
  return true;
}

// When the batch's whole tree ends: never without an exit code.
std::uint32_t FakeProcesses::SetupEndsAt() const {
  return launched_at_.value_or(tick_count) + tree_runs_ms.value_or(process_runs_ms);
}

bool FakeProcesses::SetupRuns() const {
  if (!launched_at_ || terminated_with_) return false;
  return suspend_count_ > 0 || !process_exit_code || tick_count < SetupEndsAt();
}

bool FakeProcesses::BatchRuns() const {
  if (!launched_at_ || process_ended_ || terminated_with_) return false;
  return suspend_count_ > 0 || !process_exit_code || tick_count < *launched_at_ + process_runs_ms;
}

bool FakeProcesses::SetupHolds(const GivenHandle& given) const {
  return given.inheritable ? SetupRuns() : BatchRuns();
}

bool FakeProcesses::SetupHoldsFile(const std::string& path) const {
  for (const GivenHandle& given : given_to_setup_) {
    if (!given.path.empty() && given.path == path && SetupHolds(given)) return true;
  }
  for (const GivenHandle& given : earlier_setups_) {
    if (given.path == path && tick_count < given.until) return true;
  }
  return false;
}

bool FakeProcesses::NamedJobExists() {
  const bool other_setup = other_setup_runs_ms.has_value() &&
                           (!other_setup_seen_at_ || tick_count - *other_setup_seen_at_ < *other_setup_runs_ms);
  if (other_setup && !other_setup_seen_at_) other_setup_seen_at_ = tick_count;
  bool elsewhere = job_held_elsewhere;
  if (elsewhere && job_held_elsewhere_ms) {
    if (!held_elsewhere_seen_at_) held_elsewhere_seen_at_ = tick_count;
    elsewhere = tick_count - *held_elsewhere_seen_at_ < *job_held_elsewhere_ms;
  }
  return tool_job_handles > 0 || HeldNamedJob() != nullptr || other_setup || elsewhere;
}

Handle FakeProcesses::CreateJobObjectA(const SecurityAttributes* attributes, const char* name) {
  // The worker's job: the one the tool makes right after the worker's pipes.
  if (name == nullptr && attributes == nullptr && pipes_.made % 2 == 0 && pipes_.made > 2 * worker.starts) {
    return MakeWorkerJob();
  }
  const std::string descriptor = whole().DescriptorText(attributes);
  calls.push_back(std::string("CreateJobObjectA") + (name != nullptr ? std::string(" ") + name : "") + " [" +
                  descriptor + "]");
  if (name != nullptr) {
    job_name = name;
    whole().job_descriptor = descriptor;
  }
  if (job_create_error && name != nullptr) return Fail<Handle>(*job_create_error, nullptr);
  if (job_unavailable) return nullptr;
  if (name != nullptr && NamedJobExists()) {
    // What the earlier run's setup holds is this run's own, as it was made.
    own_job_ = HeldNamedJob() != nullptr || tool_job_handles > 0;
    owners_[kJob] = own_job_ ? owners_[kJob] : job_owner;
    ++tool_job_handles;
    return Fail(win::ERROR_ALREADY_EXISTS, HandOut(kJob));
  }
  const std::string owner = whole().OwnerFrom(attributes);
  if (!whole().MayOwn(owner)) return Fail<Handle>(1307u, nullptr);  // ERROR_INVALID_OWNER
  own_job_ = true;
  owners_[kJob] = owner;
  if (name != nullptr) ++tool_job_handles;
  last_error = 0;
  return HandOut(kJob);
}

Handle FakeProcesses::OpenJobObjectA(std::uint32_t desired_access, bool inherit_handle, const char* name) {
  calls.push_back("OpenJobObjectA " + Hex(desired_access) + (inherit_handle ? " inherit " : " ") + name);
  job_name = name;
  if (job_create_error) return Fail<Handle>(*job_create_error, nullptr);
  if (!NamedJobExists()) return Fail<Handle>(win::ERROR_FILE_NOT_FOUND, nullptr);
  own_job_ = false;
  owners_[kJob] = job_owner;
  ++tool_job_handles;
  return HandOut(kJob);
}

bool FakeProcesses::QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                              JobObjectBasicAccountingInformation* information) {
  calls.push_back("QueryInformationJobObject " + std::string(job == kJob ? "job " : "other ") +
                  std::to_string(information_class));
  if (information_class != win::JobObjectBasicAccountingInformation) return NotModelled(calls.back(), false);
  const bool running = !own_job_ && other_setup_seen_at_ && other_setup_runs_ms &&
                       tick_count - *other_setup_seen_at_ < *other_setup_runs_ms;
  // The batch's own tree, once it has joined: until it has run its time.
  const bool tree = assigned_at_ && SetupRuns();
  if (assigned_at_ && !tree) process_ended_ = true;
  information->ActiveProcesses = running ? 2 : tree ? 1 : 0;
  // Every process that was ever in the job: the batch once it joined.
  information->TotalProcesses = own_job_ ? (assigned_at_ ? 1 : 0) : 2;
  return true;
}

Handle FakeProcesses::CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                             std::uint32_t concurrent_threads) {
  calls.push_back("CreateIoCompletionPort " + std::string(file == win::INVALID_HANDLE_VALUE ? "none " : "file! ") +
                  (existing_port ? "existing! " : "") + std::to_string(completion_key) + " " +
                  std::to_string(concurrent_threads));
  return HandOut(kPort);
}

bool FakeProcesses::SetInformationJobObject(Handle job, std::uint32_t information_class,
                                            const JobObjectAssociateCompletionPort* information) {
  calls.push_back("SetInformationJobObject " + std::string(job == kJob ? "job " : "other ") +
                  std::to_string(information_class) + (information->CompletionPort == kPort ? " port" : " other"));
  if (information_class != win::JobObjectAssociateCompletionPortInformation) return NotModelled(calls.back(), false);
  if (job_port_taken) return Fail(win::ERROR_INVALID_PARAMETER, false);
  job_key_ = information->CompletionKey;
  return true;
}

bool FakeProcesses::AssignProcessToJobObject(Handle job, Handle process) {
  if (process == kWorkerProcess) {
    calls.push_back(std::string("worker AssignProcessToJobObject ") + (job == kWorkerJob ? "job" : "other"));
    if (assign_job_error) return Fail(*assign_job_error, false);
    worker.in_job = job == kWorkerJob;
    return true;
  }
  calls.push_back(std::string("AssignProcessToJobObject ") + (job == kJob ? "job " : "other ") +
                  (process == kProcess ? "process" : "other"));
  if (assign_job_error) return Fail(*assign_job_error, false);
  assigned_at_ = tick_count;
  return true;
}

bool FakeProcesses::DuplicateHandle(Handle source_process, Handle source, Handle target_process, Handle* target,
                                    std::uint32_t desired_access, bool inherit_handle, std::uint32_t options) {
  const FakeObject* object = Object(source);
  calls.push_back(std::string("DuplicateHandle ") + (source_process == kCurrentProcess ? "self " : "other ") +
                  (object != nullptr ? object->name : "other") + (target_process == kProcess ? " process " : " other ") +
                  Hex(desired_access) + (inherit_handle ? " inherit " : " ") + Hex(options));
  if (object == nullptr || target_process != kProcess) return Fail(win::ERROR_INVALID_HANDLE, false);
  if (const auto refused = duplicate_errors.find(object->name); refused != duplicate_errors.end()) {
    return Fail(refused->second, false);
  }
  // The batch's cmd holds the object from now on; an inheritable handle
  // reaches every process it starts (cmd starts its children inheriting),
  // so the setup's whole tree holds it; another only the cmd itself.
  given_to_setup_.push_back(
      GivenHandle{source, whole().PathOf(source), inherit_handle, source == kJob && tool_job_handles > 0});
  *target = reinterpret_cast<Handle>(0x2004 + 4 * given_to_setup_.size());  // a value in the setup's own table
  return true;
}

const FakeProcesses::GivenHandle* FakeProcesses::HeldNamedJob() const {
  for (const GivenHandle& given : given_to_setup_) {
    if (given.named_job && SetupHolds(given)) return &given;
  }
  return nullptr;
}

std::uint32_t FakeProcesses::HeldUntil(const GivenHandle& given) const {
  if (!process_exit_code) return 0xFFFFFFFFu;  // it never ends
  return given.inheritable ? SetupEndsAt() : *launched_at_ + process_runs_ms;
}

void FakeProcesses::EndProcesses() {
  // The worker's job closes with the tool, and ends the worker.
  if (worker.killed_with_job && worker.in_job) EndWorker(1);
  tool_job_handles = 0;
  // A setup that holds the job's name lives on, as another run's.
  if (const GivenHandle* job = HeldNamedJob()) {
    job_owner = owners_[kJob];
    other_setup_runs_ms = process_exit_code ? HeldUntil(*job) - tick_count : 0xFFFFFFFFu;
    other_setup_seen_at_ = tick_count;
  }
  // The files it holds stay held while it runs.
  for (GivenHandle& given : given_to_setup_) {
    if (given.path.empty() || !SetupHolds(given)) continue;
    given.until = HeldUntil(given);
    earlier_setups_.push_back(given);
  }
  given_to_setup_.clear();
  job_key_ = nullptr;
  job_message_sent_ = false;
  job_zero_sent_ = false;
  process_ended_ = false;
  suspend_count_ = 0;
  terminated_with_.reset();
  own_job_ = false;
  assigned_at_.reset();
  launched_at_.reset();
  opened_processes_.clear();
}

bool FakeProcesses::QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                              JobObjectBasicProcessIdList* information) {
  calls.push_back("QueryInformationJobObject " + std::string(job == kJob ? "job " : "other ") +
                  std::to_string(information_class));
  if (information_class != win::JobObjectBasicProcessIdList) return NotModelled(calls.back(), false);
  *information = JobObjectBasicProcessIdList{};
  std::vector<std::uint32_t> ids;
  if (!process_ended_ && assigned_at_) ids.push_back(4242);
  for (const auto& [id, image] : tree_processes) ids.push_back(id);
  information->NumberOfAssignedProcesses = static_cast<std::uint32_t>(ids.size());
  for (std::uint32_t id : ids) {
    if (information->NumberOfProcessIdsInList == JobObjectBasicProcessIdList::kRoom) {
      return Fail(win::ERROR_MORE_DATA, false);
    }
    information->ProcessIdList[information->NumberOfProcessIdsInList++] = id;
  }
  return true;
}

Handle FakeProcesses::OpenProcess(std::uint32_t desired_access, bool inherit_handle, std::uint32_t asked_id) {
  calls.push_back("OpenProcess " + Hex(desired_access) + (inherit_handle ? " inherit " : " ") +
                  std::to_string(asked_id));
  // The batch's own process, while it lives.
  if (asked_id == 4242 && BatchRuns()) {
    const Handle process = NewHandle();
    AddObject(process, FakeObject{"process 4242", {}, {}, {}});
    opened_processes_[process] = launched_image_;
    return process;
  }
  for (const auto& [id, image] : tree_processes) {
    if (id != asked_id) continue;
    const Handle process = NewHandle();
    AddObject(process, FakeObject{"process " + std::to_string(id), {}, {}, {}});
    opened_processes_[process] = image;
    return process;
  }
  return Fail<Handle>(win::ERROR_INVALID_PARAMETER, nullptr);
}

bool FakeProcesses::QueryFullProcessImageNameA(Handle process, std::uint32_t flags, char* name,
                                               std::uint32_t* size) {
  calls.push_back("QueryFullProcessImageNameA " + Hex(flags) + " " + std::to_string(*size));
  const auto opened = opened_processes_.find(process);
  if (opened == opened_processes_.end()) return Fail(win::ERROR_INVALID_HANDLE, false);
  if (opened->second.size() + 1 > *size) return Fail(122u, false);  // ERROR_INSUFFICIENT_BUFFER
  std::memcpy(name, opened->second.c_str(), opened->second.size() + 1);
  *size = static_cast<std::uint32_t>(opened->second.size());
  return true;
}

bool FakeProcesses::GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred,
                                              std::uintptr_t* completion_key, void** overlapped,
                                              std::uint32_t milliseconds) {
  calls.push_back("GetQueuedCompletionStatus " + std::string(port == kPort ? "port " : "other ") +
                  std::to_string(milliseconds));
  *overlapped = nullptr;
  if (wait_error) return Fail(*wait_error, false);
  // First the batch's own start, then, once the tree has ended, the end
  // (which may be lost); a wait that gets nothing runs its time.
  if (!job_message_sent_) {
    job_message_sent_ = true;
    *bytes_transferred = 6;  // JOB_OBJECT_MSG_NEW_PROCESS
    *completion_key = reinterpret_cast<std::uintptr_t>(job_key_);
    return true;
  }
  const bool ends = terminated_with_.has_value() ||
                    (process_exit_code && suspend_count_ == 0 && SetupEndsAt() <= tick_count + milliseconds);
  if (!job_zero_sent_ && ends && !job_message_lost) {
    if (!terminated_with_ && tick_count < SetupEndsAt()) tick_count = SetupEndsAt();
    process_ended_ = true;
    job_zero_sent_ = true;
    *bytes_transferred = win::JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
    *completion_key = reinterpret_cast<std::uintptr_t>(job_key_);
    return true;
  }
  Elapse(milliseconds);
  return Fail(win::ERROR_WAIT_TIMEOUT, false);
}

}  // namespace zq
