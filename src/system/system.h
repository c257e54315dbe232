// The seam between the tool's logic and Win32. Each method mirrors one Win32
// call the tool makes, with the same name, argument order and meaning; the
// types are reduced to fixed-width integers and opaque handles so that the
// logic builds and is tested on any host. Win32System is the real
// implementation; FakeSystem scripts results for the unit tests.
#ifndef ZQRENEW_SYSTEM_SYSTEM_H_
#define ZQRENEW_SYSTEM_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zq {

using Handle = void*;      // HANDLE, HKEY, HMODULE, HWND
using EntryPoint = void*;  // FARPROC of a package's self-registration export

// The console's interrupt callback: the event number in, nonzero when handled.
using ControlHandler = int (*)(std::uint32_t event);

// A thread's start: its parameter in, its exit code out.
using ThreadStart = std::uint32_t (*)(void* parameter);

// Win32 values the tool uses, under their Win32 names. Win32System checks each
// against <windows.h> at compile time.
namespace win {
inline const Handle INVALID_HANDLE_VALUE = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
inline const Handle HKEY_LOCAL_MACHINE =
    reinterpret_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));

constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
constexpr std::uint32_t KEY_SET_VALUE = 0x2;
constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x4;
constexpr std::uint32_t SYNCHRONIZE = 0x00100000;
constexpr std::uint32_t JOB_OBJECT_QUERY = 0x4;
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t FILE_SHARE_READ = 0x1;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr std::uint32_t FILE_APPEND_DATA = 0x4;
constexpr std::uint32_t CP_ACP = 0;
constexpr std::uint32_t CP_OEMCP = 1;
constexpr std::uint32_t MB_ERR_INVALID_CHARS = 0x8;
constexpr std::uint32_t WC_NO_BEST_FIT_CHARS = 0x400;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;
constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr std::uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr std::uint32_t FILE_NAME_NORMALIZED = 0x0;
constexpr std::uint32_t VOLUME_NAME_DOS = 0x0;
constexpr std::uint32_t VOLUME_NAME_NT = 0x2;
constexpr std::uint32_t LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
constexpr std::uint32_t PAGE_READONLY = 0x2;
constexpr std::uint32_t FILE_MAP_READ = 0x4;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t KEY_QUERY_VALUE = 0x1;
constexpr std::uint32_t ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID = 0x4;
constexpr std::uint32_t ACTCTX_FLAG_RESOURCE_NAME_VALID = 0x8;
constexpr std::uint32_t ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION = 2;
constexpr std::uint32_t ERROR_SXS_CANT_GEN_ACTCTX = 14001;
constexpr std::uint32_t AssemblyDetailedInformationInActivationContext = 3;
constexpr std::uint32_t OWNER_SECURITY_INFORMATION = 0x1;
constexpr std::uint32_t GROUP_SECURITY_INFORMATION = 0x2;
constexpr std::uint32_t DACL_SECURITY_INFORMATION = 0x4;
constexpr std::uint32_t TOKEN_DUPLICATE = 0x2;
constexpr std::uint32_t TOKEN_QUERY = 0x8;
constexpr std::uint32_t SecurityImpersonation = 2;
constexpr std::uint32_t FILE_ADD_FILE = 0x2;
constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr std::uint32_t LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
constexpr std::uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;
constexpr std::uint32_t CREATE_SUSPENDED = 0x4;
constexpr std::uint32_t CREATE_NEW_CONSOLE = 0x10;
constexpr std::uint32_t CREATE_UNICODE_ENVIRONMENT = 0x400;
constexpr std::uint32_t CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
constexpr std::uint32_t DUPLICATE_SAME_ACCESS = 0x2;
constexpr std::uint32_t READ_CONTROL = 0x00020000;
constexpr std::uint32_t MUTEX_MODIFY_STATE = 0x1;
constexpr std::uint32_t SE_KERNEL_OBJECT = 6;
constexpr std::uint32_t TokenUser = 1;
constexpr std::uint32_t WinLocalSystemSid = 22;
constexpr std::uint32_t CREATE_DEFAULT_ERROR_MODE = 0x04000000;
constexpr std::uint32_t SEM_FAILCRITICALERRORS = 0x1;
constexpr std::uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;
constexpr std::uint32_t STARTF_USESHOWWINDOW = 0x1;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_ABANDONED = 0x80;
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t JobObjectAssociateCompletionPortInformation = 7;
constexpr std::uint32_t JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO = 4;
constexpr std::uint32_t JobObjectBasicAccountingInformation = 1;
constexpr std::uint32_t JobObjectBasicProcessIdList = 3;
constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr std::uint32_t WinBuiltinAdministratorsSid = 26;
constexpr std::uint32_t SDDL_REVISION_1 = 1;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr std::uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr std::uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
constexpr std::uint32_t STD_ERROR_HANDLE = static_cast<std::uint32_t>(-12);
constexpr std::uint16_t KEY_EVENT = 0x1;
constexpr std::uint32_t RIGHT_ALT_PRESSED = 0x1;
constexpr std::uint32_t LEFT_ALT_PRESSED = 0x2;
constexpr std::uint32_t RIGHT_CTRL_PRESSED = 0x4;
constexpr std::uint32_t LEFT_CTRL_PRESSED = 0x8;
constexpr std::uint32_t SHIFT_PRESSED = 0x10;
constexpr std::uint32_t ENHANCED_KEY = 0x100;
constexpr std::uint16_t VK_PRIOR = 0x21;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_INSERT = 0x2D;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_F1 = 0x70;
constexpr std::uint16_t VK_F12 = 0x7B;
constexpr std::int32_t SW_SHOWMINNOACTIVE = 7;
constexpr std::uint32_t CTRL_C_EVENT = 0;
constexpr std::uint32_t CTRL_BREAK_EVENT = 1;
constexpr std::uint32_t CTRL_CLOSE_EVENT = 2;

constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
constexpr std::uint32_t ERROR_BAD_UNIT = 20;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_BAD_PATHNAME = 161;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_INVALID_ORDINAL = 182;
constexpr std::uint32_t ERROR_FILE_INVALID = 1006;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_WAIT_TIMEOUT = 258;  // WAIT_TIMEOUT, as a last-error code
constexpr std::uint32_t ERROR_CANT_ACCESS_FILE = 1920;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 0x1;
constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 0x2;
constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 0x4;
constexpr std::uint32_t TIME_ZONE_ID_UNKNOWN = 0;
constexpr std::uint32_t TIME_ZONE_ID_STANDARD = 1;
constexpr std::uint32_t TIME_ZONE_ID_DAYLIGHT = 2;
constexpr std::uint32_t TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;
constexpr std::uint32_t CP_UTF8 = 65001;
}  // namespace win

// The part of INPUT_RECORD the key wait reads: a key event's fields.
struct InputRecord {
  std::uint16_t EventType = 0;
  bool bKeyDown = false;
  std::uint16_t wVirtualKeyCode = 0;
  std::uint16_t wVirtualScanCode = 0;
  char AsciiChar = 0;
  std::uint32_t dwControlKeyState = 0;
};

// BY_HANDLE_FILE_INFORMATION, reduced to the fields the tool reads.
struct FileInformation {
  std::uint32_t dwFileAttributes = 0;
  std::uint32_t nNumberOfLinks = 0;
};

// STARTUPINFOA, reduced to the fields the tool sets.
struct StartupInfo {
  std::uint32_t dwFlags = 0;
  std::uint16_t wShowWindow = 0;
};

// JOBOBJECT_ASSOCIATE_COMPLETION_PORT.
struct JobObjectAssociateCompletionPort {
  void* CompletionKey = nullptr;
  Handle CompletionPort = nullptr;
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

// ACTCTXA, reduced to the fields the tool sets.
struct ActivationContextRequest {
  std::uint32_t dwFlags = 0;
  const char* lpSource = nullptr;
  const char* lpAssemblyDirectory = nullptr;
  std::uintptr_t lpResourceName = 0;
};

// SECURITY_ATTRIBUTES, without its size: a security descriptor (as
// ConvertStringSecurityDescriptorToSecurityDescriptorW makes it) and whether
// the handle is inherited.
struct SecurityAttributes {
  void* lpSecurityDescriptor = nullptr;
  bool bInheritHandle = false;
};

// PROCESS_INFORMATION.
struct ProcessInformation {
  Handle hProcess = nullptr;
  Handle hThread = nullptr;
  std::uint32_t dwProcessId = 0;
  std::uint32_t dwThreadId = 0;
};

// TIME_ZONE_INFORMATION, reduced to its biases (minutes, UTC = local + bias).
struct TimeZoneInformation {
  std::int32_t Bias = 0;
  std::int32_t StandardBias = 0;
  std::int32_t DaylightBias = 0;
};

// SYSTEMTIME.
struct SystemTime {
  std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  std::uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

class System {
 public:
  virtual ~System() = default;

