// A machine for the setup stage alone: Visual Studio's IDE folder holding
// its devenv, the installation root found, and TEMP (C:\Temp unless told).
#ifndef ZQRENEW_TESTS_SUPPORT_SETUP_MACHINE_H_
#define ZQRENEW_TESTS_SUPPORT_SETUP_MACHINE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "setup/devenv_setup.h"
#include "run/tool.h"
#include "support/fake_system.h"
#include "support/installed_tool.h"

namespace zq::testing_support {

inline const std::string kBatch = "C:\\Temp\\HALSK.bat";
inline const std::string kTypicalBatch =
    "@call \"C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\Tools\\vsvars32.bat\"\r\n"
    "devenv /setup\r\n";

struct SetupMachine {
  // TEMP as given (unset: none); the IDE folder holds `devenv`.
  explicit SetupMachine(const std::optional<std::string>& temp = std::string("C:\\Temp"),
                        const std::string& devenv = "devenv.com") {
    if (temp) system.environment["TEMP"] = *temp;
    system.folders.insert("C:\\Temp\\");
    system.folders.insert(kIde);
    system.files[kIde + devenv];
    tool.InstallRoot.Assign({kRoot});
  }
  SetupMachine(const SetupMachine&) = delete;
  SetupMachine& operator=(const SetupMachine&) = delete;

  Outcome RunStage(int packages_not_loaded = 0) { return RunDevenvSetup(ContextOf(tool), Hold(), packages_not_loaded); }
  // Runs the stage to its fatal end: its exit status, or none when it
  // returned.
  std::optional<std::uint32_t> RunToItsEnd() {
    return ExitOf([&] { RunDevenvSetup(ContextOf(tool), Hold(), 0); });
  }
  // What the run holds for the setup: the job the lock made, the batch's lock.
  SetupHold Hold() { return SetupHold{tool.setup_job.get(), tool.batch_lock}; }
  bool Called(const std::string& prefix) const { return testing_support::Called(system, prefix); }

  FakeSystem system;
  Tool tool{system};
};

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_SETUP_MACHINE_H_
