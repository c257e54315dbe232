#include "support/fake_registry.h"

#include <cstring>
#include <iterator>

namespace zq {

std::int32_t FakeRegistry::RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options,
                                         std::uint32_t sam_desired, Handle* result) {
  calls.push_back("RegOpenKeyExA " + std::string(key == win::HKEY_LOCAL_MACHINE ? "HKLM\\" : "?\\") + sub_key +
                  " " + std::to_string(options) + " " + Hex(sam_desired));
  *result = nullptr;
  if (std::string(sub_key) != "SOFTWARE\\Microsoft\\VisualStudio\\8.0") {
    if (const auto listed = other_keys.find(sub_key); listed != other_keys.end()) {
      if (listed->second == 0) *result = kOtherKey;
      return listed->second;
    }
    if (written_keys.count(sub_key) != 0) {
      *result = NewHandle();
      created_[*result] = sub_key;
      return 0;
    }
    if (present_keys.count(sub_key) == 0) return static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND);
    *result = kOtherKey;
    return 0;
  }
  *result = open_status == 0 ? kVsKey : nullptr;
  return open_status;
}

const FakeRegistry::Value* FakeRegistry::ValueOf(Handle key, const char* value_name) {
  const auto open = created_.find(key);
  if (open == created_.end()) return nullptr;
  const auto& values = written_keys[open->second];
  const auto value = values.find(value_name);
  return value != values.end() ? &value->second : nullptr;
}

std::int32_t FakeRegistry::RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved,
                                            std::uint32_t* type, std::uint8_t* data, std::uint32_t* data_size) {
  calls.push_back(std::string("RegQueryValueExA ") + value_name + " " + std::to_string(*data_size) +
                  (reserved == nullptr ? "" : " reserved!") +
                  (key == kVsKey || created_.count(key) != 0 ? "" : " bad key!"));
  if (created_.count(key) != 0) {
    // A value the tool set: its bytes as they were set; without room for
    // them (or without a buffer) the size they need.
    const Value* value = ValueOf(key, value_name);
    if (value == nullptr) return static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND);
    *type = value->type;
    const bool fits = value->data.size() <= *data_size;
    if (data != nullptr && fits) std::memcpy(data, value->data.data(), value->data.size());
    *data_size = static_cast<std::uint32_t>(value->data.size());
    return data != nullptr && !fits ? static_cast<std::int32_t>(win::ERROR_MORE_DATA) : 0;
  }
  if (!install_dir) return win::ERROR_FILE_NOT_FOUND;
  *type = 1;  // REG_SZ
  if (install_dir->size() > *data_size) {
    *data_size = static_cast<std::uint32_t>(install_dir->size());
    return win::ERROR_MORE_DATA;
  }
  std::memcpy(data, install_dir->data(), install_dir->size());
  *data_size = static_cast<std::uint32_t>(install_dir->size());
  return 0;
}

std::int32_t FakeRegistry::RegEnumValueA(Handle key, std::uint32_t index, char* value_name,
                                         std::uint32_t* value_name_size, std::uint32_t* type, std::uint8_t* data,
                                         std::uint32_t* data_size) {
  const auto made = created_.find(key);
  calls.push_back("RegEnumValueA " + std::to_string(index) +
                  (key == kOtherKey || made != created_.end() ? "" : " bad key!"));
  if (made != created_.end()) {
    const auto& values = written_keys[made->second];
    if (index >= values.size()) return static_cast<std::int32_t>(win::ERROR_NO_MORE_ITEMS);
    const auto& [name, value] = *std::next(values.begin(), index);
    if (name.size() + 1 > *value_name_size || value.data.size() > *data_size) {
      return static_cast<std::int32_t>(win::ERROR_MORE_DATA);
    }
    std::memcpy(value_name, name.c_str(), name.size() + 1);
    *value_name_size = static_cast<std::uint32_t>(name.size());
    *type = value.type;
    std::memcpy(data, value.data.data(), value.data.size());
    *data_size = static_cast<std::uint32_t>(value.data.size());
    return 0;
  }
  if (key != kOtherKey) return static_cast<std::int32_t>(win::ERROR_INVALID_HANDLE);
  if (index >= known_dlls.size()) return static_cast<std::int32_t>(win::ERROR_NO_MORE_ITEMS);
  const auto& [name, value] = known_dlls[index];
  if (name.size() + 1 > *value_name_size || value.size() + 1 > *data_size) {
    return static_cast<std::int32_t>(win::ERROR_MORE_DATA);
  }
  std::memcpy(value_name, name.c_str(), name.size() + 1);
  *value_name_size = static_cast<std::uint32_t>(name.size());
  *type = win::REG_SZ;
  std::memcpy(data, value.c_str(), value.size() + 1);
  *data_size = static_cast<std::uint32_t>(value.size() + 1);
  return 0;
}

