#include "support/contract_machine.h"

#include <cctype>

#include "support/fake_system.h"

namespace zq::testing_support {
namespace {

class FakeMachine : public Machine {
 public:
  FakeMachine() {
    fake_.folders.insert(folder());
    fake_.loaded_modules["kernel32.dll"] = "C:\\WINDOWS\\system32\\kernel32.dll";
  }
  System& system() override { return fake_; }
  std::string folder() const override { return "C:\\zq-contract\\"; }
  void AddFile(const std::string& path) override { fake_.files[path]; }
  void SetVariable(const char16_t* name, const std::u16string& value) override {
    fake_.environment[Utf8(name)] = Utf8(value);
  }
  std::string current_folder() override { return fake_.current_directory; }
  std::string registry_key() const override { return "SOFTWARE\\Quarv Vantrel\\ZqContract-0"; }
  FakeSystem* fake() override { return &fake_; }

 private:
  FakeSystem fake_;
};

}  // namespace

std::vector<MachineKind> Machines() {
  std::vector<MachineKind> kinds = {{"Fake", [] { return std::unique_ptr<Machine>(new FakeMachine); }}};
#ifdef _WIN32
  kinds.push_back({"Win32", MakeWin32Machine});
#endif
  return kinds;
}

std::string KindName(const testing::TestParamInfo<MachineKind>& kind) { return kind.param.name; }

void* ContractTest::TokenUserSid() {
  if (!token_user_.Read(system_)) ADD_FAILURE() << "the token's user cannot be read: " << system_.GetLastError();
  return token_user_.sid();
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace zq::testing_support
