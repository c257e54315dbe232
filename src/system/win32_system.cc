#include "system/win32_system.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The seam's own copies of the Win32 values (system/win_values.h), read before
// <windows.h> turns these names into macros, and compared with it below.
namespace {
#define ZQ_SEAM_VALUE(type, name, value) static_cast<std::int64_t>(zq::win::name),
constexpr std::int64_t kSeamValues[] = {ZQ_WIN_VALUES(ZQ_SEAM_VALUE)};
#undef ZQ_SEAM_VALUE
}  // namespace

#include <windows.h>
#include <sddl.h>
#include <aclapi.h>

#include "system/win32_calls.h"

namespace {
#define ZQ_WIN32_VALUE(type, name, value) static_cast<std::int64_t>(name),
constexpr std::int64_t kWin32Values[] = {ZQ_WIN_VALUES(ZQ_WIN32_VALUE)};
#undef ZQ_WIN32_VALUE

constexpr bool SeamMatchesWindows() {
  for (std::size_t i = 0; i < sizeof kSeamValues / sizeof kSeamValues[0]; ++i) {
    if (kSeamValues[i] != kWin32Values[i]) return false;
  }
  return true;
}
static_assert(SeamMatchesWindows(), "a constant in system/win_values.h differs from <windows.h>");
}  // namespace

namespace zq {

namespace {

HKEY Key(Handle h) { return static_cast<HKEY>(h); }

ControlHandler control_handler = nullptr;

BOOL WINAPI OnControl(DWORD event) { return control_handler(event) != 0 ? TRUE : FALSE; }

}  // namespace

std::int32_t Win32System::RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options,
                                        std::uint32_t sam_desired, Handle* result) {
  HKEY opened = nullptr;
  LONG status = ::RegOpenKeyExA(Key(key), sub_key, options, sam_desired, &opened);
  *result = opened;
  return status;
}

std::int32_t Win32System::RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved,
                                           std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_size) {
  DWORD type_read = 0;
  DWORD size = *data_size;
  LONG status = ::RegQueryValueExA(Key(key), value_name, reinterpret_cast<LPDWORD>(reserved), &type_read, data, &size);
  *type = type_read;
  *data_size = size;
  return status;
}

std::int32_t Win32System::RegCloseKey(Handle key) { return ::RegCloseKey(Key(key)); }

Handle Win32System::LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) {
  return ::LoadLibraryExA(file_name, file, flags);
}

bool Win32System::SetDefaultDllDirectories(std::uint32_t directory_flags) {
  using Call = BOOL(WINAPI*)(DWORD);
  const Call call = NewerKernelCall<Call>("SetDefaultDllDirectories");
  return call != nullptr && call(directory_flags) != FALSE;
}

bool Win32System::SetDllDirectoryA(const char* path_name) { return ::SetDllDirectoryA(path_name) != FALSE; }

EntryPoint Win32System::GetProcAddress(Handle module, const char* proc_name) {
  return reinterpret_cast<EntryPoint>(::GetProcAddress(static_cast<HMODULE>(module), proc_name));
}

std::int32_t Win32System::CallEntryPoint(EntryPoint entry) {
  using SelfRegistration = HRESULT(STDAPICALLTYPE*)();
  return reinterpret_cast<SelfRegistration>(entry)();
}

bool Win32System::FreeLibrary(Handle module) { return ::FreeLibrary(static_cast<HMODULE>(module)) != FALSE; }

std::uint32_t Win32System::GetLastError() { return ::GetLastError(); }

std::uint32_t Win32System::FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                                          std::uint32_t language_id, char* buffer, std::uint32_t size) {
  return ::FormatMessageA(flags, source, message_id, language_id, buffer, size, nullptr);
}

std::uint32_t Win32System::GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) {
  return ::GetEnvironmentVariableW(Wide(name), Wide(buffer), size);
}

char16_t* Win32System::GetEnvironmentStringsW() { return reinterpret_cast<char16_t*>(::GetEnvironmentStringsW()); }

bool Win32System::FreeEnvironmentStringsW(char16_t* block) { return ::FreeEnvironmentStringsW(Wide(block)) != FALSE; }

Handle Win32System::GetProcessHeap() { return ::GetProcessHeap(); }

