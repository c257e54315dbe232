// An in-memory System for the unit tests: a registry, package modules,
// files, an environment, a console, processes and a clock, each scripted by
// the test, and a log of the calls made, in order.
#ifndef ZQRENEW_SYSTEM_FAKE_SYSTEM_H_
#define ZQRENEW_SYSTEM_FAKE_SYSTEM_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/system.h"

namespace zq {

// What ExitProcess throws in the fake, so that a test can watch a run end.
struct ProcessExit {
  std::uint32_t code;
};

// What SleepEx(INFINITE) throws in the fake: a thread that stops for good
// while the process is being ended.
struct ThreadStopped {};

class FakeSystem : public System {
 public:
  // Handles the fake hands out.
  static inline const Handle kStdout = reinterpret_cast<Handle>(0x100);
  static inline const Handle kStderr = reinterpret_cast<Handle>(0x101);
  static inline const Handle kConin = reinterpret_cast<Handle>(0x102);
  static inline const Handle kConout = reinterpret_cast<Handle>(0x103);
  static inline const Handle kVsKey = reinterpret_cast<Handle>(0x200);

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
  // Called at each load of a module and each call of an entry point, with
  // the call as the call log shows it (and the module's path for a call).
  std::function<void(FakeSystem&, const std::string&)> on_module_call;
  std::uint32_t load_error = 126;  // ERROR_MOD_NOT_FOUND
  // An older loader (Windows XP; Vista and 7 without the 2011 update):
  // LoadLibraryExA refuses the LOAD_LIBRARY_SEARCH_ flags with 87, and
  // kernel32 has no SetDefaultDllDirectories.
  bool old_loader = false;
  std::uint32_t proc_error = 127;  // ERROR_PROC_NOT_FOUND

  // Environment, in UTF-8 here and UTF-16 to the tool:
  // GetEnvironmentStringsW gives its entries in this order.
  std::map<std::string, std::string> environment;

  // Files by full path. create_errors makes CreateFileA fail for a path.
  struct File {
    std::string content;
    bool read_only = false;
    // Another process holds it open for writing: a CreateFileA that does
    // not share writing fails with 32.
    bool held_for_writing = false;
    // What GetFileInformationByHandle shows: a link to another file has
    // more than one name, or is a reparse point.
    std::uint32_t links = 1;
    bool reparse_point = false;
    // Writes fail with 112 (a full disk) after this many.
    std::optional<int> writes_before_failure;
  };
  std::map<std::string, File> files;
  std::map<std::string, std::uint32_t> create_errors;
  std::string current_directory = "C:\\Work\\";
  std::optional<std::uint32_t> set_end_error, write_error, close_error;

  // Folders that exist (GetFileAttributesA gives a directory for them).
  std::set<std::string> folders;
  // GetFinalPathNameByHandleA: "\\?\" and the path opened (a folder's
  // without its final backslash), unless listed here by the path opened;
  // without the call (Windows XP), 0 with 127.
  std::map<std::string, std::string> final_paths;
  bool has_final_path_call = true;

  // Code pages: ANSI 1252 and OEM 437 as far as the tests need them. Bytes
  // below 0x80 are the same in both; an ANSI byte listed here stands for that
  // UTF-16 unit, and OEM has the units of oem_bytes.
  std::map<unsigned char, char16_t> ansi_units{{0xE9, 0x00E9}, {0x80, 0x20AC}, {0x8A, 0x0160}};
  std::map<char16_t, unsigned char> oem_bytes{{0x00E9, 0x82}};
  // What WideCharToMultiByte to ANSI maps to a look-alike unless told not
  // to (WC_NO_BEST_FIT_CHARS): fullwidth letters and digits, as Windows does.
  std::map<char16_t, char> best_fit{{u'\uFF54', 't'}, {u'\uFF11', '1'}, {u'\uFF0F', '/'}};

