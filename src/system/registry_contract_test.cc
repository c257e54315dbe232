// The seam's contract for the registry: what the detection record's and the
// event source's writing, the Visual Studio key's reading and the KnownDLLs
// list read of each answer (statuses, dispositions, types and sizes) is the
// same from the fake as from Win32System (see system_contract_test.cc). The
// cases write under a key of the machine's own, which it removes.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/contract_machine.h"
#include "system/system.h"

namespace zq {
namespace {

using testing_support::ContractTest;

class RegistryContractTest : public ContractTest {
 protected:
  // The case's key made (or opened) as the tool makes its own.
  std::int32_t Create(const std::string& path, Handle* key, std::uint32_t* disposition) {
    return system_.RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                                   win::KEY_SET_VALUE, key, disposition);
  }
  std::int32_t SetString(Handle key, const char* name, std::uint32_t type, const std::string& text) {
    return system_.RegSetValueExA(key, name, 0, type, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                  static_cast<std::uint32_t>(text.size() + 1));
  }
  std::int32_t SetNumber(Handle key, const char* name, std::uint32_t number) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &number, sizeof bytes);
    return system_.RegSetValueExA(key, name, 0, win::REG_DWORD, bytes, sizeof bytes);
  }
};

// A key is made anew once (REG_CREATED_NEW_KEY) and found the next time
// (REG_OPENED_EXISTING_KEY, 2): the event source is registered only the
// first time. A key that was never made does not open (2); a key closes
// once, a second close is refused (6).
TEST_P(RegistryContractTest, KeysAreMadeOnceAndOpenedAfter) {
  const std::string path = machine_->registry_key();
  Handle missing = nullptr;
  EXPECT_EQ(system_.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, win::KEY_QUERY_VALUE, &missing),
            static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing, nullptr);

  for (const std::uint32_t expected : {win::REG_CREATED_NEW_KEY, 2u}) {  // REG_OPENED_EXISTING_KEY
    Handle key = nullptr;
    std::uint32_t disposition = 0;
    ASSERT_EQ(Create(path, &key, &disposition), 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(disposition, expected);
    EXPECT_EQ(system_.RegCloseKey(key), 0);
    EXPECT_EQ(system_.RegCloseKey(key), static_cast<std::int32_t>(win::ERROR_INVALID_HANDLE));
  }
  Handle opened = nullptr;
  ASSERT_EQ(system_.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, win::KEY_QUERY_VALUE, &opened), 0);
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(system_.RegCloseKey(opened), 0);
}

// Values read back as they were set: a string's size counts the NUL it was
// set with, a number is four bytes; a buffer too small gives ERROR_MORE_DATA
// and the size needed, no buffer the size alone; a value never set is
// missing (2). What the Visual Studio key's InstallDir is read with.
TEST_P(RegistryContractTest, ValuesReadBackWithTheirTypesAndSizes) {
  const std::string path = machine_->registry_key();
  Handle made = nullptr;
  std::uint32_t disposition = 0;
  ASSERT_EQ(Create(path, &made, &disposition), 0);
  EXPECT_EQ(SetString(made, "LastRun", win::REG_SZ, "2026-12-18 09:05:07 +01:00"), 0);
  EXPECT_EQ(SetString(made, "EventMessageFile", win::REG_EXPAND_SZ, "%SystemRoot%\\System32\\EventCreate.exe"), 0);
  EXPECT_EQ(SetNumber(made, "LastStatus", 66), 0);
  EXPECT_EQ(system_.RegCloseKey(made), 0);

  Handle key = nullptr;
  ASSERT_EQ(system_.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, win::KEY_QUERY_VALUE, &key), 0);
  std::uint32_t type = 0;
  std::uint8_t data[128];
  std::uint32_t size = 4;
  EXPECT_EQ(system_.RegQueryValueExA(key, "LastRun", nullptr, &type, data, &size),
            static_cast<std::int32_t>(win::ERROR_MORE_DATA));
  EXPECT_EQ(size, 27u);
  size = 0;
  EXPECT_EQ(system_.RegQueryValueExA(key, "LastRun", nullptr, &type, nullptr, &size), 0);
  EXPECT_EQ(size, 27u);
  size = sizeof data;
  ASSERT_EQ(system_.RegQueryValueExA(key, "LastRun", nullptr, &type, data, &size), 0);
  EXPECT_EQ(type, win::REG_SZ);
  ASSERT_EQ(size, 27u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), std::string("2026-12-18 09:05:07 +01:00", 27));

  size = sizeof data;
  ASSERT_EQ(system_.RegQueryValueExA(key, "EventMessageFile", nullptr, &type, data, &size), 0);
  EXPECT_EQ(type, win::REG_EXPAND_SZ);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "%SystemRoot%\\System32\\EventCreate.exe");

  size = sizeof data;
  ASSERT_EQ(system_.RegQueryValueExA(key, "LastStatus", nullptr, &type, data, &size), 0);
  EXPECT_EQ(type, win::REG_DWORD);
  ASSERT_EQ(size, 4u);
  std::uint32_t number = 0;
  std::memcpy(&number, data, sizeof number);
  EXPECT_EQ(number, 66u);

  size = sizeof data;
  EXPECT_EQ(system_.RegQueryValueExA(key, "NeverSet", nullptr, &type, data, &size),
            static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(system_.RegCloseKey(key), 0);
}

