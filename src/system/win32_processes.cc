// Win32System's processes, jobs, threads, synchronisation and private
// namespaces.
#include "system/win32_system.h"

#include <windows.h>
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

bool Win32System::CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                                 std::uint32_t creation_flags, const void* environment,
                                 const char16_t* current_directory, const StartupInfo* startup_info,
                                 ProcessInformation* process_information) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = startup_info->dwFlags;
  startup.wShowWindow = startup_info->wShowWindow;
  PROCESS_INFORMATION started = {};
  const BOOL ok = ::CreateProcessW(Wide(application_name), Wide(command_line), nullptr, nullptr,
                                   inherit_handles ? TRUE : FALSE, creation_flags, const_cast<void*>(environment),
                                   Wide(current_directory), &startup, &started);
  *process_information = ProcessInformation{started.hProcess, started.hThread, started.dwProcessId,
                                            started.dwThreadId};
  return ok != FALSE;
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

Handle Win32System::CreateJobObjectA(const char* name) {
  // A job made anew leaves 0 here, one that existed ERROR_ALREADY_EXISTS.
  ::SetLastError(0);
  return ::CreateJobObjectA(nullptr, name);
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

Handle Win32System::CreateMutexA(bool initial_owner, const char* name) {
  return ::CreateMutexA(nullptr, initial_owner ? TRUE : FALSE, name);
}

// The namespace calls, which Windows XP's kernel32 lacks (Vista on).
using CreateBoundaryDescriptorCall = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidCall = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryDescriptorCall = VOID(WINAPI*)(HANDLE);
using CreatePrivateNamespaceCall = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenPrivateNamespaceCall = HANDLE(WINAPI*)(LPVOID, LPCWSTR);

Handle Win32System::CreateBoundaryDescriptorW(const wchar_t* name, std::uint32_t flags) {
  const auto call = NewerKernelCall<CreateBoundaryDescriptorCall>("CreateBoundaryDescriptorW");
  return call != nullptr ? call(name, flags) : nullptr;
}

bool Win32System::CreateWellKnownSid(std::uint32_t sid_type, void* sid, std::uint32_t* sid_size) {
  DWORD size = *sid_size;
  const BOOL ok = ::CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(sid_type), nullptr, sid, &size);
  *sid_size = size;
  return ok != FALSE;
}

bool Win32System::AddSIDToBoundaryDescriptor(Handle* boundary, void* sid) {
  const auto call = NewerKernelCall<AddSidCall>("AddSIDToBoundaryDescriptor");
  return call != nullptr && call(boundary, sid) != FALSE;
}

void Win32System::DeleteBoundaryDescriptor(Handle boundary) {
  const auto call = NewerKernelCall<DeleteBoundaryDescriptorCall>("DeleteBoundaryDescriptor");
  if (call != nullptr) call(boundary);
}

bool Win32System::ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                       void** descriptor) {
  PSECURITY_DESCRIPTOR made = nullptr;
  const BOOL ok = ::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, revision, &made, nullptr);
  *descriptor = made;
  return ok != FALSE;
}

void* Win32System::LocalFree(void* memory) { return ::LocalFree(memory); }

Handle Win32System::CreatePrivateNamespaceW(void* security_descriptor, Handle boundary, const wchar_t* alias) {
  const auto call = NewerKernelCall<CreatePrivateNamespaceCall>("CreatePrivateNamespaceW");
  if (call == nullptr) return nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security_descriptor, FALSE};
  return call(&attributes, boundary, alias);
}

Handle Win32System::OpenPrivateNamespaceW(Handle boundary, const wchar_t* alias) {
  const auto call = NewerKernelCall<OpenPrivateNamespaceCall>("OpenPrivateNamespaceW");
  return call != nullptr ? call(boundary, alias) : nullptr;
}

}  // namespace zq
