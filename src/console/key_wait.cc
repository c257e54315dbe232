#include "console/key_wait.h"

#include <atomic>

namespace zq {
namespace {

// The mode a wait under way is to put back. Written before the mode is
// changed, taken by whichever end comes first.
struct ChangedMode {
  Handle console = nullptr;
  std::uint32_t mode = 0;
};
ChangedMode changed_mode;
std::atomic<bool> mode_changed{false};

struct KeyCodes {
  std::uint16_t virtual_key;
  std::uint8_t plain, shift, ctrl, alt;
};

// Second bytes of the cursor and editing keys.
constexpr KeyCodes kCursorKeys[] = {
    {0x21, 73, 73, 134, 153},  // Page Up
    {0x22, 81, 81, 118, 161},  // Page Down
    {0x23, 79, 79, 117, 159},  // End
    {0x24, 71, 71, 119, 151},  // Home
    {0x25, 75, 75, 115, 155},  // Left
    {0x26, 72, 72, 141, 152},  // Up
    {0x27, 77, 77, 116, 157},  // Right
    {0x28, 80, 80, 145, 154},  // Down
    {0x2D, 82, 82, 146, 162},  // Insert
    {0x2E, 83, 83, 147, 163},  // Delete
};

std::uint8_t ByModifier(std::uint32_t state, std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                        std::uint8_t alt) {
  if (state & (win::LEFT_ALT_PRESSED | win::RIGHT_ALT_PRESSED)) return alt;
  if (state & (win::LEFT_CTRL_PRESSED | win::RIGHT_CTRL_PRESSED)) return ctrl;
  if (state & win::SHIFT_PRESSED) return shift;
  return plain;
}

}  // namespace

void RestoreConsoleInputMode(ConsoleDevice& console) {
  if (mode_changed.exchange(false)) console.SetConsoleMode(changed_mode.console, changed_mode.mode);
}

std::optional<ExtendedKey> ExtendedKeyCode(std::uint16_t virtual_key, std::uint32_t state) {
  if (virtual_key >= win::VK_F1 && virtual_key < win::VK_F1 + 10) {
    const auto offset = static_cast<std::uint8_t>(virtual_key - win::VK_F1);
    return ExtendedKey{0, ByModifier(state, 59 + offset, 84 + offset, 94 + offset, 104 + offset)};
  }
  if (virtual_key > win::VK_F1 + 9 && virtual_key <= win::VK_F12) {  // F11, F12
    const auto offset = static_cast<std::uint8_t>(virtual_key - (win::VK_F1 + 10));
    return ExtendedKey{224, ByModifier(state, 133 + offset, 135 + offset, 137 + offset, 139 + offset)};
  }
  for (const KeyCodes& key : kCursorKeys) {
    if (key.virtual_key != virtual_key) continue;
    // The gray keys are "enhanced"; the keypad's own give 0 as first byte.
    const bool alt = state & (win::LEFT_ALT_PRESSED | win::RIGHT_ALT_PRESSED);
    const std::uint8_t first = (state & win::ENHANCED_KEY) && !alt ? 224 : 0;
    return ExtendedKey{first, ByModifier(state, key.plain, key.shift, key.ctrl, key.alt)};
  }
  return std::nullopt;
}

std::uint8_t KeyWait::WaitForKey() {
  if (saved_) {
    std::uint8_t byte = *saved_;
    saved_.reset();
    return byte;
  }
  if (!opened_) {
    opened_ = true;
    input_.reset(files_.CreateFileA("CONIN$", win::GENERIC_READ | win::GENERIC_WRITE,
                                    win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING, 0));
  }
  if (!input_.is_valid()) return kNoKey;

  std::uint32_t saved_mode = 0;
  if (console_.GetConsoleMode(input_.get(), &saved_mode)) {
    changed_mode = ChangedMode{input_.get(), saved_mode};
    mode_changed.store(true);
  }
  // Mode 0: no line input, no echo, and Ctrl-C arrives as the character 3.
  console_.SetConsoleMode(input_.get(), 0);
  const std::uint8_t key = ReadKey();
  RestoreConsoleInputMode(console_);
  return key;
}

std::uint8_t KeyWait::ReadKey() {
  for (;;) {
    InputRecord record;
    std::uint32_t read = 0;
    if (!console_.ReadConsoleInputA(input_.get(), &record, 1, &read) || read == 0) return kNoKey;
    if (record.EventType != win::KEY_EVENT || !record.bKeyDown) continue;
    if (record.AsciiChar != 0) return static_cast<std::uint8_t>(record.AsciiChar);
    if (auto code = ExtendedKeyCode(record.wVirtualKeyCode, record.dwControlKeyState)) {
      saved_ = code->second;
      return code->first;
    }
  }
}

}  // namespace zq
