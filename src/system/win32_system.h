// The real System: each method makes the Win32 call of the same name.
#ifndef ZQRENEW_SYSTEM_WIN32_SYSTEM_H_
#define ZQRENEW_SYSTEM_WIN32_SYSTEM_H_

#include "system/system.h"

namespace zq {

class Win32System final : public System {
 public:
  std::int32_t RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options, std::uint32_t sam_desired,
                             Handle* result) override;
  std::int32_t RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved, std::uint32_t* type,
                                std::uint8_t* data, std::uint32_t* data_size) override;
  std::int32_t RegCloseKey(Handle key) override;
  std::int32_t RegCreateKeyExA(Handle key, const char* sub_key, std::uint32_t reserved, char* key_class,
                               std::uint32_t options, std::uint32_t sam_desired, Handle* result,
                               std::uint32_t* disposition) override;
  std::int32_t RegSetValueExA(Handle key, const char* value_name, std::uint32_t reserved, std::uint32_t type,
                              const std::uint8_t* data, std::uint32_t data_size) override;
  Handle RegisterEventSourceW(const char16_t* server_name, const char16_t* source_name) override;
  bool ReportEventW(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                    const void* user_sid, std::uint16_t num_strings, std::uint32_t data_size, const char16_t** strings,
                    const void* raw_data) override;
  bool DeregisterEventSource(Handle event_log) override;

  Handle LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) override;
  bool SetDefaultDllDirectories(std::uint32_t directory_flags) override;
  bool SetDllDirectoryA(const char* path_name) override;
  EntryPoint GetProcAddress(Handle module, const char* proc_name) override;
  std::int32_t CallEntryPoint(EntryPoint entry) override;
  bool FreeLibrary(Handle module) override;
  std::uint32_t GetModuleFileNameW(Handle module, char16_t* file_name, std::uint32_t size) override;
  void SetUnhandledExceptionFilter(CrashReport report) override;
  Handle CreateFileMappingA(Handle file, std::uint32_t protect, std::uint32_t maximum_size_high,
                            std::uint32_t maximum_size_low) override;
  void* MapViewOfFile(Handle mapping, std::uint32_t desired_access, std::uint32_t offset_high,
                      std::uint32_t offset_low, std::size_t bytes) override;
  bool UnmapViewOfFile(const void* base) override;
  bool GetFileSizeEx(Handle file, std::uint64_t* size) override;
  Handle GetModuleHandleA(const char* module_name) override;
  std::uint32_t GetModuleFileNameA(Handle module, char* file_name, std::uint32_t size) override;
  bool VirtualQuery(std::uintptr_t address, MemoryRegion* region) override;
  std::int32_t RegDeleteValueA(Handle key, const char* value_name) override;
  std::int32_t RegDeleteKeyA(Handle key, const char* sub_key) override;
  std::int32_t RegEnumValueA(Handle key, std::uint32_t index, char* value_name, std::uint32_t* value_name_size,
                             std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_size) override;
  bool IsApiSetImplemented(const char* contract, bool* implemented) override;
  Handle CreateActCtxA(const ActivationContextRequest* request) override;
  bool ActivateActCtx(Handle context, std::uintptr_t* cookie) override;
  bool DeactivateActCtx(std::uint32_t flags, std::uintptr_t cookie) override;
  void ReleaseActCtx(Handle context) override;
  bool FindActCtxSectionStringA(std::uint32_t flags, std::uint32_t section_id, const char* name,
                                std::uint32_t* assembly_roster_index) override;
  bool QueryActCtxW(std::uint32_t flags, Handle context, std::uint32_t assembly_roster_index,
                    std::uint32_t info_class, char16_t* assembly_directory, std::uint32_t size) override;
  std::uint32_t GetFileAttributesW(const char16_t* file_name) override;

  std::uint32_t GetLastError() override;
  std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                               std::uint32_t language_id, char* buffer, std::uint32_t size) override;

  std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) override;
  char16_t* GetEnvironmentStringsW() override;
  bool FreeEnvironmentStringsW(char16_t* block) override;
  Handle GetProcessHeap() override;
  void* HeapAlloc(Handle heap, std::uint32_t flags, std::size_t bytes) override;
  bool HeapFree(Handle heap, std::uint32_t flags, void* memory) override;

  std::uint32_t SetErrorMode(std::uint32_t mode) override;
  std::uint32_t GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                 char** file_part) override;
  Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                     std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) override;
  Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                     const SecurityAttributes* attributes, std::uint32_t creation_disposition,
                     std::uint32_t flags_and_attributes) override;
  bool DeleteFileA(const char* file_name) override;
  Handle ReOpenFile(Handle original, std::uint32_t desired_access, std::uint32_t share_mode,
                    std::uint32_t flags_and_attributes) override;
  bool SetFileDispositionInfo(Handle file, bool delete_file) override;
  bool ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) override;
  std::uint32_t GetFileType(Handle file) override;
  bool PeekNamedPipe(Handle pipe, std::uint32_t* total_bytes_available) override;
  std::uint32_t GetFileAttributesA(const char* file_name) override;
  bool GetFileInformationByHandle(Handle file, FileInformation* information) override;
  std::uint32_t GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                          std::uint32_t flags) override;
  std::uint32_t GetACP() override;
  std::uint32_t GetOEMCP() override;
  std::int32_t MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                   std::int32_t multi_byte_length, char16_t* wide,
                                   std::int32_t wide_length) override;
  std::int32_t WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                   std::int32_t wide_length, char* multi_byte, std::int32_t multi_byte_length,
                                   const char* default_char, bool* used_default_char) override;
  std::int32_t CompareStringOrdinal(const char16_t* string1, std::int32_t count1, const char16_t* string2,
                                    std::int32_t count2, bool ignore_case) override;
  std::uint32_t CharUpperBuffW(char16_t* text, std::uint32_t length) override;
  bool WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                 std::uint32_t* bytes_written) override;
  bool CloseHandle(Handle object) override;

  std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size) override;
  bool CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                      std::uint32_t creation_flags, const void* environment, const char16_t* current_directory,
                      const StartupInfo* startup_info, ProcessInformation* process_information) override;
  std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) override;
  std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
  bool GetExitCodeProcess(Handle process, std::uint32_t* exit_code) override;
  std::uint32_t ResumeThread(Handle thread) override;
  bool TerminateProcess(Handle process, std::uint32_t exit_code) override;
  Handle GetCurrentProcess() override;
  std::uint32_t GetTickCount() override;
  bool DuplicateHandle(Handle source_process, Handle source, Handle target_process, Handle* target,
                       std::uint32_t desired_access, bool inherit_handle, std::uint32_t options) override;
  Handle CreateJobObjectA(const SecurityAttributes* attributes, const char* name) override;
  bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                 JobObjectBasicAccountingInformation* information) override;
  Handle CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                std::uint32_t concurrent_threads) override;
  bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                               const JobObjectAssociateCompletionPort* information) override;
  bool AssignProcessToJobObject(Handle job, Handle process) override;
  bool CreatePipe(Handle* read_pipe, Handle* write_pipe, const SecurityAttributes* attributes) override;
  bool SetHandleInformation(Handle object, std::uint32_t mask, std::uint32_t flags) override;
  bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                               const JobObjectExtendedLimitInformation* information) override;
  bool GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred, std::uintptr_t* completion_key,
                                 void** overlapped, std::uint32_t milliseconds) override;
  Handle CreateThread(ThreadStart start, void* parameter) override;
  Handle CreateEventA(bool manual_reset, bool initial_state) override;
  bool SetEvent(Handle event) override;
  Handle CreateMutexA(const SecurityAttributes* attributes, bool initial_owner, const char* name) override;
  bool ReleaseMutex(Handle mutex) override;
  Handle OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) override;
  bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                 JobObjectBasicProcessIdList* information) override;
  Handle OpenProcess(std::uint32_t desired_access, bool inherit_handle, std::uint32_t process_id) override;
  bool QueryFullProcessImageNameA(Handle process, std::uint32_t flags, char* name, std::uint32_t* size) override;
  Handle OpenJobObjectA(std::uint32_t desired_access, bool inherit_handle, const char* name) override;
  std::uint32_t GetSecurityInfo(Handle handle, std::uint32_t object_type, std::uint32_t security_info,
                                void** owner, void** group, void** dacl, void** sacl,
                                void** security_descriptor) override;
  bool IsWellKnownSid(void* sid, std::uint32_t sid_type) override;
  bool EqualSid(void* sid1, void* sid2) override;
  bool GetTokenInformation(Handle token, std::uint32_t information_class, void* information, std::uint32_t length,
                           std::uint32_t* return_length) override;
  bool ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                            void** descriptor) override;
  bool ConvertSidToStringSidW(void* sid, char16_t** text) override;
  void* LocalFree(void* memory) override;
  bool GetFileSecurityA(const char* file_name, std::uint32_t requested_information, void* descriptor,
                        std::uint32_t length, std::uint32_t* length_needed) override;
  bool OpenProcessToken(Handle process, std::uint32_t desired_access, Handle* token) override;
  bool DuplicateToken(Handle token, std::uint32_t impersonation_level, Handle* duplicate) override;
  bool AccessCheck(void* descriptor, Handle token, std::uint32_t desired_access, std::uint32_t* granted,
                   bool* access_status) override;
  bool GetComputerNameA(char* buffer, std::uint32_t* size) override;
  void GetLocalTime(SystemTime* time) override;
  std::uint32_t GetTimeZoneInformation(TimeZoneInformation* information) override;
  std::uint32_t GetCurrentProcessId() override;
  bool LookupAccountSidA(const char* system_name, void* sid, char* name, std::uint32_t* name_size, char* domain,
                         std::uint32_t* domain_size, std::uint32_t* use) override;

  Handle GetStdHandle(std::uint32_t std_handle) override;
  bool SetStdHandle(std::uint32_t std_handle, Handle handle) override;
  bool GetConsoleMode(Handle console, std::uint32_t* mode) override;
  bool SetConsoleMode(Handle console, std::uint32_t mode) override;
  bool ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                         std::uint32_t* events_read) override;
  bool SetConsoleCtrlHandler(ControlHandler handler, bool add) override;

  [[noreturn]] void ExitProcess(std::uint32_t exit_code) override;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_WIN32_SYSTEM_H_
