// Texts taken into the ANSI code page and out of it, each within its room.
#include "text/ansi_text.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace zq {
namespace {

// The room counts the NUL: a text that fills the room without it is
// refused, and nothing is written past the room (a buffer of exactly its
// size, which AddressSanitizer watches in the native build).
TEST(AnsiTextTest, FromAnsiKeepsToItsRoomWithTheNul) {
  FakeSystem system;
  constexpr std::size_t kRoom = 8;
  const std::unique_ptr<char16_t[]> out(new char16_t[kRoom]);
  ASSERT_EQ(FromAnsi(system, "abcdefg", out.get(), kRoom), 0u);  // 7 and the NUL
  EXPECT_EQ(std::u16string(out.get()), u"abcdefg");
  EXPECT_NE(FromAnsi(system, "abcdefgh", out.get(), kRoom), 0u);  // 8 and the NUL do not fit
  EXPECT_NE(FromAnsi(system, "a", out.get(), 0), 0u);
  ASSERT_EQ(FromAnsi(system, "", out.get(), 1), 0u);
  EXPECT_EQ(out[0], u'\0');
}

}  // namespace
}  // namespace zq
