/*
 * Stands in for the Windows event log and account lookup in tests: a call is noted in the shared
 * calls list, then answered from preset fields or failed with a preset code. Registering a source
 * yields a new handle kept in sources_, and reporting and deregistering accept just the handles
 * found there, so a report succeeds only between those two steps. Unexpected arguments are not
 * refused but marked in the call's line with a word and an exclamation mark, for a test to notice.
 */
#include "support/fake_records.h"

#include <algorithm>
#include <cstring>

namespace zq {

Handle FakeRecords::RegisterEventSourceW(const char16_t* server_name, const char16_t* source_name) {
  const std::string source = Utf8(source_name);
  calls.push_back("RegisterEventSourceW " + source + (server_name != nullptr ? " server!" : ""));
  if (register_source_error) return Fail<Handle>(*register_source_error, nullptr);
  const Handle log = NewHandle();
  sources_.push_back(log);
  return log;
}

bool FakeRecords::ReportEventW(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                               const void* user_sid, std::uint16_t num_strings, std::uint32_t data_size,
                               const char16_t** strings, const void* raw_data) {
  const bool open = std::find(sources_.begin(), sources_.end(), event_log) != sources_.end();
  calls.push_back("ReportEventW " + std::to_string(type) + " " + std::to_string(event_id) +
                  (open ? "" : " bad handle!") + (category != 0 ? " category!" : "") +
                  (user_sid != nullptr ? " sid!" : "") + (data_size != 0 || raw_data != nullptr ? " data!" : ""));
  // The handle is checked before report_error, so a closed or unknown one gives
  // ERROR_INVALID_HANDLE even when a test has set another failure. Neither failure adds to events.
  if (!open) return Fail(win::ERROR_INVALID_HANDLE, false);
  if (report_error) return Fail(*report_error, false);
  Event event{"ZqRenew", type, event_id, {}};
  for (std::uint16_t i = 0; i < num_strings; ++i) event.strings.push_back(Utf8(strings[i]));
  events.push_back(event);
  return true;
}

bool FakeRecords::DeregisterEventSource(Handle event_log) {
  const auto open = std::find(sources_.begin(), sources_.end(), event_log);
  calls.push_back(open != sources_.end() ? "DeregisterEventSource" : "DeregisterEventSource bad handle!");
  if (open == sources_.end()) return Fail(win::ERROR_INVALID_HANDLE, false);
  sources_.erase(open);
  return true;
}

bool FakeRecords::LookupAccountSidA(const char* system_name, void* sid, char* name, std::uint32_t* name_size,
                                    char* domain, std::uint32_t* domain_size, std::uint32_t* use) {
  calls.push_back(std::string("LookupAccountSidA") + (system_name != nullptr ? " server!" : "") +
                  (sid == nullptr ? " no sid!" : ""));
  if (lookup_error) return Fail(*lookup_error, false);
  // Sizes in characters; on success without the NUL, on a short buffer with it.
  if (account_name.size() + 1 > *name_size || account_domain.size() + 1 > *domain_size) {
    *name_size = static_cast<std::uint32_t>(account_name.size() + 1);
    *domain_size = static_cast<std::uint32_t>(account_domain.size() + 1);
    // 122 is ERROR_INSUFFICIENT_BUFFER. Both sizes are set even when just one buffer was short:
    // for the default account the caller is told 7 and 13.
    return Fail(122u, false);
  }
  std::memcpy(name, account_name.c_str(), account_name.size() + 1);
  std::memcpy(domain, account_domain.c_str(), account_domain.size() + 1);
  *name_size = static_cast<std::uint32_t>(account_name.size());
  *domain_size = static_cast<std::uint32_t>(account_domain.size());
  *use = 5;  // SidTypeWellKnownGroup, as SYSTEM's
  return true;
}

}  // namespace zq
