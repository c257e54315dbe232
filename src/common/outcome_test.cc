// Each outcome of an unattended run and the exit status it ends with.
#include "common/outcome.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

using testing_support::Called;
using testing_support::InstallVisualStudio;
using testing_support::kPackages;
using testing_support::RunToTheEnd;

struct OutcomeCase {
  // Becomes part of the test's name through CaseName, so it must be unique in the suite and hold
  // only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Changes the fake system after a complete installation is in place, so a case states only what
  // differs from a run that ends with 0.
  std::function<void(FakeSystem&)> arrange;
  int status;
  std::string last_lines;  // what stands at the end of standard output
};

class OutcomeTest : public testing::TestWithParam<OutcomeCase> {};
ZQ_PRINT_CASE_NAME(OutcomeCase)

TEST_P(OutcomeTest, EndsWithoutAKeyAndWithTheStatusOfTheOutcome) {
  FakeSystem system;
  InstallVisualStudio(system);
  // The text for code 2, which the cases that set an error of 2 expect in their last lines. It is
  // set before `arrange`, so a case could still replace it.
  system.system_texts[2] = "File not found.\r\n";
  GetParam().arrange(system);
  EXPECT_EQ(RunToTheEnd(system, {"/quiet"}), GetParam().status);
  const std::string out = system.Stdout();
  const std::string& last = GetParam().last_lines;
  // The smaller of the two sizes keeps the start within the output. If only 10 characters came out
  // where 40 are expected, all 10 are compared and the case fails with both texts shown; a plain
  // subtraction would wrap round and make substr throw.
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), last.size())), last);
  EXPECT_EQ(out.find("Press any key"), std::string::npos);
  // A missing prompt text alone would not show that the run waits for nobody, so opening the
  // console input and sleeping are ruled out as well.
  EXPECT_FALSE(Called(system, "CreateFileA CONIN$"));
  EXPECT_FALSE(Called(system, "SleepEx"));
}

// Cases that share a status are told apart by their last lines: 65 stands for a non-zero end of
// the setup as well as for a failed wait. The setup's own code appears only in the text, printed
// unsigned, so 0xC000013A reads 3221225786 while the run still ends with 65.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    testing::Values(
        OutcomeCase{"Complete", [](FakeSystem&) {}, 0,
                    " Running devenv setup - please wait...\r\n All DLLs successfully registered\r\n"},
        OutcomeCase{"NoKey", [](FakeSystem& s) { s.open_status = 2; }, 61,
                    " Error while opening VS2005 registry key: File not found.\r\n\r\n"},
        OutcomeCase{"NoValue", [](FakeSystem& s) { s.install_dir.reset(); }, 61, "File not found.\r\n\r\n"},
        OutcomeCase{"RefusedRoot", [](FakeSystem& s) { s.install_dir = std::string("C:\\IDE\\") + '\0'; }, 61,
                    " getting VS2005 InstallDir location: eror status =          317\r\n"},
        OutcomeCase{"PackageFails",
                    [](FakeSystem& s) { s.modules[kPackages + "ZqCorvel.dll"].exports["DllRegisterServer"] = 5; },
                    62, " Error while registering ZqCorvel.dll: Access is denied.\r\n\r\n"},
        OutcomeCase{"PackagesSkipped", [](FakeSystem& s) { s.modules.erase(kPackages + "ZqElvast.dll"); }, 63,
                    " Registration incomplete: 1 of 5 DLLs could not be loaded\r\n"},
        OutcomeCase{"IdeFolderMissing",
                    [](FakeSystem& s) {
                      // devenv.com is named under the IDE folder and goes with it; vsvars32.bat,
                      // under the root, goes too. The status is 64 as in CmdDoesNotStart, but the
                      // message ends with 317 instead of a system text.
                      s.folders.erase(testing_support::kIde);
                      s.files.erase(testing_support::kIde + "devenv.com");
                      s.files.erase(testing_support::kRoot + "Common7\\Tools\\vsvars32.bat");
                    },
                    64,
                    " while running devenv /setup\r\n : eror status =          317\r\n"},
        OutcomeCase{"CmdDoesNotStart", [](FakeSystem& s) { s.create_process_error = 2; }, 64,
                    " Error while running devenv /setup: File not found.\r\n\r\n"},
        OutcomeCase{"SetupEndsWith5", [](FakeSystem& s) { s.process_exit_code = 5; }, 65,
                    " devenv /setup ended with exit status 5\r\n"},
        OutcomeCase{"SetupEndsWithNtStatus", [](FakeSystem& s) { s.process_exit_code = 0xC000013Au; }, 65,
                    " devenv /setup ended with exit status 3221225786\r\n"},
        OutcomeCase{"SetupOutlivesTheLimit", [](FakeSystem& s) { s.process_exit_code.reset(); }, 66,
                    " devenv /setup did not finish within 1800 seconds\r\n"},
        OutcomeCase{"WaitFails", [](FakeSystem& s) { s.wait_error = 2; }, 65,
                    " Error while waiting for devenv /setup: File not found.\r\n\r\n"},
        // A failed setup says so even when packages were skipped too.
        OutcomeCase{"SkippedAndSetupFailed",
                    [](FakeSystem& s) {
                      // On its own the missing module gives 63, as in PackagesSkipped; together
                      // with the failed setup the run must end with 65.
                      s.modules.erase(kPackages + "ZqElvast.dll");
                      s.process_exit_code = 1;
                    },
                    65, " devenv /setup ended with exit status 1\r\n"}),
    CaseName());

}  // namespace
}  // namespace zq
