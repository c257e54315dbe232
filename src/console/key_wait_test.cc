#include "console/key_wait.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/fake_system.h"

namespace zq {
namespace {

InputRecord MouseEvent() {
  InputRecord r;
  r.EventType = 0x2;  // MOUSE_EVENT
  return r;
}

struct KeyCase {
  const char* name;
  std::vector<InputRecord> events;
  std::uint8_t key;
};

class KeyWaitTest : public testing::TestWithParam<KeyCase> {};
ZQ_PRINT_CASE_NAME(KeyCase)

TEST_P(KeyWaitTest, EndsWithTheRightByte) {
  FakeSystem system;
  system.input.assign(GetParam().events.begin(), GetParam().events.end());
  // A key that a wait which went on too far would return.
  if (!system.input.empty()) system.input.push_back(KeyPress('!'));
  KeyWait wait(system);
  EXPECT_EQ(wait.WaitForKey(), GetParam().key);
  // Mode 0 while waiting, the saved mode back afterwards.
  EXPECT_EQ(system.console_mode, 0x1F7u);
  for (const std::string& call : system.calls) {
    if (call.rfind("ReadConsoleInputA", 0) == 0) {
      EXPECT_EQ(call, "ReadConsoleInputA CONIN$ 1 mode 0x0");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyWaitTest,
    testing::Values(KeyCase{"Letter", {KeyPress('a', 0x41)}, 'a'},
                    KeyCase{"Enter", {KeyPress('\r', 0x0D)}, 13},
                    KeyCase{"Escape", {KeyPress(27, 0x1B)}, 27},
                    KeyCase{"CtrlCIsAKey", {KeyPress(3, 0x43, win::LEFT_CTRL_PRESSED)}, 3},
                    KeyCase{"ShiftAloneThenLetter",
                            {KeyPress(0, 0x10, win::SHIFT_PRESSED), KeyRelease(0, 0x10), KeyPress('B', 0x42)},
                            'B'},
                    KeyCase{"LockAndModifierKeysAreSkipped",
                            {KeyPress(0, 0x11), KeyPress(0, 0x12), KeyPress(0, 0x14), KeyPress(0, 0x90),
                             KeyPress(0, 0x91), KeyPress('q')},
                            'q'},
                    KeyCase{"ReleasesAndOtherEventsAreSkipped", {KeyRelease('z'), MouseEvent(), KeyPress('y')}, 'y'},
                    KeyCase{"GrayArrow", {KeyPress(0, 0x26, win::ENHANCED_KEY)}, 224},
                    KeyCase{"KeypadArrow", {KeyPress(0, 0x26)}, 0},
                    KeyCase{"FunctionKey", {KeyPress(0, 0x70)}, 0},
                    KeyCase{"ShiftedF12", {KeyPress(0, 0x7B, win::SHIFT_PRESSED)}, 224},
                    KeyCase{"CtrlDelete", {KeyPress(0, 0x2E, win::ENHANCED_KEY | win::LEFT_CTRL_PRESSED)}, 224},
                    KeyCase{"ReadFailureEndsTheWait", {}, 255}),
    CaseName());

TEST(KeyWaitTest, WithoutAConsoleReturnsAtOnce) {
  FakeSystem system;
  system.conin_available = false;
  system.input.push_back(KeyPress('a'));
  KeyWait wait(system);
  EXPECT_EQ(wait.WaitForKey(), 255);
  EXPECT_EQ(system.input.size(), 1u);  // nothing read
  EXPECT_EQ(system.calls, std::vector<std::string>{"CreateFileA CONIN$ 0xC0000000 0x3 3 0x0"});
}

TEST(KeyWaitTest, ExtendedKeyKeepsItsSecondByteForTheNextCall) {
  FakeSystem system;
  system.input = {KeyPress(0, 0x28, win::ENHANCED_KEY), KeyPress('n')};
  KeyWait wait(system);
  EXPECT_EQ(wait.WaitForKey(), 224);
  EXPECT_EQ(wait.WaitForKey(), 80);  // Down
  EXPECT_EQ(wait.WaitForKey(), 'n');
  // The device is opened once and kept.
  int opened = 0;
  for (const std::string& call : system.calls) opened += call.rfind("CreateFileA CONIN$", 0) == 0;
  EXPECT_EQ(opened, 1);
}

TEST(KeyWaitTest, CodesOfKeysWithoutCharacter) {
  EXPECT_FALSE(ExtendedKeyCode(0x10, 0));  // Shift
  EXPECT_FALSE(ExtendedKeyCode(0x14, 0));  // Caps Lock
  for (std::uint16_t vk = 0x70; vk <= 0x7B; ++vk) EXPECT_TRUE(ExtendedKeyCode(vk, 0)) << vk;
  for (std::uint16_t vk = 0x21; vk <= 0x28; ++vk) EXPECT_TRUE(ExtendedKeyCode(vk, win::SHIFT_PRESSED)) << vk;
  auto f1 = ExtendedKeyCode(0x70, 0);
  EXPECT_EQ(f1->first, 0);
  EXPECT_EQ(f1->second, 59);
  auto alt_f1 = ExtendedKeyCode(0x70, win::LEFT_ALT_PRESSED);
  EXPECT_EQ(alt_f1->second, 104);
}

}  // namespace
}  // namespace zq
