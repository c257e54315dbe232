// What the unit tests of whole runs share: a machine with Visual Studio
// 2005 and the five packages installed, the command line as the tool is
// given it, and one way to run the tool to its end.
#ifndef ZQRENEW_TESTS_SUPPORT_INSTALLED_TOOL_H_
#define ZQRENEW_TESTS_SUPPORT_INSTALLED_TOOL_H_

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/options.h"
#include "run/tool.h"
#include "support/calls.h"
#include "support/fake_system.h"

namespace zq::testing_support {

inline const std::string kRoot = "C:\\Program Files\\Microsoft Visual Studio 8\\";
inline const std::string kPackages = kRoot + "Quarv Vantrel\\ZqPackages\\";
inline const std::string kIde = kRoot + "Common7\\IDE\\";
// The five packages, in the order of the register pass.
inline const char* const kPackageFiles[] = {"ZqBaldor.dll", "ZqCorvel.dll", "ZqDunmire.dll", "ZqElvast.dll",
                                            "ZqFennick.dll"};

// Visual Studio under `root` (its bytes in the ANSI code page), TEMP C:\Temp.
inline void InstallVisualStudioAt(FakeSystem& system, const std::string& root) {
  const std::string ide = root + "Common7\\IDE\\";
  const std::string packages = root + "Quarv Vantrel\\ZqPackages\\";
  system.install_dir = ide + '\0';
  system.folders.insert(ide);
  system.files[ide + "devenv.com"];
  system.environment["TEMP"] = "C:\\Temp";
  system.folders.insert("C:\\Temp\\");
  system.folders.insert("C:\\Logs\\");  // where the tests' logs go
  system.system_texts[112] = "There is not enough space on the disk.\r\n";
  system.files[root + "Common7\\Tools\\vsvars32.bat"];
  for (const char* name : kPackageFiles) {
    system.modules[packages + name].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
    system.files[packages + name];
  }
}

inline void InstallVisualStudio(FakeSystem& system) { InstallVisualStudioAt(system, kRoot); }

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
// `kept`, when given, is the tool, which outlives the run as the process's
// own does (and so does the command line its options view).
inline int RunToTheEnd(FakeSystem& system, const std::vector<const char*>& args, Tool* kept = nullptr) {
  static std::optional<CommandLine> command_line;
  command_line.emplace(args);
  Tool own(system);
  Tool& tool = kept != nullptr ? *kept : own;
  int status = 0;
  const std::optional<std::uint32_t> ended = ExitOf([&] { status = RunTool(tool, command_line->Read()); });
  return ended ? static_cast<int>(*ended) : status;
}

// What a run on the installed machine writes to standard output up to the
// setup's line, then these lines.
inline std::string Transcript(const std::vector<std::string>& tail, const std::string& root = kRoot) {
  std::string all = " Visual Studio 2005 installed at " + root + "\r\n";
  for (auto name = std::rbegin(kPackageFiles); name != std::rend(kPackageFiles); ++name) {
    all += std::string(" Successfully unregistered ") + *name + "\r\n";
  }
  for (const char* name : kPackageFiles) all += std::string(" Successfully registered ") + name + "\r\n";
  all += " Running devenv setup - please wait...\r\n";
  for (const std::string& line : tail) all += " " + line + "\r\n";
  return all;
}

// The run log's header of a run in `mode` ("renewal", "check") on the
// fake's machine and clock, and a record's closing line there.
inline std::string LogHeader(const std::string& mode) {
  return "zqrenew 1.0.0 " + mode + " run on WS0042 at 2026-12-18T09:05:07+01:00\r\n";
}
// The closing line of a run that ends with the tool's own `status` (no
// /returncodes:msi), with the reason that status is told by.
inline std::string ClosingLine(const std::string& mode, int status, const std::string& seconds = "0.0",
                               const std::string& skipped = "", const std::string& unregistered = "") {
  const std::map<int, std::string> reasons = {{0, "complete"},          {29, "temp-not-found"},
                                              {62, "package-failed"},    {63, "packages-skipped"}, {66, "setup-timeout"},
                                              {68, "renewal-timeout"}};
  const std::string reason = mode == "attended" ? "attended" : reasons.at(status);
  return "zqrenew 1.0.0 end host=WS0042 time=2026-12-18T09:05:07+01:00 mode=" + mode +
         " user=\"NT AUTHORITY\\SYSTEM\" pid=4312 status=" + std::to_string(status) +
         " tool_status=" + std::to_string(status) + " reason=" + reason + " seconds=" + seconds + " skipped=\"" +
         skipped + "\" unregistered=\"" + unregistered + "\"\r\n";
}

// A test of whole runs on the installed machine.
struct InstalledRunTest : testing::Test {
  InstalledRunTest() { InstallVisualStudio(system); }

  int Run(const std::vector<const char*>& args) { return RunToTheEnd(system, args); }
  // The watchdog's time comes while `call` (as the call log shows it) runs.
  void LimitRunsOutDuring(const std::string& call) {
    system.on_module_call = [call](FakeSystem& s, const std::string& made) {
      if (made == call) s.RunThread();
    };
  }
  int Count(const std::string& prefix) const { return testing_support::Count(system, prefix); }
  std::string LastLine() const { return system.stdout_lines.empty() ? "" : system.stdout_lines.back(); }

  FakeSystem system;
};

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_INSTALLED_TOOL_H_