  // Registry.
  virtual std::int32_t RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options,
                                     std::uint32_t sam_desired, Handle* result) = 0;
  virtual std::int32_t RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved,
                                        std::uint32_t* type, std::uint8_t* data,
                                        std::uint32_t* data_size) = 0;
  virtual std::int32_t RegCloseKey(Handle key) = 0;
  // The detection record and the event source's registration: no class,
  // no security attributes.
  virtual std::int32_t RegCreateKeyExA(Handle key, const char* sub_key, std::uint32_t reserved, char* key_class,
                                       std::uint32_t options, std::uint32_t sam_desired, Handle* result,
                                       std::uint32_t* disposition) = 0;
  virtual std::int32_t RegSetValueExA(Handle key, const char* value_name, std::uint32_t reserved, std::uint32_t type,
                                      const std::uint8_t* data, std::uint32_t data_size) = 0;

  // The Application log: one event per unattended run, its strings in
  // UTF-16, no user SID and no binary data.
  virtual Handle RegisterEventSourceW(const char16_t* server_name, const char16_t* source_name) = 0;
  virtual bool ReportEventW(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                            const void* user_sid, std::uint16_t num_strings, std::uint32_t data_size,
                            const char16_t** strings, const void* raw_data) = 0;
  virtual bool DeregisterEventSource(Handle event_log) = 0;

