// The fake's processes and jobs: the launch of the setup batch, its end,
// and the job its process tree runs in, with the job's completion port; the
// tool's own process and its end.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_PROCESSES_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_PROCESSES_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_base.h"
#include "system/processes.h"
#include "worker/worker_messages.h"

namespace zq {

class FakeSystem;
class WorkerService;

class FakeProcesses : public virtual FakeBase, public virtual Processes {
 public:
  static inline const Handle kProcess = reinterpret_cast<Handle>(0x400);
  static inline const Handle kThread = reinterpret_cast<Handle>(0x401);
  static inline const Handle kJob = reinterpret_cast<Handle>(0x500);
  static inline const Handle kPort = reinterpret_cast<Handle>(0x501);

  FakeProcesses();

  // The launch: CreateProcessW fails with create_process_error, or starts a
  // process that ends with process_exit_code after process_runs_ms (never,
  // when unset). wait_error makes the waits for it fail.
  std::optional<std::uint32_t> create_process_error;
  std::optional<std::uint32_t> process_exit_code = 0;
  std::uint32_t process_runs_ms = 0;
  std::optional<std::uint32_t> wait_error;
  // ResumeThread fails with it: the suspended batch never runs.
  std::optional<std::uint32_t> resume_error;
  // DuplicateHandle fails with the code given for the object, by the name
  // its call's record shows ("job", or the file's path).
  std::map<std::string, std::uint32_t> duplicate_errors;
  // A run of the batch, as the tests' "cmd" would see the file: called at
  // each launch.
  std::function<void(FakeSystem&)> on_launch;
  // The environment block of the last CreateProcessW that passed one, in
  // UTF-8.
  std::vector<std::string> last_environment;

  // The setup's job: how long the whole process tree runs (the batch's own
  // process_runs_ms when unset); assign_job_error makes the process fail to
  // join it, as where the tool itself runs in a job on Windows 7 and
  // earlier; job_unavailable makes it fail to be made.
  std::optional<std::uint32_t> tree_runs_ms;
  std::optional<std::uint32_t> assign_job_error;
  bool job_unavailable = false;
  // The setup's named job. A named object exists exactly while a handle to
  // it is open; a job's processes hold none unless they were given one. The
  // name asked for last; a job of that name that another run's setup still
  // runs in, holding a handle to it (until this many milliseconds of the
  // tool's clock have passed from the first look at it); one that another
  // process holds open with nothing in it (for this many milliseconds from
  // the first look, or for good); a name that cannot be had at all (5:
  // access denied, 6: the name is another object's, 1307: the owner cannot
  // be set); the owner of the existing one (none: made without a security
  // descriptor).
  std::string job_name;
  std::optional<std::uint32_t> other_setup_runs_ms;
  bool job_held_elsewhere = false;
  std::optional<std::uint32_t> job_held_elsewhere_ms;
  std::optional<std::uint32_t> job_create_error;
  std::optional<std::string> job_owner = std::string("BA");
  // How many handles the tool's process holds open to the named job.
  int tool_job_handles = 0;
  // The tool runs in a host's job that lets no process break away: a
  // launch that asks to fails with 5.
  bool breakaway_refused = false;
  // The job's completion port loses its last message, as it may.
  bool job_message_lost = false;
  // The job's completion port is another's: the association fails.
  bool job_port_taken = false;
  // Processes the batch started that live in its job as long as the tree
  // runs: their ids and image paths.
  std::vector<std::pair<std::uint32_t, std::string>> tree_processes;

  // The tool's own process: its pseudo-handle and its id.
  std::uint32_t process_id = 4312;

  // The tool's worker: the tool's own image started with the worker's
  // switch runs the worker's service (worker/worker_service.h) on the
  // fake's loader, one request at a time, as the tool writes it to the
  // worker's pipe. Its process and its job are the fake's own objects.
  static inline const Handle kWorkerProcess = reinterpret_cast<Handle>(0x410);
  static inline const Handle kWorkerThread = reinterpret_cast<Handle>(0x411);
  static inline const Handle kWorkerJob = reinterpret_cast<Handle>(0x510);
  struct Worker {
    // Scripted: CreateProcessW of the worker fails with it; the worker's
    // answer to a request, which the test may change (bytes left out,
    // added, changed; all of them taken: the pipe then closes, once
    // `ends_with` is set); the status it ends with at a close of its pipe.
    std::optional<std::uint32_t> start_error;
    std::function<void(const Request& request, std::string& answer)> tamper;
    std::optional<std::uint32_t> ends_with;
    // What became of it: started (and with which handles and flags),
    // resumed, in its job and with the job's limit, ended (with its
    // status), and the steps it served, in order.
    int starts = 0;
    bool inherits_only_its_pipes = false;
    std::uint32_t creation_flags = 0;
    bool resumed = false;
    bool in_job = false;
    bool killed_with_job = false;
    std::optional<std::uint32_t> ended;
    std::vector<Step> steps;
  };
  Worker worker;
  // A pipe has no writer once the tool has closed its write end, or, for the
  // worker's answers, once the worker has ended.
  bool PipeWriterGone(Handle read_end) override;
  // Whether the worker's process still runs.
  bool WorkerRuns() const { return worker.starts > 0 && worker.resumed && !worker.ended; }

