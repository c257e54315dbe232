#include "support/fake_console.h"

#include "support/fake_system.h"

namespace zq {

FakeConsole::FakeConsole() {
  for (const Handle device : {kStdout, kConout}) {
    AddObject(device, FakeObject{device == kStdout ? "stdout" : "CONOUT$", {}, {},
                                 [this, device](const std::string& bytes) { return WriteOutput(device, bytes); }});
  }
  AddObject(kStderr, FakeObject{"stderr", {}, {}, [this](const std::string& bytes) {
                                  calls.push_back("WriteFile stderr");
                                  stderr_text += bytes;
                                  console_text += bytes;
                                  return true;
                                }});
  AddObject(kConin, FakeObject{"CONIN$", {}, {}, {}});
}

std::string FakeConsole::Stdout() const {
  std::string all;
  for (const std::string& line : stdout_lines) all += line;
  return all;
}

bool FakeConsole::WriteOutput(Handle device, const std::string& bytes) {
  calls.push_back(device == kStdout ? "WriteFile stdout" : "WriteFile CONOUT$");
  if (on_stdout_write) on_stdout_write(whole(), bytes);
  if (stdout_writes_before_failure && (*stdout_writes_before_failure)-- <= 0) {
    return Fail(stdout_write_error, false);
  }
  stdout_lines.push_back(bytes);
  console_text += bytes;
  return true;
}

std::optional<Handle> FakeConsole::OpenDevice(const std::string& name) {
  if (name == "CONIN$") return conin_available ? HandOut(kConin) : win::INVALID_HANDLE_VALUE;
  if (name == "CONOUT$") return conout_available ? HandOut(kConout) : win::INVALID_HANDLE_VALUE;
  return std::nullopt;
}

Handle FakeConsole::GetStdHandle(std::uint32_t std_handle) {
  calls.push_back("GetStdHandle " + std::to_string(static_cast<std::int32_t>(std_handle)));
  if (std_handle == win::STD_OUTPUT_HANDLE) return std_output;
  if (std_handle == win::STD_ERROR_HANDLE) return kStderr;
  return win::INVALID_HANDLE_VALUE;
}

bool FakeConsole::SetStdHandle(std::uint32_t std_handle, Handle handle) {
  calls.push_back("SetStdHandle " + std::to_string(static_cast<std::int32_t>(std_handle)) +
                  (handle == nullptr ? " none" : " handle"));
  return true;
}

bool FakeConsole::GetConsoleMode(Handle console, std::uint32_t* mode) {
  calls.push_back("GetConsoleMode");
  // A handle that is no console input is refused, as Windows refuses it.
  if (console != kConin) return Fail(win::ERROR_INVALID_HANDLE, false);
  *mode = console_mode;
  return true;
}

bool FakeConsole::SetConsoleMode(Handle console, std::uint32_t mode) {
  calls.push_back("SetConsoleMode " + Hex(mode));
  if (console != kConin) return Fail(win::ERROR_INVALID_HANDLE, false);
  console_mode = mode;
  return true;
}

bool FakeConsole::ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                                    std::uint32_t* events_read) {
  calls.push_back("ReadConsoleInputA " + std::string(console == kConin ? "CONIN$ " : "other ") +
                  std::to_string(length) + " mode " + Hex(console_mode));
  *events_read = 0;
  if (on_read_console) on_read_console(whole());
  if (console != kConin || input.empty()) return Fail(win::ERROR_INVALID_HANDLE, false);
  *buffer = input.front();
  input.pop_front();
  *events_read = 1;
  return true;
}

bool FakeConsole::SetConsoleCtrlHandler(ControlHandler handler, bool add) {
  calls.push_back(add ? "SetConsoleCtrlHandler add" : "SetConsoleCtrlHandler remove");
  control_handler = add ? handler : nullptr;
  return true;
}

InputRecord KeyPress(char ascii, std::uint16_t virtual_key, std::uint32_t control_state) {
  InputRecord r;
  r.EventType = win::KEY_EVENT;
  r.bKeyDown = true;
  r.AsciiChar = ascii;
  r.wVirtualKeyCode = virtual_key;
  r.dwControlKeyState = control_state;
  return r;
}

InputRecord KeyRelease(char ascii, std::uint16_t virtual_key) {
  InputRecord r = KeyPress(ascii, virtual_key);
  r.bKeyDown = false;
  return r;
}

}  // namespace zq