// A value the record no longer holds is deleted (then missing: 2, and a
// second delete answers 2); the record's key, which has no subkeys, is
// deleted whole (then it no longer opens, and a second delete answers 2).
// What /unregister and a run's end do to the detection record.
TEST_P(RegistryContractTest, ValuesAndTheRecordsKeyAreDeleted) {
  const std::string path = machine_->registry_key();
  Handle made = nullptr;
  std::uint32_t disposition = 0;
  ASSERT_EQ(Create(path, &made, &disposition), 0);
  EXPECT_EQ(SetString(made, "RenewedVersion", win::REG_SZ, "1.0.0"), 0);
  EXPECT_EQ(SetNumber(made, "LastStatus", 0), 0);
  EXPECT_EQ(system_.RegDeleteValueA(made, "RenewedVersion"), 0);
  EXPECT_EQ(system_.RegDeleteValueA(made, "RenewedVersion"), static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(system_.RegCloseKey(made), 0);

  Handle key = nullptr;
  ASSERT_EQ(system_.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, win::KEY_QUERY_VALUE, &key), 0);
  std::uint32_t type = 0;
  std::uint8_t data[16];
  std::uint32_t size = sizeof data;
  EXPECT_EQ(system_.RegQueryValueExA(key, "RenewedVersion", nullptr, &type, data, &size),
            static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND));
  size = sizeof data;
  EXPECT_EQ(system_.RegQueryValueExA(key, "LastStatus", nullptr, &type, data, &size), 0);
  EXPECT_EQ(system_.RegCloseKey(key), 0);

  EXPECT_EQ(system_.RegDeleteKeyA(win::HKEY_LOCAL_MACHINE, path.c_str()), 0);
  Handle gone = nullptr;
  EXPECT_EQ(system_.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, win::KEY_QUERY_VALUE, &gone),
            static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(system_.RegDeleteKeyA(win::HKEY_LOCAL_MACHINE, path.c_str()),
            static_cast<std::int32_t>(win::ERROR_FILE_NOT_FOUND));
}

// A key's values one by index, as the KnownDLLs list is read: each name
// without its NUL and its data as set, then ERROR_NO_MORE_ITEMS (259). The
// order is the registry's own; the list is read as a set.
TEST_P(RegistryContractTest, ValuesListedByIndex) {
  const std::string path = machine_->registry_key();
  Handle made = nullptr;
  std::uint32_t disposition = 0;
  ASSERT_EQ(Create(path, &made, &disposition), 0);
  const std::map<std::string, std::string> listed = {{"kernel32", "kernel32.dll"}, {"user32", "user32.dll"},
                                                     {"ole32", "ole32.dll"}};
  for (const auto& [name, dll] : listed) EXPECT_EQ(SetString(made, name.c_str(), win::REG_SZ, dll), 0);
  EXPECT_EQ(system_.RegCloseKey(made), 0);

  Handle key = nullptr;
  ASSERT_EQ(system_.RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, path.c_str(), 0, win::KEY_QUERY_VALUE, &key), 0);
  std::map<std::string, std::string> read;
  std::uint32_t index = 0;
  for (; index < 8; ++index) {
    char name[64];
    std::uint32_t name_size = sizeof name;
    std::uint32_t type = 0;
    std::uint8_t data[64];
    std::uint32_t data_size = sizeof data;
    const std::int32_t status = system_.RegEnumValueA(key, index, name, &name_size, &type, data, &data_size);
    if (status == static_cast<std::int32_t>(win::ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(status, 0) << index;
    EXPECT_EQ(type, win::REG_SZ) << name;
    EXPECT_EQ(std::strlen(name), name_size);
    ASSERT_GT(data_size, 0u);
    EXPECT_EQ(data[data_size - 1], 0) << name;
    read[std::string(name, name_size)] = reinterpret_cast<const char*>(data);
  }
  EXPECT_EQ(index, listed.size());
  EXPECT_EQ(read, listed);
  EXPECT_EQ(system_.RegCloseKey(key), 0);
}

INSTANTIATE_TEST_SUITE_P(Systems, RegistryContractTest, testing::ValuesIn(testing_support::Machines()),
                         testing_support::KindName);

}  // namespace
}  // namespace zq
