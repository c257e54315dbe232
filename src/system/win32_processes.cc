// Win32System's processes, jobs, threads, synchronisation and the security
// of the named objects.
#include "system/win32_system.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "system/win32_calls.h"

namespace zq {
namespace {

// The threads the tool starts (the watchdog's two), each with its start.
struct ThreadSlot {
  ThreadStart start;
  void* parameter;
};
ThreadSlot thread_slots[2];
LONG threads_started = 0;

DWORD WINAPI ThreadEntry(LPVOID slot) {
  const ThreadSlot& thread = *static_cast<ThreadSlot*>(slot);
  return thread.start(thread.parameter);
}

}  // namespace

std::uint32_t Win32System::GetSystemDirectoryA(char* buffer, std::uint32_t size) {
  return ::GetSystemDirectoryA(buffer, size);
}

namespace {

// Vista's startup information, which the headers for XP leave out: the
// attribute list, and the one attribute the tool gives.
struct StartupInfoEx {
  STARTUPINFOW StartupInfo;
  LPPROC_THREAD_ATTRIBUTE_LIST lpAttributeList;
};
constexpr DWORD_PTR kHandleListAttribute = 0x00020002;  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
constexpr DWORD kExtendedStartupInfoPresent = 0x00080000;  // EXTENDED_STARTUPINFO_PRESENT

using InitializeList = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
using UpdateList = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);

// An attribute list that names the only handles the new process inherits,
// where kernel32 has the calls (Vista on). Room for the list of one
// attribute, which takes well under this on every Windows.
class InheritedOnly {
 public:
  explicit InheritedOnly(const StartupInfo& given) {
    if (given.inherited_count == 0) return;
    const auto initialize = NewerKernelCall<InitializeList>("InitializeProcThreadAttributeList");
    const auto update = NewerKernelCall<UpdateList>("UpdateProcThreadAttribute");
    SIZE_T size = sizeof room_;
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room_);
    if (initialize == nullptr || update == nullptr || !initialize(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!update(list_, 0, kHandleListAttribute, const_cast<Handle*>(given.inherited_handles),
                given.inherited_count * sizeof(Handle), nullptr, nullptr)) {
      Delete();
    }
  }
  ~InheritedOnly() { Delete(); }
  InheritedOnly(const InheritedOnly&) = delete;
  InheritedOnly& operator=(const InheritedOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  void Delete() {
    using DeleteList = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);
    if (list_ == nullptr) return;
    if (const auto remove = NewerKernelCall<DeleteList>("DeleteProcThreadAttributeList")) remove(list_);
    list_ = nullptr;
  }
  alignas(8) unsigned char room_[256];
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool Win32System::CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                                 std::uint32_t creation_flags, const void* environment,
                                 const char16_t* current_directory, const StartupInfo* startup_info,
                                 ProcessInformation* process_information) {
  StartupInfoEx startup = {};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = startup_info->dwFlags;
  startup.StartupInfo.wShowWindow = startup_info->wShowWindow;
  startup.StartupInfo.hStdInput = startup_info->hStdInput;
  startup.StartupInfo.hStdOutput = startup_info->hStdOutput;
  startup.StartupInfo.hStdError = startup_info->hStdError;
  const InheritedOnly inherited(*startup_info);
  if (inherited.get() != nullptr) {
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherited.get();
    creation_flags |= kExtendedStartupInfoPresent;
  }
  PROCESS_INFORMATION started = {};
  const BOOL ok = ::CreateProcessW(Wide(application_name), Wide(command_line), nullptr, nullptr,
                                   inherit_handles ? TRUE : FALSE, creation_flags, const_cast<void*>(environment),
                                   Wide(current_directory), &startup.StartupInfo, &started);
  *process_information = ProcessInformation{started.hProcess, started.hThread, started.dwProcessId,
                                            started.dwThreadId};
  return ok != FALSE;
}

bool Win32System::CreatePipe(Handle* read_pipe, Handle* write_pipe, const SecurityAttributes* attributes) {
  Attributes security(attributes);
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  const BOOL ok = ::CreatePipe(&read, &write, security.get(), 0);
  *read_pipe = read;
  *write_pipe = write;
  return ok != FALSE;
}

bool Win32System::SetHandleInformation(Handle object, std::uint32_t mask, std::uint32_t flags) {
  return ::SetHandleInformation(object, mask, flags) != FALSE;
}

bool Win32System::SetInformationJobObject(Handle job, std::uint32_t information_class,
                                          const JobObjectExtendedLimitInformation* information) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = information->LimitFlags;
  return ::SetInformationJobObject(job, static_cast<JOBOBJECTINFOCLASS>(information_class), &limits,
                                   sizeof limits) != FALSE;
}

