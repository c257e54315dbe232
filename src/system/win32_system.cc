#include "system/win32_system.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The seam's own copies of the Win32 constants, listed once and compared
// with <windows.h> below. They are read before the header turns these
// names into macros.
#define ZQ_SEAM_CONSTANTS(X)                                                                       \
  X(KEY_ALL_ACCESS) X(GENERIC_READ) X(GENERIC_WRITE) X(FILE_SHARE_READ) X(FILE_SHARE_WRITE)       \
  X(OPEN_EXISTING) X(OPEN_ALWAYS) X(FILE_ATTRIBUTE_NORMAL) X(FORMAT_MESSAGE_IGNORE_INSERTS)       \
  X(FORMAT_MESSAGE_FROM_SYSTEM) X(STD_OUTPUT_HANDLE) X(STD_ERROR_HANDLE) X(KEY_EVENT)             \
  X(RIGHT_ALT_PRESSED) X(LEFT_ALT_PRESSED) X(RIGHT_CTRL_PRESSED) X(LEFT_CTRL_PRESSED)             \
  X(SHIFT_PRESSED) X(ENHANCED_KEY) X(VK_PRIOR) X(VK_DOWN) X(VK_INSERT) X(VK_DELETE) X(VK_F1)       \
  X(VK_F12) X(SW_SHOWMINNOACTIVE) X(CTRL_C_EVENT) X(CTRL_BREAK_EVENT) X(CTRL_CLOSE_EVENT)          \
  X(ERROR_FILE_NOT_FOUND) X(ERROR_PATH_NOT_FOUND) X(ERROR_TOO_MANY_OPEN_FILES)                    \
  X(ERROR_ACCESS_DENIED) X(ERROR_INVALID_DRIVE) X(ERROR_WRITE_PROTECT) X(ERROR_BAD_UNIT)           \
  X(ERROR_INVALID_NAME) X(ERROR_BAD_PATHNAME) X(ERROR_FILENAME_EXCED_RANGE) X(ERROR_MORE_DATA)

namespace {
#define ZQ_SEAM_VALUE(name) static_cast<std::int64_t>(zq::win::name),
constexpr std::int64_t kSeamValues[] = {ZQ_SEAM_CONSTANTS(ZQ_SEAM_VALUE)};
#undef ZQ_SEAM_VALUE
}  // namespace

#include <windows.h>
#include <shellapi.h>

namespace {
#define ZQ_WIN32_VALUE(name) static_cast<std::int64_t>(name),
constexpr std::int64_t kWin32Values[] = {ZQ_SEAM_CONSTANTS(ZQ_WIN32_VALUE)};
#undef ZQ_WIN32_VALUE

constexpr bool SeamMatchesWindows() {
  for (std::size_t i = 0; i < sizeof kSeamValues / sizeof kSeamValues[0]; ++i) {
    if (kSeamValues[i] != kWin32Values[i]) return false;
  }
  return true;
}
static_assert(SeamMatchesWindows(), "a constant in system/system.h differs from <windows.h>");
}  // namespace

namespace zq {

namespace {

HKEY Key(Handle h) { return static_cast<HKEY>(h); }

// ShellExecuteA's own code for a DLL it could not load.
constexpr std::int32_t kShellDllNotFound = SE_ERR_DLLNOTFOUND;

ControlHandler control_handler = nullptr;

BOOL WINAPI OnControl(DWORD event) { return control_handler(event) != 0 ? TRUE : FALSE; }

}  // namespace

SystemLibrary::~SystemLibrary() {
  if (module_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(module_));
}

void* SystemLibrary::Find(const char* proc_name) {
  if (!tried_) {
    tried_ = true;
    // The full path, so that no DLL of the same name elsewhere is taken.
    char path[MAX_PATH];
    UINT length = ::GetSystemDirectoryA(path, MAX_PATH);
    std::size_t name_length = std::strlen(name_);
    if (length > 0 && length + 1 + name_length < MAX_PATH) {
      path[length] = '\\';
      std::memcpy(path + length + 1, name_, name_length + 1);
      module_ = ::LoadLibraryA(path);
    }
  }
  if (module_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module_), proc_name));
}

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

Handle Win32System::LoadLibraryA(const char* file_name) { return ::LoadLibraryA(file_name); }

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

std::uint32_t Win32System::GetEnvironmentVariableA(const char* name, char* buffer, std::uint32_t size) {
  return ::GetEnvironmentVariableA(name, buffer, size);
}

std::uint32_t Win32System::GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                            char** file_part) {
  return ::GetFullPathNameA(file_name, buffer_length, buffer, file_part);
}

Handle Win32System::CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                                std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) {
  return ::CreateFileA(file_name, desired_access, share_mode, nullptr, creation_disposition, flags_and_attributes,
                       nullptr);
}

bool Win32System::SetEndOfFile(Handle file) { return ::SetEndOfFile(file) != FALSE; }

bool Win32System::WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                            std::uint32_t* bytes_written) {
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, buffer, bytes_to_write, &written, nullptr);
  *bytes_written = written;
  return ok != FALSE;
}

bool Win32System::CloseHandle(Handle object) { return ::CloseHandle(object) != FALSE; }

Handle Win32System::GetForegroundWindow() {
  // Without user32 there is no foreground window to own the launch.
  auto get = reinterpret_cast<decltype(&::GetForegroundWindow)>(user32_.Find("GetForegroundWindow"));
  return get != nullptr ? get() : nullptr;
}

std::int32_t Win32System::ShellExecuteA(Handle owner, const char* verb, const char* file, const char* parameters,
                                        const char* directory, std::int32_t show_command) {
  auto execute = reinterpret_cast<decltype(&::ShellExecuteA)>(shell32_.Find("ShellExecuteA"));
  if (execute == nullptr) return kShellDllNotFound;
  HINSTANCE result = execute(static_cast<HWND>(owner), verb, file, parameters, directory, show_command);
  return static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(result));
}

std::uint32_t Win32System::SleepEx(std::uint32_t milliseconds, bool alertable) {
  return ::SleepEx(milliseconds, alertable ? TRUE : FALSE);
}

Handle Win32System::GetStdHandle(std::uint32_t std_handle) { return ::GetStdHandle(std_handle); }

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
