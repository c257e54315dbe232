// The fake's own rules where it stands in for Windows: a call it has no
// model of fails the test that makes it, and a close of a handle it never
// gave is refused as Windows refuses it.
#include "support/fake_system.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace zq {
namespace {

// A use of a call the fake does not model (here a disposition the tool
// never asks for) is refused with ERROR_CALL_NOT_IMPLEMENTED and fails the
// test, so that the fake learns Windows' answer before the tool relies on
// one.
TEST(FakeSystemTest, CallItHasNoModelOfFailsTheTest) {
  FakeSystem system;
  constexpr std::uint32_t kCreateAlways = 2;
  Handle file = nullptr;
  EXPECT_NONFATAL_FAILURE(file = system.CreateFileA("C:\\Temp\\x.txt", win::GENERIC_WRITE, 0, kCreateAlways, 0),
                          "no model of this call's arguments");
  EXPECT_EQ(file, win::INVALID_HANDLE_VALUE);
  EXPECT_EQ(system.last_error, FakeSystem::kCallNotImplemented);
}

TEST(FakeSystemTest, CloseOfAHandleNeverGivenFailsTheTest) {
  FakeSystem system;
  bool closed = true;
  EXPECT_NONFATAL_FAILURE(closed = system.CloseHandle(reinterpret_cast<Handle>(0x4321)), "not open");
  EXPECT_FALSE(closed);
  EXPECT_EQ(system.last_error, win::ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace zq
