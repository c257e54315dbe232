// The processes part of the seam: the launch of the setup batch, its end,
// the job that holds its whole process tree with the job's completion port,
// and the tool's own process and its end.
#ifndef ZQRENEW_SYSTEM_PROCESSES_H_
#define ZQRENEW_SYSTEM_PROCESSES_H_

#include <cstdint>
#include <cstdlib>

#include "system/kernel.h"

namespace zq {

// STARTUPINFOW, reduced to the fields the tool sets, with the one
// attribute it gives (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): the only handles
// a process that inherits handles inherits, where the system has the
// attribute (from Vista on; XP passes on every inheritable handle).
struct StartupInfo {
  std::uint32_t dwFlags = 0;
  std::uint16_t wShowWindow = 0;
  Handle hStdInput = nullptr;
  Handle hStdOutput = nullptr;
  Handle hStdError = nullptr;
  const Handle* inherited_handles = nullptr;
  std::uint32_t inherited_count = 0;
};

// PROCESS_INFORMATION.
struct ProcessInformation {
  Handle hProcess = nullptr;
  Handle hThread = nullptr;
  std::uint32_t dwProcessId = 0;
  std::uint32_t dwThreadId = 0;
};

// JOBOBJECT_ASSOCIATE_COMPLETION_PORT.
struct JobObjectAssociateCompletionPort {
  void* CompletionKey = nullptr;
  Handle CompletionPort = nullptr;
};

// JOBOBJECT_EXTENDED_LIMIT_INFORMATION, reduced to its limit flags.
struct JobObjectExtendedLimitInformation {
  std::uint32_t LimitFlags = 0;
};

// JOBOBJECT_BASIC_ACCOUNTING_INFORMATION, reduced to the counts the tool reads.
struct JobObjectBasicAccountingInformation {
  std::uint32_t TotalProcesses = 0;
  std::uint32_t ActiveProcesses = 0;
};

// JOBOBJECT_BASIC_PROCESS_ID_LIST, with room for a few processes: more
// than fit are counted, not listed.
struct JobObjectBasicProcessIdList {
  static constexpr std::uint32_t kRoom = 8;
  std::uint32_t NumberOfAssignedProcesses = 0;
  std::uint32_t NumberOfProcessIdsInList = 0;
  std::uintptr_t ProcessIdList[kRoom] = {};
};

class Processes : public virtual Kernel {
 public:
  // The launch of the setup batch. No security attributes; the environment
  // is a UTF-16 block (with CREATE_UNICODE_ENVIRONMENT), or null for the
  // tool's own. Its end is waited for with Sync::WaitForSingleObject.
  virtual bool CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                              std::uint32_t creation_flags, const void* environment,
                              const char16_t* current_directory, const StartupInfo* startup_info,
                              ProcessInformation* process_information) = 0;
  virtual bool GetExitCodeProcess(Handle process, std::uint32_t* exit_code) = 0;
  virtual std::uint32_t ResumeThread(Handle thread) = 0;
  virtual bool TerminateProcess(Handle process, std::uint32_t exit_code) = 0;
  // The tool's own process, and its id (for the record's closing line).
  virtual Handle GetCurrentProcess() = 0;
  virtual std::uint32_t GetCurrentProcessId() = 0;

  // A handle of this process's given to another process (the setup's cmd,
  // while it is suspended), as that process's own.
  virtual bool DuplicateHandle(Handle source_process, Handle source, Handle target_process, Handle* target,
                               std::uint32_t desired_access, bool inherit_handle, std::uint32_t options) = 0;

  // The job that holds the setup's whole process tree (named, so that a
  // later run finds it while a handle to it is open: the setup's processes
  // hold one), and the completion port that tells the unattended run when
  // its last process has ended. Handles are null on failure.
  virtual Handle CreateJobObjectA(const SecurityAttributes* attributes, const char* name) = 0;
  // The same job opened by name, never made: for /check, which only looks
  // whether another renewal holds it.
  virtual Handle OpenJobObjectA(std::uint32_t desired_access, bool inherit_handle, const char* name) = 0;
  virtual bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                         JobObjectBasicAccountingInformation* information) = 0;
  // The same call for JobObjectBasicProcessIdList; fails with ERROR_MORE_DATA
  // when more processes live in the job than the list has room for, having
  // listed as many as fit.
  virtual bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                         JobObjectBasicProcessIdList* information) = 0;
  // A process of the setup's tree, to name it: null on failure. Where
  // kernel32 lacks QueryFullProcessImageNameA (Windows XP), it answers false
  // with ERROR_PROC_NOT_FOUND.
  virtual Handle OpenProcess(std::uint32_t desired_access, bool inherit_handle, std::uint32_t process_id) = 0;
  virtual bool QueryFullProcessImageNameA(Handle process, std::uint32_t flags, char* name, std::uint32_t* size) = 0;
  virtual Handle CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                        std::uint32_t concurrent_threads) = 0;
  virtual bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                                       const JobObjectAssociateCompletionPort* information) = 0;
  virtual bool AssignProcessToJobObject(Handle job, Handle process) = 0;
  virtual bool GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred,
                                         std::uintptr_t* completion_key, void** overlapped,
                                         std::uint32_t milliseconds) = 0;

  // The worker's pipes and the job that ends it with the tool: an
  // anonymous pipe, a handle made inheritable or not, and a job's limits.
  virtual bool CreatePipe(Handle* read_pipe, Handle* write_pipe, const SecurityAttributes* attributes) = 0;
  virtual bool SetHandleInformation(Handle object, std::uint32_t mask, std::uint32_t flags) = 0;
  virtual bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                                       const JobObjectExtendedLimitInformation* information) = 0;

  // Process end. Never returns.
  [[noreturn]] virtual void ExitProcess(std::uint32_t exit_code) = 0;
};

// Ends the process with `exit_code`. ExitProcess does not return; the abort
// only tells the compiler so, as a virtual call cannot.
[[noreturn]] inline void EndProcess(Processes& processes, std::uint32_t exit_code) {
  processes.ExitProcess(exit_code);
  std::abort();
}

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_PROCESSES_H_