std::uint32_t Win32System::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
  return ::WaitForSingleObject(object, milliseconds);
}

bool Win32System::GetExitCodeProcess(Handle process, std::uint32_t* exit_code) {
  DWORD code = 0;
  const BOOL ok = ::GetExitCodeProcess(process, &code);
  *exit_code = code;
  return ok != FALSE;
}

std::uint32_t Win32System::ResumeThread(Handle thread) { return ::ResumeThread(thread); }

bool Win32System::TerminateProcess(Handle process, std::uint32_t exit_code) {
  return ::TerminateProcess(process, exit_code) != FALSE;
}

Handle Win32System::GetCurrentProcess() { return ::GetCurrentProcess(); }

std::uint32_t Win32System::GetTickCount() { return ::GetTickCount(); }

bool Win32System::DuplicateHandle(Handle source_process, Handle source, Handle target_process, Handle* target,
                                  std::uint32_t desired_access, bool inherit_handle, std::uint32_t options) {
  HANDLE made = nullptr;
  const BOOL ok = ::DuplicateHandle(source_process, source, target_process, &made, desired_access,
                                    inherit_handle ? TRUE : FALSE, options);
  *target = made;
  return ok != FALSE;
}

Handle Win32System::CreateJobObjectA(const SecurityAttributes* attributes, const char* name) {
  // A job made anew leaves 0 here, one that existed ERROR_ALREADY_EXISTS.
  Attributes security(attributes);
  ::SetLastError(0);
  return ::CreateJobObjectA(security.get(), name);
}

bool Win32System::QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                            JobObjectBasicAccountingInformation* information) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION read{};
  const BOOL ok = ::QueryInformationJobObject(job, static_cast<JOBOBJECTINFOCLASS>(information_class), &read,
                                              sizeof read, nullptr);
  information->TotalProcesses = read.TotalProcesses;
  information->ActiveProcesses = read.ActiveProcesses;
  return ok != FALSE;
}

Handle Win32System::CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                           std::uint32_t concurrent_threads) {
  return ::CreateIoCompletionPort(file, existing_port, completion_key, concurrent_threads);
}

bool Win32System::SetInformationJobObject(Handle job, std::uint32_t information_class,
                                          const JobObjectAssociateCompletionPort* information) {
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT port = {};
  port.CompletionKey = information->CompletionKey;
  port.CompletionPort = information->CompletionPort;
  return ::SetInformationJobObject(job, static_cast<JOBOBJECTINFOCLASS>(information_class), &port,
                                   sizeof port) != FALSE;
}

bool Win32System::AssignProcessToJobObject(Handle job, Handle process) {
  return ::AssignProcessToJobObject(job, process) != FALSE;
}

bool Win32System::GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred,
                                            std::uintptr_t* completion_key, void** overlapped,
                                            std::uint32_t milliseconds) {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED done = nullptr;
  const BOOL ok = ::GetQueuedCompletionStatus(port, &bytes, &key, &done, milliseconds);
  *bytes_transferred = bytes;
  *completion_key = key;
  *overlapped = done;
  return ok != FALSE;
}

Handle Win32System::CreateThread(ThreadStart start, void* parameter) {
  const LONG index = ::InterlockedIncrement(&threads_started) - 1;
  if (index >= static_cast<LONG>(sizeof thread_slots / sizeof thread_slots[0])) return nullptr;
  thread_slots[index] = ThreadSlot{start, parameter};
  return ::CreateThread(nullptr, 0, &ThreadEntry, &thread_slots[index], 0, nullptr);
}

bool Win32System::QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                            JobObjectBasicProcessIdList* information) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[JobObjectBasicProcessIdList::kRoom - 1];
  } read = {};
  const BOOL ok = ::QueryInformationJobObject(job, static_cast<JOBOBJECTINFOCLASS>(information_class), &read,
                                              sizeof read, nullptr);
  information->NumberOfAssignedProcesses = read.list.NumberOfAssignedProcesses;
  information->NumberOfProcessIdsInList = read.list.NumberOfProcessIdsInList;
  for (std::uint32_t i = 0; i < read.list.NumberOfProcessIdsInList && i < JobObjectBasicProcessIdList::kRoom; ++i) {
    information->ProcessIdList[i] = (&read.list.ProcessIdList[0])[i];
  }
  return ok != FALSE;
}

