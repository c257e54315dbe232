#include "check/preflight.h"

#include "check/findings.h"
#include "check/package_checks.h"
#include "check/setup_checks.h"
#include "common/logical.h"
#include "common/outcome.h"
#include "common/text_field.h"
#include "console/console_line.h"
#include "install/install_root.h"
#include "registration/package_registrar.h"

namespace zq {
namespace {

void CheckTheMachine(const RunContext& run, Findings& findings) {
  switch (LookAtTheMachine(run)) {
    case MachineState::kFree:
      return;
    case MachineState::kHeld:
      WriteMessage(run.output, "Another renewal is running on this machine");
      break;
    case MachineState::kRefused:  // reported
      break;
  }
  findings.Ending(ExitStatus(Outcome::kAnotherRenewal));
}

}  // namespace

int RunPreflight(const RunContext& run, PackageInProgress& skipped) {
  Findings findings;
  CheckTheMachine(run, findings);
  PathField found;
  const bool root_known = IsTrue(FindInstallRoot(run.system, run.output, run.errors, found));
  if (!root_known) findings.Ending(ExitStatus(Outcome::kNoInstallation));
  const std::string_view root = root_known ? found.Trimmed() : std::string_view();
  CheckTheClassesKey(run.system, run.errors, findings);
  if (root_known) CheckThePackages(run.system, run.output, run.errors, findings, root);
  const bool percent = CheckTheBatchFile(run.system, run.output, run.errors, findings);
  CheckTheLaunch(run.system, run.errors, findings, percent, root);

  // A status that two outcomes share ends with the one found, told by its
  // reason.
  if (findings.outcome() != Outcome::kUnlisted) run.watchdog.Announce(findings.outcome());
  if (findings.problems() == 0) {
    WriteMessage(run.output, kCanRunLine);
  } else {
    const Decimal count(findings.problems());
    WriteMessage(run.output, JoinedText<64>({count.view(), findings.problems() == 1 ? " problem" : " problems",
                                              " found on this machine"})
                                  .view());
  }
  for (int row = 0; row < kPackageCount; ++row) {
    if ((findings.skipped_rows() & (1u << row)) != 0) skipped.Skipped(row);
  }
  return static_cast<int>(findings.Status());
}

}  // namespace zq
