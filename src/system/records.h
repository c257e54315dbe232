// The records part of the seam: the Application log, one event per
// unattended run, and the account a run's closing line names.
#ifndef ZQRENEW_SYSTEM_RECORDS_H_
#define ZQRENEW_SYSTEM_RECORDS_H_

#include <cstdint>

#include "system/kernel.h"

namespace zq {

class Records : public virtual Kernel {
 public:
  // The event's strings in UTF-16, no user SID and no binary data.
  virtual Handle RegisterEventSourceW(const char16_t* server_name, const char16_t* source_name) = 0;
  virtual bool ReportEventW(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                            const void* user_sid, std::uint16_t num_strings, std::uint32_t data_size,
                            const char16_t** strings, const void* raw_data) = 0;
  virtual bool DeregisterEventSource(Handle event_log) = 0;

  // Who runs the tool, for the record's closing line: the name and domain
  // of the token's user (its SID as Sync::GetTokenInformation gives it).
  virtual bool LookupAccountSidA(const char* system_name, void* sid, char* name, std::uint32_t* name_size,
                                 char* domain, std::uint32_t* domain_size, std::uint32_t* use) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_RECORDS_H_