  // The launch: CreateProcessW fails with create_process_error, or starts a
  // process that ends with process_exit_code after process_runs_ms (never,
  // when unset).
  std::string system_directory = "C:\\WINDOWS\\system32";
  std::optional<std::uint32_t> create_process_error;
  std::optional<std::uint32_t> process_exit_code = 0;
  std::uint32_t process_runs_ms = 0;
  static inline const Handle kProcess = reinterpret_cast<Handle>(0x400);
  static inline const Handle kThread = reinterpret_cast<Handle>(0x401);
  std::optional<std::uint32_t> wait_error;
  // The unattended setup's job: how long the whole process tree runs (the
  // batch's own process_runs_ms when unset); assign_job_error makes the
  // process fail to join it, as where the tool itself runs in a job on
  // Windows 7 and earlier.
  std::optional<std::uint32_t> tree_runs_ms;
  std::optional<std::uint32_t> assign_job_error;
  bool job_unavailable = false;
  static inline const Handle kJob = reinterpret_cast<Handle>(0x500);
  // The setup's named job: the name asked for last; a job of that name
  // that another run's setup still runs in (until this many milliseconds
  // of the tool's clock have passed from the first look at it); one that
  // another process holds open with nothing in it; one that cannot be had
  // at all (5: access denied, 6: the name is another object's).
  std::string job_name;
  std::optional<std::uint32_t> other_setup_runs_ms;
  bool job_held_elsewhere = false;
  std::optional<std::uint32_t> job_create_error;
  // The job's completion port is another's: the association fails.
  bool job_port_taken = false;
  static inline const Handle kPort = reinterpret_cast<Handle>(0x501);

  // The clock: GetTickCount gives tick_count; nothing advances it.
  std::uint32_t tick_count = 1000000;

