// What the unit tests of whole runs share: a machine with Visual Studio
// 2005 and the five packages installed, one way to run the tool to its end,
// and matchers over the fake's call log.
#ifndef ZQRENEW_TESTS_SUPPORT_INSTALLED_TOOL_H_
#define ZQRENEW_TESTS_SUPPORT_INSTALLED_TOOL_H_

#include <algorithm>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/tool.h"
#include "support/fake_system.h"

namespace zq::testing_support {

inline const std::string kRoot = "C:\\Program Files\\Microsoft Visual Studio 8\\";
inline const std::string kPackages = kRoot + "Quarv Vantrel\\ZqPackages\\";
inline const char* const kPackageFiles[] = {"ZqBaldor.dll", "ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll",
                                            "ZqFennick.dll"};

inline void InstallVisualStudio(FakeSystem& system) {
  system.install_dir = kRoot + "Common7\\IDE\\" + '\0';
  system.folders.insert(kRoot + "Common7\\IDE\\");
  system.files[kRoot + "Common7\\IDE\\devenv.com"];
  system.environment["TEMP"] = "C:\\Temp";
  system.system_texts[112] = "There is not enough space on the disk.\r\n";
  for (const char* name : kPackageFiles) {
    system.modules[kPackages + name].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
  }
}

// A command line as the tool is given it, in UTF-16: the program's name and
// these arguments (UTF-8 here). It holds the texts that its options view.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<const char*>& args) {
    texts_.push_back(u"zqrenew.exe");
    for (const char* arg : args) texts_.push_back(Utf16(arg));
    for (const std::u16string& text : texts_) pointers_.push_back(text.c_str());
  }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  Options Read() const { return ReadOptions(static_cast<int>(pointers_.size()), pointers_.data()); }

 private:
  std::vector<std::u16string> texts_;
  std::vector<const char16_t*> pointers_;
};

// Runs the tool with these arguments to its end, and gives its exit status.
inline int RunToTheEnd(FakeSystem& system, const std::vector<const char*>& args) {
  const CommandLine command_line(args);
  Tool tool(system);
  try {
    return RunTool(tool, command_line.Read());
  } catch (const ProcessExit& exit) {
    return static_cast<int>(exit.code);
  }
}

// How many calls, and the position of the first call, that begin with `prefix`.
inline int Count(const FakeSystem& system, const std::string& prefix) {
  return static_cast<int>(std::count_if(system.calls.begin(), system.calls.end(),
                                        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}
inline int Position(const FakeSystem& system, const std::string& prefix) {
  for (std::size_t i = 0; i < system.calls.size(); ++i) {
    if (system.calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_INSTALLED_TOOL_H_
