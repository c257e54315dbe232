// The seam's contract for waits, the clock, threads and mutexes: what the
// watchdog, the run log's times and the renewal lock read of each answer is
// the same from the fake as from Win32System (see system_contract_test.cc).
#include <atomic>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "support/fake_system.h"
#include "system/owners.h"
#include "system/run_user.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

class SyncContractTest : public ContractTest {};

// The day of the week (0: Sunday) of a date of the Gregorian calendar.
int DayOfWeek(int year, int month, int day) {
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// Sleeps end with 0 (no call was queued to the thread, alertable or not);
// the tick count goes on by at least the time slept, less the timer's
// granularity (16 ms at most): the watchdog measures the run with it. The
// local time is a date and time of the calendar, its day of the week the
// date's; the zone's id is one of the three, its offset within a day's half.
TEST_P(SyncContractTest, SleepsTicksAndTheLocalTime) {
  EXPECT_EQ(system_.SleepEx(0, false), 0u);
  const std::uint32_t before = system_.GetTickCount();
  EXPECT_EQ(system_.SleepEx(50, true), 0u);
  const std::uint32_t after = system_.GetTickCount();
  EXPECT_GE(after - before, 34u);

  SystemTime now;
  system_.GetLocalTime(&now);
  EXPECT_GE(now.wYear, 2020);
  ASSERT_GE(now.wMonth, 1);
  ASSERT_LE(now.wMonth, 12);
  EXPECT_GE(now.wDay, 1);
  EXPECT_LE(now.wDay, 31);
  EXPECT_EQ(now.wDayOfWeek, DayOfWeek(now.wYear, now.wMonth, now.wDay));
  EXPECT_LT(now.wHour, 24);
  EXPECT_LT(now.wMinute, 60);
  EXPECT_LT(now.wSecond, 60);
  EXPECT_LT(now.wMilliseconds, 1000);

  TimeZoneInformation zone;
  const std::uint32_t id = system_.GetTimeZoneInformation(&zone);
  EXPECT_TRUE(id == win::TIME_ZONE_ID_UNKNOWN || id == win::TIME_ZONE_ID_STANDARD ||
              id == win::TIME_ZONE_ID_DAYLIGHT)
      << id;
  const std::int32_t bias = zone.Bias + (id == win::TIME_ZONE_ID_STANDARD   ? zone.StandardBias
                                         : id == win::TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias
                                                                            : 0);
  EXPECT_LE(bias, 12 * 60);
  EXPECT_GE(bias, -14 * 60);
}

// What the watchdog's thread is handed: the system, the event its starter
// waits for, and whether it ran.
struct ThreadStartContext {
  System* system;
  Handle started;
  std::atomic<bool> ran{false};
};

std::uint32_t SetStarted(void* parameter) {
  auto* context = static_cast<ThreadStartContext*>(parameter);
  context->ran = true;
  context->system->SetEvent(context->started);
  return 0;
}

// A thread starts with its parameter, and its starter's wait for the event
// it sets first returns once it has. (The fake runs a thread only when told;
// a wait after a start returns as the thread's start, and the case then
// runs it.)
TEST_P(SyncContractTest, ThreadStartsWithItsParameter) {
  const KernelHandle started(system_, system_.CreateEventA(false, false));
  ASSERT_TRUE(started);
  // Whole for the thread's life, which may outlast the case's last look.
  static ThreadStartContext context;
  context.system = &system_;
  context.started = started.get();
  context.ran = false;
  const KernelHandle thread(system_, system_.CreateThread(&SetStarted, &context));
  ASSERT_TRUE(thread) << system_.GetLastError();
  EXPECT_EQ(system_.WaitForSingleObject(started.get(), win::INFINITE), win::WAIT_OBJECT_0);
  if (FakeSystem* fake = machine_->fake()) {
    ASSERT_TRUE(fake->RunThread(0));
  }
  EXPECT_TRUE(context.ran);
}

// The renewal mutex as /check looks for it: it opens by its name only while
// a handle to it is open (2 before it is made and once every handle is
// closed); made anew for its maker, it is the maker's, released once, a
// second release refused (288); opened, it is taken by a wait and released.
TEST_P(SyncContractTest, MutexOpensByNameWhileAHandleIsOpen) {
  std::string folder = machine_->folder();
  folder.pop_back();
  const std::string name = "Global\\" + folder.substr(folder.rfind('\\') + 1) + ".opened";
  constexpr std::uint32_t kAccess = win::SYNCHRONIZE | win::MUTEX_MODIFY_STATE | win::READ_CONTROL;
  EXPECT_EQ(system_.OpenMutexA(kAccess, false, name.c_str()), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  {
    const KernelHandle made(system_, system_.CreateMutexA(nullptr, true, name.c_str()));
    ASSERT_TRUE(made) << system_.GetLastError();
    EXPECT_EQ(system_.GetLastError(), 0u);
    EXPECT_TRUE(system_.ReleaseMutex(made.get()));
    EXPECT_FALSE(system_.ReleaseMutex(made.get()));
    EXPECT_EQ(system_.GetLastError(), 288u);  // ERROR_NOT_OWNER
    const KernelHandle opened(system_, system_.OpenMutexA(kAccess, false, name.c_str()));
    ASSERT_TRUE(opened) << system_.GetLastError();
    EXPECT_EQ(system_.WaitForSingleObject(opened.get(), 0), win::WAIT_OBJECT_0);
    EXPECT_TRUE(system_.ReleaseMutex(opened.get()));
  }
  EXPECT_EQ(system_.OpenMutexA(kAccess, false, name.c_str()), nullptr);
  EXPECT_EQ(system_.GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

// The run's user's SID in its string form, as the closing line shows it
// where the account's name is not had: S-1-..., handed back with LocalFree.
TEST_P(SyncContractTest, SidInItsStringForm) {
  void* const sid = TokenUserSid();
  ASSERT_NE(sid, nullptr);
  char16_t* text = nullptr;
  ASSERT_TRUE(system_.ConvertSidToStringSidW(sid, &text));
  ASSERT_NE(text, nullptr);
  const std::u16string form(text);
  EXPECT_EQ(form.rfind(u"S-1-5-", 0), 0u);
  EXPECT_EQ(form.find_first_not_of(u"S-0123456789"), std::u16string::npos);
  EXPECT_EQ(system_.LocalFree(text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Systems, SyncContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