  // The renewal mutex: held by another run (until released_after_ms of a
  // wait, or never), left abandoned by one that ended, or not to be had.
  bool mutex_held_by_other = false;
  std::optional<std::uint32_t> mutex_released_after_ms;
  bool mutex_abandoned = false;
  bool mutex_unavailable = false;
  std::string mutex_name;
  // Called at each wait for the mutex that blocks: what happens meanwhile.
  std::function<void(FakeSystem&)> on_mutex_wait;
  std::optional<std::uint32_t> mutex_error;  // CreateMutexA fails with it
  // Private namespaces: without them (Windows XP; Wine, whose
  // CreateBoundaryDescriptorW fails with 126), each call fails with
  // namespace_error; with them, the namespace may already exist (made by
  // an earlier run), and opening it may fail.
  bool private_namespaces = false;
  std::uint32_t namespace_error = 126;
  bool namespace_exists = false;
  std::optional<std::uint32_t> namespace_open_error;
  static inline const Handle kMutex = reinterpret_cast<Handle>(0x502);
  static inline const Handle kBoundary = reinterpret_cast<Handle>(0x505);
  static inline const Handle kNamespace = reinterpret_cast<Handle>(0x506);
  static inline const Handle kEvent = reinterpret_cast<Handle>(0x503);
  static inline const Handle kWatchdogThread = reinterpret_cast<Handle>(0x504);
  static inline const Handle kCurrentProcess = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));

  // The threads the tool starts are not run by themselves: RunThread runs
  // the one started `index`-th (the first: the watchdog), as if its time
  // had come, where a test wants it to. Their started events count as set.
  bool RunThread(std::size_t index = 0);

  // A run of the batch, as the tests' "cmd" would see the file: called at
  // each launch with the batch file's content at that moment.
  std::function<void(FakeSystem&)> on_launch;
  // Another process's turn between the tool's close of a file and its next
  // call: called with the path of each file the tool closes.
  std::function<void(FakeSystem&, const std::string&)> on_file_closed;

  std::string computer_name = "WS0042";
  SystemTime local_time{2026, 12, 3, 18, 9, 5, 7, 0};

  // Standard handles: what GetStdHandle returns for output; CONOUT$ access.
  Handle std_output = kStdout;
  bool conout_available = true;
  // Fails the write of standard output after this many successful ones.
  std::optional<int> stdout_writes_before_failure;
  std::uint32_t stdout_write_error = 112;
  // Called at each write to the console output, with its bytes, before it
  // is written: what happens while the write blocks.
  std::function<void(FakeSystem&, const std::string&)> on_stdout_write;

  // Console input: events read in order; once empty, reads fail.
  bool conin_available = true;
  std::uint32_t console_mode = 0x1F7;
  std::deque<InputRecord> input;
  // Called at each ReadConsoleInputA before it reads: what happens while
  // the wait blocks.
  std::function<void(FakeSystem&)> on_read_console;

  // --- Observations ---------------------------------------------------------
  std::vector<std::string> calls;         // one entry per call, in order
  std::vector<std::string> stdout_lines;  // each write to the console output
  std::string stderr_text;
  // The environment block of the last CreateProcessW that passed one, in
  // UTF-8.
  std::vector<std::string> last_environment;
  ControlHandler control_handler = nullptr;

  std::string Stdout() const;
  // Whether a handle of the file at `path` is open now.
  bool IsOpen(const std::string& path) const;

  // --- System ---------------------------------------------------------------
  std::int32_t RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options, std::uint32_t sam_desired,
                             Handle* result) override;
  std::int32_t RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved, std::uint32_t* type,
                                std::uint8_t* data, std::uint32_t* data_size) override;
  std::int32_t RegCloseKey(Handle key) override;
  Handle LoadLibraryExA(const char* file_name, Handle file, std::uint32_t flags) override;
  bool SetDefaultDllDirectories(std::uint32_t directory_flags) override;
  bool SetDllDirectoryA(const char* path_name) override;
  EntryPoint GetProcAddress(Handle module, const char* proc_name) override;
  std::int32_t CallEntryPoint(EntryPoint entry) override;
  bool FreeLibrary(Handle module) override;
  std::uint32_t GetLastError() override;
  std::uint32_t FormatMessageA(std::uint32_t flags, const void* source, std::uint32_t message_id,
                               std::uint32_t language_id, char* buffer, std::uint32_t size) override;
  std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, std::uint32_t size) override;
  char16_t* GetEnvironmentStringsW() override;
  bool FreeEnvironmentStringsW(char16_t* block) override;
  std::uint32_t GetFullPathNameA(const char* file_name, std::uint32_t buffer_length, char* buffer,
                                 char** file_part) override;
  Handle CreateFileA(const char* file_name, std::uint32_t desired_access, std::uint32_t share_mode,
                     std::uint32_t creation_disposition, std::uint32_t flags_and_attributes) override;
  bool SetEndOfFile(Handle file) override;
  bool ReadFile(Handle file, void* buffer, std::uint32_t bytes_to_read, std::uint32_t* bytes_read) override;
  std::uint32_t GetFileAttributesA(const char* file_name) override;
  bool GetFileInformationByHandle(Handle file, FileInformation* information) override;
  std::uint32_t GetFinalPathNameByHandleA(Handle file, char* path, std::uint32_t size,
                                          std::uint32_t flags) override;
  std::int32_t MultiByteToWideChar(std::uint32_t code_page, std::uint32_t flags, const char* multi_byte,
                                   std::int32_t multi_byte_length, char16_t* wide,
                                   std::int32_t wide_length) override;
  std::int32_t WideCharToMultiByte(std::uint32_t code_page, std::uint32_t flags, const char16_t* wide,
                                   std::int32_t wide_length, char* multi_byte, std::int32_t multi_byte_length,
                                   const char* default_char, bool* used_default_char) override;
  bool WriteFile(Handle file, const void* buffer, std::uint32_t bytes_to_write,
                 std::uint32_t* bytes_written) override;
  bool CloseHandle(Handle object) override;
  std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size) override;
  bool CreateProcessW(const char16_t* application_name, char16_t* command_line, bool inherit_handles,
                      std::uint32_t creation_flags, const void* environment_block, const char16_t* working_folder,
                      const StartupInfo* startup_info, ProcessInformation* process_information) override;
  std::uint32_t SleepEx(std::uint32_t milliseconds, bool alertable) override;
  std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
  bool GetExitCodeProcess(Handle process, std::uint32_t* exit_code) override;
  std::uint32_t ResumeThread(Handle thread) override;
  bool TerminateProcess(Handle process, std::uint32_t exit_code) override;
  Handle GetCurrentProcess() override;
  std::uint32_t GetTickCount() override;
  Handle CreateJobObjectA(const char* name) override;
  bool QueryInformationJobObject(Handle job, std::uint32_t information_class,
                                 JobObjectBasicAccountingInformation* information) override;
  Handle CreateIoCompletionPort(Handle file, Handle existing_port, std::uintptr_t completion_key,
                                std::uint32_t concurrent_threads) override;
  bool SetInformationJobObject(Handle job, std::uint32_t information_class,
                               const JobObjectAssociateCompletionPort* information) override;
  bool AssignProcessToJobObject(Handle job, Handle process) override;
  bool GetQueuedCompletionStatus(Handle port, std::uint32_t* bytes_transferred, std::uintptr_t* completion_key,
                                 void** overlapped, std::uint32_t milliseconds) override;
  Handle CreateThread(ThreadStart start, void* parameter) override;
  Handle CreateEventA(bool manual_reset, bool initial_state) override;
  bool SetEvent(Handle event) override;
  Handle CreateMutexA(bool initial_owner, const char* name) override;
  Handle CreateBoundaryDescriptorW(const wchar_t* name, std::uint32_t flags) override;
  bool CreateWellKnownSid(std::uint32_t sid_type, void* sid, std::uint32_t* sid_size) override;
  bool AddSIDToBoundaryDescriptor(Handle* boundary, void* sid) override;
  void DeleteBoundaryDescriptor(Handle boundary) override;
  bool ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, std::uint32_t revision,
                                                            void** descriptor) override;
  void* LocalFree(void* memory) override;
  Handle CreatePrivateNamespaceW(void* security_descriptor, Handle boundary, const wchar_t* alias) override;
  Handle OpenPrivateNamespaceW(Handle boundary, const wchar_t* alias) override;
  bool GetComputerNameA(char* buffer, std::uint32_t* size) override;
  void GetLocalTime(SystemTime* time) override;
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
    bool appending;
    std::size_t position;
    bool folder;
  };
  Handle NewHandle() { return reinterpret_cast<Handle>(next_handle_++); }

  std::optional<unsigned char> AnsiByte(char16_t unit) const;

  std::uintptr_t next_handle_ = 0x1000;
  std::map<Handle, std::string> loaded_;                            // module handle to path
  std::vector<std::pair<std::string, std::string>> entry_points_;  // (path, export) by EntryPoint - 1
  std::map<Handle, OpenFile> open_files_;
  std::vector<std::pair<ThreadStart, void*>> threads_;
  void* job_key_ = nullptr;
  bool job_message_sent_ = false;
  std::u16string environment_block_;
  bool process_ended_ = false;
  std::optional<std::uint32_t> other_setup_seen_at_;
  bool own_job_ = false;  // the tool made the named job, rather than found it
  std::optional<std::uint32_t> assigned_at_;  // the clock when the batch joined the job
  std::string security_descriptor_;
};

// A key press as the console reports it.
// UTF-8 to UTF-16 and back, for the fake's environment and call log.
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);

InputRecord KeyPress(char ascii, std::uint16_t virtual_key = 0, std::uint32_t control_state = 0);
InputRecord KeyRelease(char ascii, std::uint16_t virtual_key = 0);

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_FAKE_SYSTEM_H_
