// The seam's contract for what a run leaves on record: the Application
// log's event and the account the closing line names, as the run's end reads
// each answer, the same from the fake as from Win32System (see
// system_contract_test.cc). Wine keeps no event log to read back (it writes
// the strings to its debug channel): what is held is what the tool reads,
// the answers of the calls.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

class RecordsContractTest : public ContractTest {};

// An event source opens by its name on the local machine, reports an event
// of each type the run uses, with one string, and closes.
TEST_P(RecordsContractTest, EventReportedThroughItsSource) {
  const Handle log = system_.RegisterEventSourceW(nullptr, u"ZqContract");
  ASSERT_NE(log, nullptr) << system_.GetLastError();
  const char16_t text[] = u"zqrenew contract: an event of the seam's own";
  const char16_t* strings[] = {text};
  for (const std::uint16_t type : {win::EVENTLOG_INFORMATION_TYPE, win::EVENTLOG_WARNING_TYPE,
                                   win::EVENTLOG_ERROR_TYPE}) {
    EXPECT_TRUE(system_.ReportEventW(log, type, 0, 100, nullptr, 1, 0, strings, nullptr))
        << type << ": " << system_.GetLastError();
  }
  EXPECT_TRUE(system_.DeregisterEventSource(log));
}

// The run's user's account by its SID: buffers too small are refused (122)
// with the sizes needed, each with its NUL; with those, the name and the
// domain come back.
TEST_P(RecordsContractTest, AccountOfTheRunsUser) {
  void* const sid = TokenUserSid();
  ASSERT_NE(sid, nullptr);

  char name[128];
  char domain[128];
  std::uint32_t name_size = 1;
  std::uint32_t domain_size = 1;
  std::uint32_t use = 0;
  EXPECT_FALSE(system_.LookupAccountSidA(nullptr, sid, name, &name_size, domain, &domain_size, &use));
  EXPECT_EQ(system_.GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
  ASSERT_GT(name_size, 1u);
  ASSERT_LE(name_size, sizeof name);
  ASSERT_LE(domain_size, sizeof domain);
  const std::uint32_t name_needed = name_size;
  const std::uint32_t domain_needed = domain_size;
  ASSERT_TRUE(system_.LookupAccountSidA(nullptr, sid, name, &name_size, domain, &domain_size, &use))
      << system_.GetLastError();
  // Each ends at its first NUL, within its size; the sizes asked for
  // counted that NUL.
  EXPECT_LE(std::strlen(name), name_size);
  EXPECT_LE(std::strlen(domain), domain_size);
  EXPECT_EQ(std::strlen(name) + 1, name_needed);
  EXPECT_EQ(std::strlen(domain) + 1, domain_needed);
  // Windows answers the lengths without the NUL; Wine counts the NUL in
  // them too (measured: 5 for "root", with room for 100), which the closing
  // line's reading allows for: Windows' answer is held on the fake alone.
  if (machine_->fake() != nullptr) {
    EXPECT_EQ(std::strlen(name), name_size);
    EXPECT_EQ(std::strlen(domain), domain_size);
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, RecordsContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
