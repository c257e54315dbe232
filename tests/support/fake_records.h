// The fake's Application log and the account a run's closing line names.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_RECORDS_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_RECORDS_H_

#include <optional>
#include <string>
#include <vector>

#include "support/fake_base.h"
#include "system/records.h"

namespace zq {

class FakeRecords : public virtual FakeBase, public virtual Records {
 public:
  // The events reported, in order: the source, type, ID and strings (UTF-8).
  struct Event {
    std::string source;
    std::uint16_t type;
    std::uint32_t event_id;
    std::vector<std::string> strings;
  };
  std::vector<Event> events;
  // RegisterEventSourceW fails with this code (a null handle), or
  // ReportEventW does.
  std::optional<std::uint32_t> register_source_error;
  std::optional<std::uint32_t> report_error;

  // The token's account; a lookup that fails with lookup_error.
  std::string account_domain = "NT AUTHORITY";
  std::string account_name = "SYSTEM";
  std::optional<std::uint32_t> lookup_error;

  Handle RegisterEventSourceW(const char16_t* server_name, const char16_t* source_name) override;
  bool ReportEventW(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                    const void* user_sid, std::uint16_t num_strings, std::uint32_t data_size, const char16_t** strings,
                    const void* raw_data) override;
  bool DeregisterEventSource(Handle event_log) override;
  bool LookupAccountSidA(const char* system_name, void* sid, char* name, std::uint32_t* name_size, char* domain,
                         std::uint32_t* domain_size, std::uint32_t* use) override;

 private:
  std::vector<Handle> sources_;  // open event sources
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_RECORDS_H_
