#include "support/contract_machine.h"

#include <string>
#include <vector>

#include <windows.h>

#include "system/win32_system.h"

namespace zq::testing_support {
namespace {

class Win32Machine : public Machine {
 public:
  Win32Machine() {
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    folder_ = std::string(temp, n) + "zq-contract-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    key_ = std::string(kVendorKey) + "\\ZqContract-" + std::to_string(GetCurrentProcessId());
    HKEY vendor = nullptr;
    vendor_existed_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_READ, &vendor) == ERROR_SUCCESS;
    if (vendor_existed_) RegCloseKey(vendor);
  }
  ~Win32Machine() override {
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
    DeleteKeyTree(key_);
    // The vendor's key only where the cases made it, and only when empty.
    if (!vendor_existed_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kVendorKey);
  }
  System& system() override { return win32_; }
  std::string folder() const override { return folder_; }
  void AddFile(const std::string& path) override {
    CloseHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    files_.push_back(path);
  }
  void SetVariable(const char16_t* name, const std::u16string& value) override {
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name), reinterpret_cast<const wchar_t*>(value.c_str()));
  }
  std::string current_folder() override {
    char current[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(sizeof current, current);
    std::string folder(current, n);
    if (folder.back() != '\\') folder += '\\';
    return folder;
  }
  std::string registry_key() const override { return key_; }

 private:
  static constexpr char kVendorKey[] = "SOFTWARE\\Quarv Vantrel";

  // A key and every key below it (RegDeleteKeyA takes only a key that has
  // none).
  static void DeleteKeyTree(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::vector<std::string> below;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      below.emplace_back(name, size);
    }
    RegCloseKey(key);
    for (const std::string& sub : below) DeleteKeyTree(path + "\\" + sub);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
  }

  Win32System win32_;
  std::string folder_;
  std::vector<std::string> files_;
  std::string key_;
  bool vendor_existed_ = false;
};
}  // namespace

std::unique_ptr<Machine> MakeWin32Machine() { return std::unique_ptr<Machine>(new Win32Machine); }

}  // namespace zq::testing_support
