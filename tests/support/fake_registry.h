// The fake's registry: the Visual Studio 2005 key and its InstallDir value.
#ifndef ZQRENEW_TESTS_SUPPORT_FAKE_REGISTRY_H_
#define ZQRENEW_TESTS_SUPPORT_FAKE_REGISTRY_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_base.h"
#include "system/registry.h"

namespace zq {

class FakeRegistry : public virtual FakeBase, public virtual Registry {
 public:
  static inline const Handle kVsKey = reinterpret_cast<Handle>(0x200);
  static inline const Handle kOtherKey = reinterpret_cast<Handle>(0x201);

  // What RegOpenKeyExA answers, and the value's exact bytes (none: missing).
  std::int32_t open_status = 0;
  // What RegOpenKeyExA answers for other keys under HKLM, by their path.
  // Not listed: a key the tool made (written_keys) opens as itself, the
  // system's own (present_keys) open, and any other is missing (2), as on
  // Windows.
  std::map<std::string, std::int32_t> other_keys;
  std::set<std::string> present_keys = {"SOFTWARE\\Classes",
                                        "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs"};
  std::optional<std::string> install_dir;
  // The values of the KnownDLLs key (under HKLM\SYSTEM\CurrentControlSet,
  // Control\Session Manager\KnownDLLs), as (name, REG_SZ data); none: the
  // key holds no list, as Wine's.
  std::vector<std::pair<std::string, std::string>> known_dlls;

  // The keys the tool creates and the values it sets there, by the key's
  // path under HKLM; a key listed in create_key_status fails with that
  // status, and every value set fails with set_value_status when it is not 0.
  // Such a key, opened or created, reads back what was set, as Windows'
  // does (values listed by RegEnumValueA in the order of their names).
  struct Value {
    std::uint32_t type;
    std::string data;
  };
  std::map<std::string, std::map<std::string, Value>> written_keys;
  std::map<std::string, std::int32_t> create_key_status;
  std::int32_t set_value_status = 0;

  std::int32_t RegCreateKeyExA(Handle key, const char* sub_key, std::uint32_t reserved, char* key_class,
                               std::uint32_t options, std::uint32_t sam_desired, Handle* result,
                               std::uint32_t* disposition) override;
  std::int32_t RegDeleteValueA(Handle key, const char* value_name) override;
  std::int32_t RegDeleteKeyA(Handle key, const char* sub_key) override;
  std::int32_t RegSetValueExA(Handle key, const char* value_name, std::uint32_t reserved, std::uint32_t type,
                              const std::uint8_t* data, std::uint32_t data_size) override;
  std::int32_t RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options, std::uint32_t sam_desired,
                             Handle* result) override;
  std::int32_t RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved, std::uint32_t* type,
                                std::uint8_t* data, std::uint32_t* data_size) override;
  std::int32_t RegCloseKey(Handle key) override;
  std::int32_t RegEnumValueA(Handle key, std::uint32_t index, char* value_name, std::uint32_t* value_name_size,
                             std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_size) override;

 private:
  // The value of an open key the tool made, or null.
  const Value* ValueOf(Handle key, const char* value_name);
  std::map<Handle, std::string> created_;  // open keys the tool made, by handle
};

}  // namespace zq

#endif  // ZQRENEW_TESTS_SUPPORT_FAKE_REGISTRY_H_