  // Dynamic loading. CallEntryPoint calls an export found by GetProcAddress
  // with no arguments, as a package's DllRegisterServer is called. Where
  // kernel32 lacks SetDefaultDllDirectories (Windows XP), it answers false
  // with ERROR_PROC_NOT_FOUND.
  virtual Handle LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) = 0;
  virtual bool SetDefaultDllDirectories(std::uint32_t directory_flags) = 0;
  virtual bool SetDllDirectoryA(const char* path_name) = 0;
  virtual EntryPoint GetProcAddress(Handle module, const char* proc_name) = 0;
  virtual std::int32_t CallEntryPoint(EntryPoint entry) = 0;
  virtual bool FreeLibrary(Handle module) = 0;

  // A file's bytes mapped read-only as data (none of it runs): the mapping
  // of a file opened with CreateFileA, its view, and the view let go of.
  // A mapping of a file of 0 bytes fails (ERROR_FILE_INVALID).
  virtual Handle CreateFileMappingA(Handle file, std::uint32_t protect, std::uint32_t maximum_size_high,
                                    std::uint32_t maximum_size_low) = 0;
  virtual void* MapViewOfFile(Handle mapping, std::uint32_t desired_access, std::uint32_t offset_high,
                              std::uint32_t offset_low, std::size_t bytes) = 0;
  virtual bool UnmapViewOfFile(const void* base) = 0;
  virtual bool GetFileSizeEx(Handle file, std::uint64_t* size) = 0;
  // A DLL the process has loaded already, by its name, and its file.
  virtual Handle GetModuleHandleA(const char* module_name) = 0;
  virtual std::uint32_t GetModuleFileNameA(Handle module, char* file_name, std::uint32_t size) = 0;
  // The values of an open key, one by index (the KnownDLLs list).
  virtual std::int32_t RegEnumValueA(Handle key, std::uint32_t index, char* value_name,
                                     std::uint32_t* value_name_size, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* data_size) = 0;
  // Whether the system maps the API set `contract` (its name without
  // ".dll") to a DLL: false where kernelbase lacks the call (before
  // Windows 10), which then tells nothing.
  virtual bool IsApiSetImplemented(const char* contract, bool* implemented) = 0;

  // The activation context the system builds from a DLL's manifest, which
  // names the side-by-side assemblies it takes DLLs from (building it runs
  // none of the DLL); INVALID_HANDLE_VALUE when it cannot be built. Whether
  // the active context redirects a DLL's name to one of its assemblies is
  // what FindActCtxSectionStringA answers (its data is not read).
  virtual Handle CreateActCtxA(const ActivationContextRequest* request) = 0;
  virtual bool ActivateActCtx(Handle context, std::uintptr_t* cookie) = 0;
  virtual bool DeactivateActCtx(std::uint32_t flags, std::uintptr_t cookie) = 0;
  virtual void ReleaseActCtx(Handle context) = 0;
  // Which assembly of the active context holds it: its index in the
  // context's roster, which QueryActCtxW (AssemblyDetailedInformation-
  // InActivationContext, reduced to the assembly's folder) takes.
  virtual bool FindActCtxSectionStringA(std::uint32_t flags, std::uint32_t section_id, const char* name,
                                        std::uint32_t* assembly_roster_index) = 0;
  virtual bool QueryActCtxW(std::uint32_t flags, Handle context, std::uint32_t assembly_roster_index,
                            std::uint32_t info_class, char16_t* assembly_directory, std::uint32_t size) = 0;
  virtual std::uint32_t GetFileAttributesW(const char16_t* file_name) = 0;

  // Error codes and their system texts (no insert arguments).
  virtual std::uint32_t GetLastError() = 0;
  virtual std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                                       std::uint32_t language_id, char* buffer, std::uint32_t size) = 0;

  // Environment, in UTF-16, as the process holds it: the ANSI calls would
  // map what the code page lacks to look-alikes. The block holds NAME=VALUE
  // entries, each ended by a NUL, and one more NUL; it is handed back with
  // FreeEnvironmentStringsW.
  virtual std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) = 0;
  virtual char16_t* GetEnvironmentStringsW() = 0;
  virtual bool FreeEnvironmentStringsW(char16_t* block) = 0;

  // The process's heap, for what has no fixed size (the setup's
  // environment, as large as the tool's own). HeapAlloc gives null when the
  // memory cannot be had.
  virtual Handle GetProcessHeap() = 0;
  virtual void* HeapAlloc(Handle heap, std::uint32_t flags, std::size_t bytes) = 0;
  virtual bool HeapFree(Handle heap, std::uint32_t flags, void* memory) = 0;

  // Files and console devices. SetErrorMode answers the mode it replaces.
  virtual std::uint32_t SetErrorMode(std::uint32_t mode) = 0;
  virtual std::uint32_t GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                         char** file_part) = 0;
  virtual Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                             std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) = 0;
  virtual bool SetEndOfFile(Handle file) = 0;
  virtual bool ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) = 0;
  virtual std::uint32_t GetFileAttributesA(const char* file_name) = 0;
  virtual bool GetFileInformationByHandle(Handle file, FileInformation* information) = 0;
  // 0 with ERROR_PROC_NOT_FOUND where kernel32 lacks it (Windows XP).
  virtual std::uint32_t GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                                  std::uint32_t flags) = 0;

  // Code pages. Wide characters are UTF-16 units. GetACP and GetOEMCP give
  // the numbers of the ANSI and OEM code pages that CP_ACP and CP_OEMCP
  // stand for.
  virtual std::uint32_t GetACP() = 0;
  virtual std::uint32_t GetOEMCP() = 0;
  virtual std::int32_t MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                           std::int32_t multi_byte_length, char16_t* wide,
                                           std::int32_t wide_length) = 0;
  virtual std::int32_t WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                           std::int32_t wide_length, char* multi_byte,
                                           std::int32_t multi_byte_length, const char* default_char,
                                           bool* used_default_char) = 0;
  // Names compared as the file system compares them: CSTR_LESS_THAN (1),
  // CSTR_EQUAL (2) or CSTR_GREATER_THAN (3), 0 on failure. Where kernel32
  // lacks it (Windows XP), 0 with ERROR_PROC_NOT_FOUND; there CharUpperBuffW
  // (user32, loaded from the system folder by its full path when first
  // needed) upper-cases a text in place and answers how many units it did.
  virtual std::int32_t CompareStringOrdinal(const char16_t* string1, std::int32_t count1, const char16_t* string2,
                                            std::int32_t count2, bool ignore_case) = 0;
  virtual std::uint32_t CharUpperBuffW(char16_t* text, std::uint32_t length) = 0;
  virtual bool WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                         std::uint32_t* bytes_written) = 0;
  virtual bool CloseHandle(Handle object) = 0;

  // The launch of the setup batch and the waits. No security attributes; the
  // environment is a UTF-16 block (with CREATE_UNICODE_ENVIRONMENT), or null
  // for the tool's own.
  virtual std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size) = 0;
  virtual bool CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                              std::uint32_t creation_flags, const void* environment,
                              const char16_t* current_directory, const StartupInfo* startup_info,
                              ProcessInformation* process_information) = 0;
  virtual std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) = 0;
  virtual std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) = 0;
  virtual bool GetExitCodeProcess(Handle process, std::uint32_t* exit_code) = 0;
  virtual std::uint32_t ResumeThread(Handle thread) = 0;
  virtual bool TerminateProcess(Handle process, std::uint32_t exit_code) = 0;
  virtual Handle GetCurrentProcess() = 0;
  virtual std::uint32_t GetTickCount() = 0;

  // A handle of this process's given to another process (the setup's cmd,
  // while it is suspended), as that process's own.
  virtual bool DuplicateHandle(Handle source_process, Handle source, Handle target_process, Handle* target,
                               std::uint32_t desired_access, bool inherit_handle, std::uint32_t options) = 0;

  // The job that holds the setup's whole process tree (named, so that a
  // later run finds it while a handle to it is open: the setup's processes
  // hold one), and the completion port that tells the unattended run when
  // its last process has ended. Handles are null on failure.
  virtual Handle CreateJobObjectA(const SecurityAttributes* attributes, const char* name) = 0;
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

  // The unattended run's watchdog thread, and one renewal at a time on a
  // machine (a named mutex). Handles are null on failure.
  virtual Handle CreateThread(ThreadStart start, void* parameter) = 0;
  virtual Handle CreateEventA(bool manual_reset, bool initial_state) = 0;
  virtual bool SetEvent(Handle event) = 0;
  virtual Handle CreateMutexA(const SecurityAttributes* attributes, bool initial_owner, const char* name) = 0;
  virtual bool ReleaseMutex(Handle mutex) = 0;
  // The same objects opened by name, never made: for /check, which only
  // looks whether another renewal holds them.
  virtual Handle OpenMutexA(std::uint32_t desired_access, bool inherit_handle, const char* name) = 0;
  virtual Handle OpenJobObjectA(std::uint32_t desired_access, bool inherit_handle, const char* name) = 0;

  // Who made a named object that existed already: its owner, which only
  // the owner's own processes, Administrators and SYSTEM may be (0, or the
  // code of the failure; the descriptor, which holds the owner, is handed
  // back with LocalFree), and the security descriptor a named object is
  // made with (handed back with LocalFree too).
  virtual std::uint32_t GetSecurityInfo(Handle handle, std::uint32_t object_type, std::uint32_t security_info,
                                        void** owner, void** group, void** dacl, void** sacl,
                                        void** security_descriptor) = 0;
  virtual bool IsWellKnownSid(void* sid, std::uint32_t sid_type) = 0;
  virtual bool EqualSid(void* sid1, void* sid2) = 0;
  // TokenUser only: the buffer receives a TOKEN_USER, whose first field is
  // the user's SID.
  virtual bool GetTokenInformation(Handle token, std::uint32_t information_class, void* information,
                                   std::uint32_t length, std::uint32_t* return_length) = 0;
  virtual bool ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                                    void** descriptor) = 0;
  virtual void* LocalFree(void* memory) = 0;

  // Whether the process may create a file in a folder, learnt without
  // creating one: the folder's security descriptor checked against the
  // process's own token (duplicated for impersonation, as AccessCheck
  // asks). AccessCheck is reduced to a file's generic mapping and no
  // privilege set.
  virtual bool GetFileSecurityA(const char* file_name, std::uint32_t requested_information, void* descriptor,
                                std::uint32_t length, std::uint32_t* length_needed) = 0;
  virtual bool OpenProcessToken(Handle process, std::uint32_t desired_access, Handle* token) = 0;
  virtual bool DuplicateToken(Handle token, std::uint32_t impersonation_level, Handle* duplicate) = 0;
  virtual bool AccessCheck(void* descriptor, Handle token, std::uint32_t desired_access, std::uint32_t* granted,
                           bool* access_status) = 0;

  // The machine and the clock, for the run log's header.
  virtual bool GetComputerNameA(char* buffer, std::uint32_t* size) = 0;
  virtual void GetLocalTime(SystemTime* time) = 0;
  // The local time's offset from UTC: which bias holds now, or
  // TIME_ZONE_ID_INVALID.
  virtual std::uint32_t GetTimeZoneInformation(TimeZoneInformation* information) = 0;
  // Who runs the tool and as which process, for the record's closing line:
  // the process's id, and the name and domain of the token's user
  // (GetTokenInformation above).
  virtual std::uint32_t GetCurrentProcessId() = 0;
  virtual bool LookupAccountSidA(const char* system_name, void* sid, char* name, std::uint32_t* name_size,
                                 char* domain, std::uint32_t* domain_size, std::uint32_t* use) = 0;

  // Console.
  virtual Handle GetStdHandle(std::uint32_t std_handle) = 0;
  virtual bool GetConsoleMode(Handle console, std::uint32_t* mode) = 0;
  virtual bool SetConsoleMode(Handle console, std::uint32_t mode) = 0;
  virtual bool ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                                 std::uint32_t* events_read) = 0;
  virtual bool SetConsoleCtrlHandler(ControlHandler handler, bool add) = 0;

  // Process end. Never returns.
  [[noreturn]] virtual void ExitProcess(std::uint32_t exit_code) = 0;
};

// Ends the process with `exit_code`. ExitProcess does not return; the abort
// only tells the compiler so, as a virtual call cannot.
[[noreturn]] inline void EndProcess(System& system, std::uint32_t exit_code) {
  system.ExitProcess(exit_code);
  std::abort();
}

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_SYSTEM_H_