void* Win32System::HeapAlloc(Handle heap, std::uint32_t flags, std::size_t bytes) {
  return ::HeapAlloc(heap, flags, bytes);
}

bool Win32System::HeapFree(Handle heap, std::uint32_t flags, void* memory) {
  return ::HeapFree(heap, flags, memory) != FALSE;
}

std::uint32_t Win32System::SetErrorMode(std::uint32_t mode) { return ::SetErrorMode(mode); }

std::uint32_t Win32System::GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                            char** file_part) {
  return ::GetFullPathNameA(file_name, buffer_length, buffer, file_part);
}

Handle Win32System::CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                                std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) {
  return ::CreateFileA(file_name, desired_access, share_mode, nullptr, creation_disposition, flags_and_attributes,
                       nullptr);
}

Handle Win32System::CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                                const SecurityAttributes* attributes, std::uint32_t creation_disposition,
                                std::uint32_t flags_and_attributes) {
  Attributes security(attributes);
  return ::CreateFileA(file_name, desired_access, share_mode, security.get(), creation_disposition,
                       flags_and_attributes, nullptr);
}

bool Win32System::DeleteFileA(const char* file_name) { return ::DeleteFileA(file_name) != FALSE; }

Handle Win32System::ReOpenFile(Handle original, std::uint32_t desired_access, std::uint32_t share_mode,
                               std::uint32_t flags_and_attributes) {
  using Call = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
  const Call call = NewerKernelCall<Call>("ReOpenFile");
  return call != nullptr ? call(original, desired_access, share_mode, flags_and_attributes) : INVALID_HANDLE_VALUE;
}

bool Win32System::SetFileDispositionInfo(Handle file, bool delete_file) {
  // FILE_DISPOSITION_INFO and FileDispositionInfo (4), from Windows Vista
  // on; the headers give them only to a build for Vista.
  struct DispositionInfo {
    BOOLEAN DeleteFile;
  } info{static_cast<BOOLEAN>(delete_file ? TRUE : FALSE)};
  constexpr int kFileDispositionInfo = 4;
  using Call = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
  const Call call = NewerKernelCall<Call>("SetFileInformationByHandle");
  return call != nullptr && call(file, kFileDispositionInfo, &info, sizeof info) != FALSE;
}

bool Win32System::ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) {
  DWORD read = 0;
  const BOOL ok = ::ReadFile(file, buffer, bytes_to_read, &read, nullptr);
  *bytes_read = read;
  return ok != FALSE;
}

std::uint32_t Win32System::GetFileType(Handle file) { return ::GetFileType(file); }

bool Win32System::PeekNamedPipe(Handle pipe, std::uint32_t* total_bytes_available) {
  DWORD available = 0;
  const BOOL ok = ::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
  *total_bytes_available = available;
  return ok != FALSE;
}

std::uint32_t Win32System::GetFileAttributesA(const char* file_name) { return ::GetFileAttributesA(file_name); }

bool Win32System::GetFileInformationByHandle(Handle file, FileInformation* information) {
  BY_HANDLE_FILE_INFORMATION read = {};
  const BOOL ok = ::GetFileInformationByHandle(file, &read);
  *information = FileInformation{read.dwFileAttributes, read.nNumberOfLinks};
  return ok != FALSE;
}

std::uint32_t Win32System::GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                                     std::uint32_t flags) {
  using Call = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
  const Call call = NewerKernelCall<Call>("GetFinalPathNameByHandleA");
  return call != nullptr ? call(file, path, size, flags) : 0;
}

std::uint32_t Win32System::GetACP() { return ::GetACP(); }

std::uint32_t Win32System::GetOEMCP() { return ::GetOEMCP(); }

std::int32_t Win32System::MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                              std::int32_t multi_byte_length, char16_t* wide,
                                              std::int32_t wide_length) {
  return ::MultiByteToWideChar(code_page, flags, multi_byte, multi_byte_length, Wide(wide), wide_length);
}

std::int32_t Win32System::WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags,
                                              const char16_t* wide, std::int32_t wide_length,
                                              char* multi_byte, std::int32_t multi_byte_length,
                                              const char* default_char, bool* used_default_char) {
  BOOL used = FALSE;
  const int written = ::WideCharToMultiByte(code_page, flags, Wide(wide), wide_length, multi_byte,
                                      multi_byte_length, default_char, used_default_char ? &used : nullptr);
  if (used_default_char) *used_default_char = used != FALSE;
  return written;
}

