// Win32System's calls for what a run leaves behind it: the detection record
// and the event source's registration in the registry, the Application
// log's event, and the closing line's clock, account and process.
#include "system/win32_system.h"

#include <windows.h>

#include "system/win32_calls.h"

namespace zq {

std::int32_t Win32System::RegCreateKeyExA(Handle key, const char* sub_key, std::uint32_t reserved, char* key_class,
                                          std::uint32_t options, std::uint32_t sam_desired, Handle* result,
                                          std::uint32_t* disposition) {
  HKEY made = nullptr;
  DWORD how = 0;
  const LONG status = ::RegCreateKeyExA(static_cast<HKEY>(key), sub_key, reserved, key_class, options, sam_desired,
                                        nullptr, &made, &how);
  *result = made;
  if (disposition != nullptr) *disposition = how;
  return status;
}

std::int32_t Win32System::RegDeleteValueA(Handle key, const char* value_name) {
  return ::RegDeleteValueA(static_cast<HKEY>(key), value_name);
}

std::int32_t Win32System::RegDeleteKeyA(Handle key, const char* sub_key) {
  return ::RegDeleteKeyA(static_cast<HKEY>(key), sub_key);
}

std::int32_t Win32System::RegSetValueExA(Handle key, const char* value_name, std::uint32_t reserved,
                                         std::uint32_t type, const std::uint8_t* data, std::uint32_t data_size) {
  return ::RegSetValueExA(static_cast<HKEY>(key), value_name, reserved, type, data, data_size);
}

Handle Win32System::RegisterEventSourceW(const char16_t* server_name, const char16_t* source_name) {
  return ::RegisterEventSourceW(Wide(server_name), Wide(source_name));
}

bool Win32System::ReportEventW(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                               const void* user_sid, std::uint16_t num_strings, std::uint32_t data_size,
                               const char16_t** strings, const void* raw_data) {
  return ::ReportEventW(event_log, type, category, event_id, const_cast<PSID>(user_sid), num_strings, data_size,
                        reinterpret_cast<LPCWSTR*>(strings), const_cast<LPVOID>(raw_data)) != FALSE;
}

bool Win32System::DeregisterEventSource(Handle event_log) { return ::DeregisterEventSource(event_log) != FALSE; }

std::uint32_t Win32System::GetTimeZoneInformation(TimeZoneInformation* information) {
  TIME_ZONE_INFORMATION zone = {};
  const DWORD id = ::GetTimeZoneInformation(&zone);
  *information = TimeZoneInformation{zone.Bias, zone.StandardBias, zone.DaylightBias};
  return id;
}

std::uint32_t Win32System::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

bool Win32System::LookupAccountSidA(const char* system_name, void* sid, char* name, std::uint32_t* name_size,
                                    char* domain, std::uint32_t* domain_size, std::uint32_t* use) {
  DWORD name_length = *name_size;
  DWORD domain_length = *domain_size;
  SID_NAME_USE kind = SidTypeUnknown;
  const BOOL ok = ::LookupAccountSidA(system_name, sid, name, &name_length, domain, &domain_length, &kind);
  *name_size = name_length;
  *domain_size = domain_length;
  *use = static_cast<std::uint32_t>(kind);
  return ok != FALSE;
}

}  // namespace zq
