#include "run/tool.h"

#include <utility>

#include "common/logical.h"
#include "console/console_line.h"
#include "console/fatal_report.h"
#include "text/ansi_text.h"
#include "setup/devenv_setup.h"
#include "install/install_root.h"
#include "run/interrupt.h"
#include "common/outcome.h"
#include "check/preflight.h"
#include "machine/renewal_lock.h"
#include "run/run_end.h"
#include "run/usage.h"
#include "limit/watchdog.h"
#include "registration/package_registrar.h"
#include "worker/loader_steps.h"
#include "worker/worker_client.h"
#include "worker/worker_service.h"

namespace zq {

namespace {

// The mode's passes: the renewal's two, the way back's (/repair) register
// pass alone, each package tried, or the way out's (/unregister) unregister
// pass alone. Once the unregister pass has begun, the packages must be
// registered again whatever becomes of the output: the passes run to their
// end, and a line that could not be written ends the run only then.
bool RunPassesToTheirEnd(Tool& tool, PackageRegistrar& registrar) {
  tool.output.HoldWriteFailures();
  const Logical passes = tool.options.repair       ? registrar.RunRegisterPass(true)
                         : tool.options.unregister ? registrar.RunUnregisterPass()
                                                   : registrar.RunPackagePasses();
  tool.output.ReleaseWriteFailures();
  return IsTrue(passes);
}

// What the log's record names the run.
std::string_view ModeName(const Options& options) {
  return options.repair ? "repair" : options.unregister ? "unregister" : "renewal";
}

// One renewal at a time: takes the machine, waiting for another run, and
// begins this run's record in the log once no other run writes into it. A
// run that never had the machine adds nothing to the log. False when it
// was not had in time.
bool TakeTheMachine(Tool& tool) {
  RenewalLock lock = TakeRenewalLock(ContextOf(tool));
  tool.renewal_lock = std::move(lock.mutex);
  tool.setup_job = std::move(lock.job);
  if (!lock.taken) {
    tool.watchdog.Announce(Outcome::kAnotherRenewal);
    if (lock.refused) return false;  // reported as it was met
    // The seconds it waited, from the run's start: three quarters of the
    // limit, as the passes begin only with a quarter of it left.
    const std::uint32_t tenths = (tool.options.timeout_seconds * 1000u - tool.watchdog.Remaining() + 50) / 100;
    WriteMessage(tool.output, JoinedText<80>({"Another renewal was still running after ", Decimal(tenths / 10).view(),
                                              ".", Decimal(tenths % 10).view(), " seconds"})
                                  .view());
    return false;
  }
  tool.end.MachineHeld();
  const JoinedText<80> waiting_line({" ", kWaitingLine});
  const std::string_view first_line = lock.waited ? waiting_line.view() : std::string_view();
  if (const std::uint32_t code = tool.log.Begin(ModeName(tool.options), first_line); code != 0) {
    WriteFailure(tool.system, kRunLogUnit, code);
  }
  return true;
}

// Opens the log by exactly the name given, or ends the run before anything
// is done: a name that the ANSI code page cannot hold (1113) is refused,
// never opened as a look-alike.
void OpenTheLog(Tool& tool) {
  System& system = tool.system;
  // As many bytes as any code page takes for it, and one more for the NUL.
  static char name[kLongestGivenBytes + 1];  // kept off the stack
  const AnsiText path = ToAnsi(system, tool.options.log_path, name, sizeof name - 1);
  std::uint32_t code = path.exact ? 0 : win::ERROR_NO_UNICODE_TRANSLATION;
  bool unverified = false;
  if (code == 0) {
    name[path.text.size()] = '\0';
    code = tool.log.Open(path.text, &unverified);
  }
  if (code != 0) {
    // A log whose check could not be made ends with a reason of its own.
    if (unverified) tool.watchdog.Announce(Outcome::kLogNotVerified);
    ReportFatal(system, kLogNotOpened, kRunLogUnit, path.text, code);
  }
}

// An outcome known before the setup, announced as it is known.
Outcome Announced(Tool& tool, Outcome outcome) {
  tool.watchdog.Announce(outcome);
  return outcome;
}

// The stages in order. Each reports its own failure; any failure ends them.
// Each outcome is announced to the watchdog where it is known.
Outcome RunStages(Tool& tool) {
  if (!IsTrue(FindInstallRoot(tool.system, tool.output, tool.errors, tool.InstallRoot))) {
    return Announced(tool, Outcome::kNoInstallation);
  }
  // The packages' code runs in the worker alone, ended with the passes.
  WorkerSteps worker(tool.system);
  PackageRegistrar registrar(tool.system, tool.output, tool.errors, tool.InstallRoot, tool.package_in_progress,
                             worker);
  const bool passes = RunPassesToTheirEnd(tool, registrar);
  worker.End();
  if (!passes) return Announced(tool, Outcome::kPackageFailed);
  // The way out runs no setup: what it leaves is the packages' passes.
  if (tool.options.unregister) {
    return Announced(tool, registrar.packages_not_loaded() != 0 ? Outcome::kPackagesSkipped : Outcome::kComplete);
  }
  return RunDevenvSetup(ContextOf(tool), SetupHold{tool.setup_job.get(), tool.batch_lock},
                        registrar.packages_not_loaded());
}

}  // namespace

RunContext ContextOf(Tool& tool) {
  return RunContext{tool.system,        tool.output,
                    tool.errors,        tool.watchdog,
                    tool.options.quiet, tool.options.timeout_seconds,
                    tool.InstallRoot.Trimmed()};
}

void FinalPrompt(Tool& tool) {
  WriteMessage(tool.output, "Press any key to exit program");
  tool.keys.WaitForKey();
}

int RunTool(System& system) {
  Tool tool(system);
  return RunTool(tool, Options{});
}

int RunTool(Tool& tool, const Options& options) {
  System& system = tool.system;
  // The worker the tool started for its packages: nothing else is done.
  if (options.worker) {
    const int status = RunWorker(system);
    if (status == kWorkerRefused) WriteBadArgument(system, kWorkerSwitch);
    return status;
  }
  RestrictDllSearch(system);
  tool.options = options;
  // Refused, or asked for the usage or the version: nothing else is done.
  if (options.bad) {
    WriteBadArgument(system, options.bad_argument, options.refusal);
    // /returncodes:msi among the arguments asks for the codes a distribution
    // system reads: 1639, whichever argument was refused.
    return static_cast<int>(
        MappedStatus(options.msi_codes, RowOf(Outcome::kBadArgument), ExitStatus(Outcome::kBadArgument)));
  }
  if (options.usage) {
    WriteUsage(tool.output);
    return 0;
  }
  if (options.version) {
    WriteVersion(tool.output);
    return 0;
  }
  // Unattended, nobody is there to answer the system's boxes (a drive
  // without its disk in TEMP, the log's path or the root): a call that
  // would show one fails at once instead of holding the run to its limit.
  // Attended, the user answers them, as before.
  if (options.quiet) {
    system.SetErrorMode(win::SEM_FAILCRITICALERRORS | win::SEM_NOOPENFILEERRORBOX | win::SEM_NOGPFAULTERRORBOX);
  }
  // From here on every end leaves the run's closing line, event and record.
  tool.end.Begin();
  InstallInterruptHandler(system, options.quiet ? kQuietControlCStatus : win::CTRL_C_EVENT);
  // Unattended, the limit is the whole run's, from here on.
  if (options.quiet) tool.watchdog.Start(system, tool.output, tool.package_in_progress, options.timeout_seconds);
  tool.end.LearnTheAccountName();
  // A log asked for and not had ends the run before anything is done.
  if (!options.log_path.empty()) OpenTheLog(tool);
  // /check takes nothing: its record in the log begins at once.
  if (options.check) {
    if (const std::uint32_t code = tool.log.Begin("check", std::string_view()); code != 0) {
      WriteFailure(system, kRunLogUnit, code);
    }
    const int found = RunPreflight(ContextOf(tool), tool.package_in_progress);
    return static_cast<int>(tool.end.Finish(static_cast<std::uint32_t>(found)));
  }
  if (!TakeTheMachine(tool)) return static_cast<int>(tool.end.Finish(ExitStatus(Outcome::kAnotherRenewal)));

  const Outcome outcome = RunStages(tool);
  // Attended, every end goes through the prompt and gives 0; unattended,
  // nobody is there to press a key, and the status tells how the run went.
  if (!options.quiet) {
    FinalPrompt(tool);
    return static_cast<int>(tool.end.Finish(0));
  }
  return static_cast<int>(tool.end.Finish(ExitStatus(outcome)));
}

}  // namespace zq