  Handle GetCurrentProcess() override { return kCurrentProcess; }
  std::uint32_t GetCurrentProcessId() override;
  [[noreturn]] void ExitProcess(std::uint32_t exit_code) override;
  bool CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                      std::uint32_t creation_flags, const void* environment_block, const char16_t* working_folder,
                      const StartupInfo* startup_info, ProcessInformation* process_information) override;
  bool GetExitCodeProcess(Handle process, std::uint32_t* exit_code) override;
  std::uint32_t ResumeThread(Handle thread) override;
  bool TerminateProcess(Handle process, std::uint32_t exit_code) override;
  Handle CreateJobObjectA(const SecurityAttributes* attributes, const char* name) override;
  Handle OpenJobObjectA(std::uint32_t desired_access, bool inherit_handle, const char* name) override;
  bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                 JobObjectBasicAccountingInformation* information) override;
  Handle CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                std::uint32_t concurrent_threads) override;
  bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                               const JobObjectAssociateCompletionPort* information) override;
  bool AssignProcessToJobObject(Handle job, Handle process) override;
  bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                 JobObjectBasicProcessIdList* information) override;
  Handle OpenProcess(std::uint32_t desired_access, bool inherit_handle, std::uint32_t asked_id) override;
  bool QueryFullProcessImageNameA(Handle process, std::uint32_t flags, char* name, std::uint32_t* size) override;
  bool GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred, std::uintptr_t* completion_key,
                                 void** overlapped, std::uint32_t milliseconds) override;
  bool DuplicateHandle(Handle source_process, Handle source, Handle target_process, Handle* target,
                       std::uint32_t desired_access, bool inherit_handle, std::uint32_t options) override;
  bool CreatePipe(Handle* read_pipe, Handle* write_pipe, const SecurityAttributes* attributes) override;
  bool SetHandleInformation(Handle object, std::uint32_t mask, std::uint32_t flags) override;
  bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                               const JobObjectExtendedLimitInformation* information) override;

 // Whether the setup's processes, now, hold a handle to the file at `path`
  // that the tool gave its cmd (this run's setup or an earlier run's).
  bool SetupHoldsFile(const std::string& path) const;
  // Whether the batch's own process still runs.
  bool BatchRuns() const;

 protected:
  // The worker's part of the calls that start and end a process (fake_worker.cc).
  bool StartWorker(char16_t* command_line, bool inherit_handles, std::uint32_t creation_flags,
                   const StartupInfo* startup_info, ProcessInformation* process_information);
  bool IsWorkerCommand(const char16_t* application_name, const char16_t* command_line);
  Handle MakeWorkerJob();
  // The worker ends with `status`: its pipes' other ends see it closed.
  void EndWorker(std::uint32_t status);
  // The tool's process has ended: its handles close. A setup it launched
  // that holds the job's name goes on as another run's.
  void EndProcesses();

 private:
  // A handle the tool gave the setup's cmd: what it is, the file it is
  // open on (empty for another object), whether it is inheritable, and,
  // once the tool's process has ended, until when the setup holds it.
  struct GivenHandle {
    Handle source;
    std::string path;
    bool inheritable;
    bool named_job;  // the named job, while the tool held its name
    std::uint32_t until = 0;
  };
  bool SetupHolds(const GivenHandle& given) const;
  // The named job as the setup holds it now, if it does.
  const GivenHandle* HeldNamedJob() const;
  // Until when the setup's processes hold what they were given.
  std::uint32_t HeldUntil(const GivenHandle& given) const;
  bool NamedJobExists();
  bool SetupRuns() const;
  std::uint32_t SetupEndsAt() const;
  std::uint32_t WaitForProcess(std::uint32_t milliseconds);

  void* job_key_ = nullptr;
  bool job_message_sent_ = false;
  bool job_zero_sent_ = false;  // JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO comes once
  bool process_ended_ = false;
  // The batch's process as Windows keeps it: started suspended, it runs
  // nothing (and does not end) until its thread is resumed; ended by
  // TerminateProcess, it has the code it was given; its image, for
  // OpenProcess of its id while it lives.
  std::uint32_t suspend_count_ = 0;
  std::optional<std::uint32_t> terminated_with_;
  std::string launched_image_;
  std::optional<std::uint32_t> other_setup_seen_at_;
  bool own_job_ = false;                      // the tool made the named job, rather than found it
  std::optional<std::uint32_t> assigned_at_;  // the clock when the batch joined the job
  std::optional<std::uint32_t> launched_at_;  // the clock when the batch was started
  std::optional<std::uint32_t> held_elsewhere_seen_at_;
  std::map<Handle, std::string> opened_processes_;  // handle to image path
  std::vector<GivenHandle> given_to_setup_;
  std::vector<GivenHandle> earlier_setups_;  // given by runs whose process has ended

  // The worker's pipes, by the handle of each end, and its service.
  struct WorkerPipes {
    Handle requests_read = nullptr, requests_write = nullptr;
    Handle answers_read = nullptr, answers_write = nullptr;
    std::vector<Handle> inheritable;
    int made = 0;
  };
  WorkerPipes pipes_;
  std::vector<Handle> given_to_worker_;  // write ends a worker inherited
  std::vector<Handle> writers_closed_;   // read ends whose writer the tool closed
  bool worker_greeted_ = false;
  std::shared_ptr<WorkerService> service_;
  // Serves what the tool has written to the worker's pipe so far.
  void ServeTheTool();
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_PROCESSES_H_