std::int32_t Win32System::CompareStringOrdinal(const char16_t* string1, std::int32_t count1, const char16_t* string2,
                                               std::int32_t count2, bool ignore_case) {
  using Call = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);
  const Call call = NewerKernelCall<Call>("CompareStringOrdinal");
  return call != nullptr ? call(Wide(string1), count1, Wide(string2), count2, ignore_case ? TRUE : FALSE) : 0;
}

namespace {

// user32, for Windows XP's upper-casing alone: loaded on first use from the
// system folder by its full path, never by the DLL search order, and never
// where CompareStringOrdinal is there (loading it costs a start dearly).
HMODULE user32 = nullptr;

}  // namespace

std::uint32_t Win32System::CharUpperBuffW(char16_t* text, std::uint32_t length) {
  if (user32 == nullptr) {
    char path[MAX_PATH + 16];
    const UINT folder = ::GetSystemDirectoryA(path, MAX_PATH);
    if (folder == 0 || folder >= MAX_PATH) return 0;
    std::memcpy(path + folder, "\\user32.dll", sizeof "\\user32.dll");
    user32 = ::LoadLibraryExA(path, nullptr, 0);
    if (user32 == nullptr) return 0;
  }
  using Call = DWORD(WINAPI*)(LPWSTR, DWORD);
  const auto call = reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(user32, "CharUpperBuffW")));
  return call != nullptr ? call(Wide(text), length) : 0;
}

bool Win32System::WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                            std::uint32_t* bytes_written) {
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, buffer, bytes_to_write, &written, nullptr);
  *bytes_written = written;
  return ok != FALSE;
}

bool Win32System::CloseHandle(Handle object) { return ::CloseHandle(object) != FALSE; }

bool Win32System::GetComputerNameA(char* buffer, std::uint32_t* size) {
  DWORD n = *size;
  const BOOL ok = ::GetComputerNameA(buffer, &n);
  *size = n;
  return ok != FALSE;
}

void Win32System::GetLocalTime(SystemTime* time) {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  *time = SystemTime{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                     now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

std::uint32_t Win32System::SleepEx(std::uint32_t milliseconds, bool alertable) {
  return ::SleepEx(milliseconds, alertable ? TRUE : FALSE);
}

Handle Win32System::GetStdHandle(std::uint32_t std_handle) { return ::GetStdHandle(std_handle); }

bool Win32System::SetStdHandle(std::uint32_t std_handle, Handle handle) {
  return ::SetStdHandle(std_handle, handle) != FALSE;
}

bool Win32System::GetConsoleMode(Handle console, std::uint32_t* mode) {
  DWORD read = 0;
  BOOL ok = ::GetConsoleMode(console, &read);
  *mode = read;
  return ok != FALSE;
}

bool Win32System::SetConsoleMode(Handle console, std::uint32_t mode) {
  return ::SetConsoleMode(console, mode) != FALSE;
}

bool Win32System::ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                                    std::uint32_t* events_read) {
  // The tool reads one record at a time.
  if (length != 1) return false;
  INPUT_RECORD record = {};
  DWORD read = 0;
  BOOL ok = ::ReadConsoleInputA(console, &record, 1, &read);
  *events_read = read;
  *buffer = InputRecord{};
  if (ok && read == 1) {
    buffer->EventType = record.EventType;
    if (record.EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      buffer->bKeyDown = key.bKeyDown != FALSE;
      buffer->wVirtualKeyCode = key.wVirtualKeyCode;
      buffer->wVirtualScanCode = key.wVirtualScanCode;
      buffer->AsciiChar = key.uChar.AsciiChar;
      buffer->dwControlKeyState = key.dwControlKeyState;
    }
  }
  return ok != FALSE;
}

bool Win32System::SetConsoleCtrlHandler(ControlHandler handler, bool add) {
  control_handler = handler;
  return ::SetConsoleCtrlHandler(&OnControl, add ? TRUE : FALSE) != FALSE;
}

void Win32System::ExitProcess(std::uint32_t exit_code) { ::ExitProcess(exit_code); }

}  // namespace zq