Handle Win32System::OpenProcess(std::uint32_t desired_access, bool inherit_handle, std::uint32_t process_id) {
  return ::OpenProcess(desired_access, inherit_handle ? TRUE : FALSE, process_id);
}

bool Win32System::QueryFullProcessImageNameA(Handle process, std::uint32_t flags, char* name, std::uint32_t* size) {
  using Call = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
  const Call call = NewerKernelCall<Call>("QueryFullProcessImageNameA");
  if (call == nullptr) return false;
  DWORD length = *size;
  const BOOL ok = call(process, flags, name, &length);
  *size = length;
  return ok != FALSE;
}

Handle Win32System::OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) {
  return ::OpenMutexA(desired_access, inherit_handle ? TRUE : FALSE, name);
}

Handle Win32System::OpenJobObjectA(std::uint32_t desired_access, bool inherit_handle, const char* name) {
  return ::OpenJobObjectA(desired_access, inherit_handle ? TRUE : FALSE, name);
}

Handle Win32System::CreateEventA(bool manual_reset, bool initial_state) {
  return ::CreateEventA(nullptr, manual_reset ? TRUE : FALSE, initial_state ? TRUE : FALSE, nullptr);
}

bool Win32System::SetEvent(Handle event) { return ::SetEvent(event) != FALSE; }

Handle Win32System::CreateMutexA(const SecurityAttributes* attributes, bool initial_owner, const char* name) {
  // A mutex made anew leaves 0 here, one that existed ERROR_ALREADY_EXISTS.
  Attributes security(attributes);
  ::SetLastError(0);
  return ::CreateMutexA(security.get(), initial_owner ? TRUE : FALSE, name);
}

bool Win32System::ReleaseMutex(Handle mutex) { return ::ReleaseMutex(mutex) != FALSE; }

std::uint32_t Win32System::GetSecurityInfo(Handle handle, std::uint32_t object_type, std::uint32_t security_info,
                                           void** owner, void** group, void** dacl, void** sacl,
                                           void** security_descriptor) {
  PSID owner_sid = nullptr;
  PSID group_sid = nullptr;
  PACL dacl_list = nullptr;
  PACL sacl_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = ::GetSecurityInfo(handle, static_cast<SE_OBJECT_TYPE>(object_type), security_info,
                                       owner != nullptr ? &owner_sid : nullptr, group != nullptr ? &group_sid : nullptr,
                                       dacl != nullptr ? &dacl_list : nullptr, sacl != nullptr ? &sacl_list : nullptr,
                                       security_descriptor != nullptr ? &descriptor : nullptr);
  if (owner != nullptr) *owner = owner_sid;
  if (group != nullptr) *group = group_sid;
  if (dacl != nullptr) *dacl = dacl_list;
  if (sacl != nullptr) *sacl = sacl_list;
  if (security_descriptor != nullptr) *security_descriptor = descriptor;
  return code;
}

bool Win32System::IsWellKnownSid(void* sid, std::uint32_t sid_type) {
  return ::IsWellKnownSid(sid, static_cast<WELL_KNOWN_SID_TYPE>(sid_type)) != FALSE;
}

bool Win32System::EqualSid(void* sid1, void* sid2) { return ::EqualSid(sid1, sid2) != FALSE; }

bool Win32System::GetTokenInformation(Handle token, std::uint32_t information_class, void* information,
                                      std::uint32_t length, std::uint32_t* return_length) {
  DWORD needed = 0;
  const BOOL ok = ::GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(information_class), information,
                                        length, &needed);
  *return_length = needed;
  return ok != FALSE;
}

bool Win32System::ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                       void** descriptor) {
  PSECURITY_DESCRIPTOR made = nullptr;
  const BOOL ok = ::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, revision, &made, nullptr);
  *descriptor = made;
  return ok != FALSE;
}

bool Win32System::ConvertSidToStringSidW(void* sid, char16_t** text) {
  LPWSTR made = nullptr;
  const BOOL ok = ::ConvertSidToStringSidW(sid, &made);
  *text = reinterpret_cast<char16_t*>(made);
  return ok != FALSE;
}

void* Win32System::LocalFree(void* memory) { return ::LocalFree(memory); }

}  // namespace zq
