/*
 * Checks that ScopeExit makes its call once on an early return and on a later one, and not at all
 * after release().
 */
#include "common/scope_exit.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

int Leave(bool early, int& made) {
  ScopeExit count([&made] { ++made; });
  if (early) return 1;
  return 2;
}

TEST(ScopeExitTest, CallsOnceAtEveryWayOutUnlessReleased) {
  int made = 0;
  EXPECT_EQ(Leave(true, made), 1);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Leave(false, made), 2);
  EXPECT_EQ(made, 2);
  {
    ScopeExit count([&made] { ++made; });
    count.release();
  }
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace zq
