// The registry part of the seam: keys opened and read (the Visual Studio
// 2005 key, KnownDLLs), and the keys the tool creates and writes (the
// detection record, the event source's registration).
#ifndef ZQRENEW_SYSTEM_REGISTRY_H_
#define ZQRENEW_SYSTEM_REGISTRY_H_

#include <cstdint>

#include "system/kernel.h"

namespace zq {

class Registry : public virtual Kernel {
 public:
  virtual std::int32_t RegOpenKeyExA(Handle key, const char* sub_key, std::uint32_t options,
                                     std::uint32_t sam_desired, Handle* result) = 0;
  virtual std::int32_t RegQueryValueExA(Handle key, const char* value_name, std::uint32_t* reserved,
                                        std::uint32_t* type, std::uint8_t* data,
                                        std::uint32_t* data_size) = 0;
  virtual std::int32_t RegCloseKey(Handle key) = 0;
  // The detection record and the event source's registration: no class,
  // no security attributes.
  virtual std::int32_t RegCreateKeyExA(Handle key, const char* sub_key, std::uint32_t reserved, char* key_class,
                                       std::uint32_t options, std::uint32_t sam_desired, Handle* result,
                                       std::uint32_t* disposition) = 0;
  virtual std::int32_t RegSetValueExA(Handle key, const char* value_name, std::uint32_t reserved, std::uint32_t type,
                                      const std::uint8_t* data, std::uint32_t data_size) = 0;
  // A value of a key the tool made, and the detection record's key itself
  // (which has no subkeys): 2 (ERROR_FILE_NOT_FOUND) when there is none.
  virtual std::int32_t RegDeleteValueA(Handle key, const char* value_name) = 0;
  virtual std::int32_t RegDeleteKeyA(Handle key, const char* sub_key) = 0;
  // The values of an open key, one by index (the KnownDLLs list).
  virtual std::int32_t RegEnumValueA(Handle key, std::uint32_t index, char* value_name,
                                     std::uint32_t* value_name_size, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* data_size) = 0;
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_REGISTRY_H_
