// The local time in ISO 8601 with the offset that holds now.
#include "console/local_time.h"

#include <string>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/fake_system.h"

namespace zq {
namespace {

struct ZoneCase {
  const char* name;
  std::uint32_t id;
  TimeZoneInformation zone;
  std::string expected;
};

class LocalTimeTest : public testing::TestWithParam<ZoneCase> {};
ZQ_PRINT_CASE_NAME(ZoneCase)

TEST_P(LocalTimeTest, GivesTheOffsetThatHoldsNow) {
  FakeSystem system;
  system.local_time = SystemTime{2026, 7, 0, 9, 6, 23, 14, 0};
  system.time_zone_id = GetParam().id;
  system.time_zone = GetParam().zone;
  EXPECT_EQ(std::string(LocalIsoTime(system).view()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeTest,
    testing::Values(ZoneCase{"Winter", win::TIME_ZONE_ID_STANDARD, {-60, 0, -60}, "2026-07-09T06:23:14+01:00"},
                    ZoneCase{"Summer", win::TIME_ZONE_ID_DAYLIGHT, {-60, 0, -60}, "2026-07-09T06:23:14+02:00"},
                    ZoneCase{"NoDaylightSaving", win::TIME_ZONE_ID_UNKNOWN, {-60, 0, -60}, "2026-07-09T06:23:14+01:00"},
                    ZoneCase{"WestOfUtc", win::TIME_ZONE_ID_DAYLIGHT, {300, 0, -60}, "2026-07-09T06:23:14-04:00"},
                    ZoneCase{"HalfHours", win::TIME_ZONE_ID_STANDARD, {-330, 0, 0}, "2026-07-09T06:23:14+05:30"},
                    // A zone whose standard time has a bias of its own, as
                    // the registry may give: it counts as the daylight one does.
                    ZoneCase{"StandardBiasOfItsOwn", win::TIME_ZONE_ID_STANDARD, {-60, -30, -60},
                             "2026-07-09T06:23:14+01:30"},
                    ZoneCase{"Utc", win::TIME_ZONE_ID_UNKNOWN, {0, 0, 0}, "2026-07-09T06:23:14+00:00"},
                    ZoneCase{"Unknown", win::TIME_ZONE_ID_INVALID, {-60, 0, -60}, "2026-07-09T06:23:14"}),
    CaseName());

}  // namespace
}  // namespace zq
