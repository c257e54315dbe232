// The fake's console: the standard handles, the console devices and their
// input, and the interrupt handler.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_CONSOLE_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_CONSOLE_H_

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_files.h"
#include "system/console_device.h"

namespace zq {

class FakeSystem;

class FakeConsole : public virtual FakeFiles, public virtual ConsoleDevice {
 public:
  static inline const Handle kStdout = reinterpret_cast<Handle>(0x100);
  static inline const Handle kStderr = reinterpret_cast<Handle>(0x101);
  static inline const Handle kConin = reinterpret_cast<Handle>(0x102);
  static inline const Handle kConout = reinterpret_cast<Handle>(0x103);

  FakeConsole();

  // What GetStdHandle returns for output; whether CONOUT$ opens.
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

  // What was written: each write to the console output, and standard error;
  // and what the console shows of both, in the order they were written.
  std::vector<std::string> stdout_lines;
  std::string stderr_text;
  std::string console_text;
  ControlHandler control_handler = nullptr;

  std::string Stdout() const;

  Handle GetStdHandle(std::uint32_t std_handle) override;
  bool SetStdHandle(std::uint32_t std_handle, Handle handle) override;
  bool GetConsoleMode(Handle console, std::uint32_t* mode) override;
  bool SetConsoleMode(Handle console, std::uint32_t mode) override;
  bool ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                         std::uint32_t* events_read) override;
  bool SetConsoleCtrlHandler(ControlHandler handler, bool add) override;

 protected:
  std::optional<Handle> OpenDevice(const std::string& name) override;

 private:
  bool WriteOutput(Handle device, const std::string& bytes);
};

// A key press (and its release) as the console reports it.
InputRecord KeyPress(char ascii, std::uint16_t virtual_key = 0, std::uint32_t control_state = 0);
InputRecord KeyRelease(char ascii, std::uint16_t virtual_key = 0);

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_CONSOLE_H_
