// What the stages of a run share: the system, the options, the console and
// the log, the installation root, and the lock on the setup batch. What the
// process keeps outside these objects is listed in run/process_statics.h.
#ifndef ZQRENEW_RUN_TOOL_STATE_H_
#define ZQRENEW_RUN_TOOL_STATE_H_

#include "common/text_field.h"
#include "console/console_output.h"
#include "console/error_reporter.h"
#include "console/key_wait.h"
#include "console/output_gate.h"
#include "console/process_end.h"
#include "console/run_log.h"
#include "run/options.h"
#include "run/run_end.h"
#include "limit/watchdog.h"
#include "limit/package_in_progress.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {

struct Tool {
  explicit Tool(System& sys)
      : system(sys), output(sys), errors(output), keys(sys), batch_lock(sys), log(sys), renewal_lock(sys),
        setup_job(sys), end(*this) {
    // A run begins with every output open to it, and no end of its own
    // until it begins.
    ResetOutputGate();
    SetRunEndHook(nullptr);
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  System& system;
  Options options;
  ConsoleOutput output;
  ErrorReporter errors;
  KeyWait keys;
  // Filled once by FindInstallRoot; the later stages only read it.
  PathField InstallRoot;
  // The setup batch, held open for reading with read sharing only from its
  // check to the end of the process, so that nobody writes, renames or
  // deletes it while the tool runs.
  FileHandle batch_lock;
  // /log: every line of the run goes to it as well.
  RunLog log;
  // One renewal at a time on the machine: held to the end of the process.
  KernelHandle renewal_lock;
  // The setup's named job, made by the renewal lock, which the setup's
  // whole process tree runs in.
  KernelHandle setup_job;
  // With /quiet, the limit of the whole run, and the package it names when
  // the limit runs out while that package's code runs.
  Watchdog watchdog;
  PackageInProgress package_in_progress;
  // What every end of the run leaves: its closing line, event and record.
  RunEnd end;
};

}  // namespace zq

#endif  // ZQRENEW_RUN_TOOL_STATE_H_
