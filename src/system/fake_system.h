// An in-memory System for the unit tests: a registry, package modules,
// files, an environment, a console and a shell, each scripted by the test,
// and a log of the calls made, in order.
#ifndef ZQRENEW_SYSTEM_FAKE_SYSTEM_H_
#define ZQRENEW_SYSTEM_FAKE_SYSTEM_H_

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/system.h"

namespace zq {

// What ExitProcess throws in the fake, so that a test can watch a run end.
struct ProcessExit {
  std::uint32_t code;
};

class FakeSystem : public System {
 public:
  // Handles the fake hands out.
  static inline const Handle kStdout = reinterpret_cast<Handle>(0x100);
  static inline const Handle kStderr = reinterpret_cast<Handle>(0x101);
  static inline const Handle kConin = reinterpret_cast<Handle>(0x102);
  static inline const Handle kConout = reinterpret_cast<Handle>(0x103);
  static inline const Handle kVsKey = reinterpret_cast<Handle>(0x200);
  static inline const Handle kWindow = reinterpret_cast<Handle>(0x300);

  FakeSystem();

  // --- Scripted state -------------------------------------------------------
  // Registry: the VS2005 key and its InstallDir value (exact bytes).
  std::int32_t open_status = 0;
  std::optional<std::string> install_dir;

  // System texts by code; a code without one gives FormatMessageA 0 and last
  // error 317.
  std::map<std::uint32_t, std::string> system_texts;
  std::uint32_t last_error = 0;

  // Package modules by path: export name to the value the entry point returns.
  struct Module {
    std::map<std::string, std::int32_t> exports;
  };
  std::map<std::string, Module> modules;
  std::uint32_t load_error = 126;  // ERROR_MOD_NOT_FOUND
  std::uint32_t proc_error = 127;  // ERROR_PROC_NOT_FOUND

  // Environment.
  std::map<std::string, std::string> environment;

  // Files by full path. create_errors makes CreateFileA fail for a path.
  struct File {
    std::string content;
    bool read_only = false;
  };
  std::map<std::string, File> files;
  std::map<std::string, std::uint32_t> create_errors;
  std::string current_directory = "C:\\Work\\";
  std::optional<std::uint32_t> set_end_error, write_error, close_error;

  // Shell and foreground window.
  std::int32_t shell_result = 42;
  Handle foreground = kWindow;

  // Standard handles: what GetStdHandle returns for output; CONOUT$ access.
  Handle std_output = kStdout;
  bool conout_available = true;
  // Fails the write of standard output after this many successful ones.
  std::optional<int> stdout_writes_before_failure;
  std::uint32_t stdout_write_error = 112;

  // Console input: events read in order; once empty, reads fail.
  bool conin_available = true;
  std::uint32_t console_mode = 0x1F7;
  std::deque<InputRecord> input;

  // --- Observations ---------------------------------------------------------
  std::vector<std::string> calls;         // one entry per call, in order
  std::vector<std::string> stdout_lines;  // each write to the console output
  std::string stderr_text;
  ControlHandler control_handler = nullptr;

  std::string Stdout() const;

  // --- System ---------------------------------------------------------------
  std::int32_t RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options, std::uint32_t sam_desired,
                             Handle* result) override;
  std::int32_t RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved, std::uint32_t* type,
                                std::uint8_t* data, std::uint32_t* data_size) override;
  std::int32_t RegCloseKey(Handle key) override;
  Handle LoadLibraryA(const char* file_name) override;
  EntryPoint GetProcAddress(Handle module, const char* proc_name) override;
  std::int32_t CallEntryPoint(EntryPoint entry) override;
  bool FreeLibrary(Handle module) override;
  std::uint32_t GetLastError() override;
  std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                               std::uint32_t language_id, char* buffer, std::uint32_t size) override;
  std::uint32_t GetEnvironmentVariableA(const char* name, char* buffer, std::uint32_t size) override;
  std::uint32_t GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                 char** file_part) override;
  Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                     std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) override;
  bool SetEndOfFile(Handle file) override;
  bool WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                 std::uint32_t* bytes_written) override;
  bool CloseHandle(Handle object) override;
  Handle GetForegroundWindow() override;
  std::int32_t ShellExecuteA(Handle owner, const char* verb, const char* file, const char* parameters,
                             const char* directory, std::int32_t show_command) override;
  std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) override;
  Handle GetStdHandle(std::uint32_t std_handle) override;
  bool GetConsoleMode(Handle console, std::uint32_t* mode) override;
  bool SetConsoleMode(Handle console, std::uint32_t mode) override;
  bool ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                         std::uint32_t* events_read) override;
  bool SetConsoleCtrlHandler(ControlHandler handler, bool add) override;
  [[noreturn]] void ExitProcess(std::uint32_t exit_code) override;

 private:
  struct OpenFile {
    std::string path;
    bool writable;
  };
  Handle NewHandle() { return reinterpret_cast<Handle>(next_handle_++); }

  std::uintptr_t next_handle_ = 0x1000;
  std::map<Handle, std::string> loaded_;                            // module handle to path
  std::vector<std::pair<std::string, std::string>> entry_points_;  // (path, export) by EntryPoint - 1
  std::map<Handle, OpenFile> open_files_;
};

// A key press as the console reports it.
InputRecord KeyPress(char ascii, std::uint16_t virtual_key = 0, std::uint32_t control_state = 0);
InputRecord KeyRelease(char ascii, std::uint16_t virtual_key = 0);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_FAKE_SYSTEM_H_
