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
  }
  ~Win32Machine() override {
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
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
  void CallCodeThatCrashes() override {
    // An illegal instruction: under Wine the page at address 0 may be
    // mapped in this process, so a write through null need not fault.
    asm volatile("ud2");
  }

 private:
  Win32System win32_;
  std::string folder_;
  std::vector<std::string> files_;
};
}  // namespace

std::unique_ptr<Machine> MakeWin32Machine() { return std::unique_ptr<Machine>(new Win32Machine); }

}  // namespace zq::testing_support