std::int32_t FakeRegistry::RegCreateKeyExA(Handle key, const char* sub_key, std::uint32_t reserved, char* key_class,
                                           std::uint32_t options, std::uint32_t sam_desired, Handle* result,
                                           std::uint32_t* disposition) {
  calls.push_back("RegCreateKeyExA " + std::string(key == win::HKEY_LOCAL_MACHINE ? "HKLM\\" : "?\\") + sub_key +
                  " " + std::to_string(options) + " " + Hex(sam_desired) + (reserved != 0 ? " reserved!" : "") +
                  (key_class != nullptr ? " class!" : ""));
  *result = nullptr;
  if (options != win::REG_OPTION_NON_VOLATILE) return NotModelled(calls.back(), 120);
  if (const auto failing = create_key_status.find(sub_key); failing != create_key_status.end()) {
    return failing->second;
  }
  const bool existed = written_keys.count(sub_key) != 0;
  written_keys[sub_key];
  *result = NewHandle();
  created_[*result] = sub_key;
  if (disposition != nullptr) *disposition = existed ? 2 : win::REG_CREATED_NEW_KEY;  // REG_OPENED_EXISTING_KEY
  return 0;
}

std::int32_t FakeRegistry::RegSetValueExA(Handle key, const char* value_name, std::uint32_t reserved,
                                          std::uint32_t type, const std::uint8_t* data, std::uint32_t data_size) {
  const auto open = created_.find(key);
  const std::string bytes(reinterpret_cast<const char*>(data), data_size);
  // A string value's size counts its terminating NUL, as Windows asks.
  const bool string = type == win::REG_SZ || type == win::REG_EXPAND_SZ;
  calls.push_back("RegSetValueExA " + std::string(value_name) + " " + std::to_string(type) +
                  (open == created_.end() ? " bad key!" : "") + (reserved != 0 ? " reserved!" : "") +
                  (string && (bytes.empty() || bytes.back() != '\0') ? " no NUL!" : ""));
  if (open == created_.end()) return static_cast<std::int32_t>(win::ERROR_INVALID_HANDLE);
  if (set_value_status != 0) return set_value_status;
  written_keys[open->second][value_name] = Value{type, bytes};
  return 0;
}

std::int32_t FakeRegistry::RegDeleteValueA(Handle key, const char* value_name) {
  const auto open = created_.find(key);
  calls.push_back("RegDeleteValueA " + std::string(value_name) + (open == created_.end() ? " bad key!" : ""));
  if (open == created_.end()) return static_cast<std::int32_t>(win::ERROR_INVALID_HANDLE);
  return written_keys[open->second].erase(value_name) != 0 ? 0 : static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND);
}

std::int32_t FakeRegistry::RegDeleteKeyA(Handle key, const char* sub_key) {
  calls.push_back("RegDeleteKeyA " + std::string(sub_key) + (key != win::HKEY_LOCAL_MACHINE ? " other root!" : ""));
  if (key != win::HKEY_LOCAL_MACHINE) return NotModelled(calls.back(), static_cast<std::int32_t>(kCallNotImplemented));
  return written_keys.erase(sub_key) != 0 ? 0 : static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND);
}

std::int32_t FakeRegistry::RegCloseKey(Handle key) {
  if (created_.erase(key) != 0) {
    calls.push_back("RegCloseKey created");
    return 0;
  }
  calls.push_back(key == kVsKey ? "RegCloseKey" : key == kOtherKey ? "RegCloseKey other" : "RegCloseKey bad key!");
  // A key never opened, or closed already, is refused as Windows refuses it.
  return key == kVsKey || key == kOtherKey ? 0 : static_cast<std::int32_t>(win::ERROR_INVALID_HANDLE);
}

}  // namespace zq
