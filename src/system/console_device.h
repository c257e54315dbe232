// The console part of the seam: the process's standard handles, the
// console input's mode and its events, and the interrupt handler. The
// console devices themselves ("CONIN$", "CONOUT$") are opened and written
// as files (files.h).
#ifndef ZQRENEW_SYSTEM_CONSOLE_DEVICE_H_
#define ZQRENEW_SYSTEM_CONSOLE_DEVICE_H_

#include <cstdint>

#include "system/kernel.h"

namespace zq {

// The console's interrupt callback: the event number in, nonzero when handled.
using ControlHandler = int (*)(std::uint32_t event);

// The part of INPUT_RECORD the key wait reads: a key event's fields.
struct InputRecord {
  std::uint16_t EventType = 0;
  bool bKeyDown = false;
  std::uint16_t wVirtualKeyCode = 0;
  std::uint16_t wVirtualScanCode = 0;
  char AsciiChar = 0;
  std::uint32_t dwControlKeyState = 0;
};

class ConsoleDevice : public virtual Kernel {
 public:
  virtual Handle GetStdHandle(std::uint32_t std_handle) = 0;
  virtual bool SetStdHandle(std::uint32_t std_handle, Handle handle) = 0;
  virtual bool GetConsoleMode(Handle console, std::uint32_t* mode) = 0;
  virtual bool SetConsoleMode(Handle console, std::uint32_t mode) = 0;
  virtual bool ReadConsoleInputA(Handle console, InputRecord* buffer, std::uint32_t length,
                                 std::uint32_t* events_read) = 0;
  virtual bool SetConsoleCtrlHandler(ControlHandler handler, bool add) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_CONSOLE_DEVICE_H_
