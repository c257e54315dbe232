#include "system/system_parts.h"

#include <gtest/gtest.h>

#include "support/calls.h"
#include "support/fake_system.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::Count;

// Parts taken from the whole are the whole's own: a call through one is
// the whole's call, in its one log.
TEST(SystemPartsTest, TakenFromTheWholeAreItsParts) {
  FakeSystem fake;
  System& whole = fake;
  const SystemParts<Files, Sync, Environment> parts(whole);
  EXPECT_EQ(&parts.get<Files>(), static_cast<Files*>(&fake));
  EXPECT_EQ(&parts.get<Sync>(), static_cast<Sync*>(&fake));
  EXPECT_EQ(&parts.get<Environment>(), static_cast<Environment*>(&fake));

  fake.tick_count = 1234;
  EXPECT_EQ(parts.get<Sync>().GetTickCount(), 1234u);
  parts.get<Environment>().GetACP();
  EXPECT_EQ(Count(fake, "GetTickCount"), 1);
  EXPECT_EQ(Count(fake, "GetACP"), 1);
}

// Fewer parts taken from more, in any order, are the same parts.
TEST(SystemPartsTest, TakenFromMorePartsAreTheSame) {
  FakeSystem fake;
  const SystemParts<Registry, Loader, Files, Environment> wide(fake);
  const SystemParts<Environment, Files> narrow(wide);
  EXPECT_EQ(&narrow.get<Files>(), &wide.get<Files>());
  EXPECT_EQ(&narrow.get<Environment>(), &wide.get<Environment>());
  EXPECT_EQ(&narrow.get<Files>(), static_cast<Files*>(&fake));
}

}  // namespace
}  // namespace zq
