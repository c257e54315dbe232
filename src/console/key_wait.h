// The wait for one key press on the console, without echo and without Enter.
// It reads the console input device itself, never standard input, so a
// redirected standard input neither feeds nor ends it.
#ifndef ZQRENEW_CONSOLE_KEY_WAIT_H_
#define ZQRENEW_CONSOLE_KEY_WAIT_H_

#include <cstdint>
#include <optional>

#include "system/console_device.h"
#include "system/files.h"
#include "system/owners.h"
#include "system/system_parts.h"

namespace zq {

// The two-byte code of a key press that yields no character (function,
// cursor and editing keys), as the C runtime's getch gives it; none for keys
// that have no code, such as Shift alone or the lock keys.
struct ExtendedKey {
  std::uint8_t first;
  std::uint8_t second;
};
std::optional<ExtendedKey> ExtendedKeyCode(std::uint16_t virtual_key, std::uint32_t control_state);

// Puts back the console input mode that a key wait under way has changed,
// if any; once only. Every end of the process calls it, an interrupt during
// the wait included (from the console's own thread).
void RestoreConsoleInputMode(ConsoleDevice& console);

class KeyWait {
 public:
  static constexpr std::uint8_t kNoKey = 255;

  // The console input device is opened as a file ("CONIN$").
  explicit KeyWait(SystemParts<Files, ConsoleDevice> system)
      : files_(system.get<Files>()), console_(system.get<ConsoleDevice>()), input_(files_) {}

  // Returns the byte of the key pressed: its character, or the first byte of
  // an extended code (the second is kept for the next call); 255 when there
  // is no console to read.
  std::uint8_t WaitForKey();

 private:
  std::uint8_t ReadKey();

  Files& files_;
  ConsoleDevice& console_;
  bool opened_ = false;
  FileHandle input_;
  std::optional<std::uint8_t> saved_;
};

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_KEY_WAIT_H_
