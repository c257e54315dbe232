// The launch of the setup batch and the wait that follows it. The batch
// runs only from a state that nothing else can change: from Visual Studio's
// IDE folder, and only after the file has been read back, locked against
// writing, and found to hold exactly the bytes the tool wrote.
//
// Two ways of waiting: the attended run waits a fixed 30 seconds and does
// not watch the batch; the unattended run waits, within what is left of the
// run's limit, for the batch's whole process tree to end, and learns the
// batch's exit status.
#ifndef ZQRENEW_SETUP_SETUP_LAUNCH_H_
#define ZQRENEW_SETUP_SETUP_LAUNCH_H_

#include <cstdint>
#include <string_view>

#include "console/console_output.h"
#include "console/error_reporter.h"
#include "limit/run_context.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {

class Watchdog;

// What every failure of the launch is reported as.
inline constexpr std::string_view kLaunchPhrase = "running devenv /setup";

// The batch file as written: the path it was created under, with its NUL,
// and its exact bytes.
struct BatchFile {
  std::string_view path;  // ends with a NUL, not counted
  std::string_view bytes;
};

// A process of the setup's tree that still ran at the limit, after the
// batch's own had ended: its image's file name and its id.
struct LingeringProcess {
  char name[64] = {};
  std::uint32_t id = 0;
};

// How the setup ended, as far as the tool can know.
struct SetupEnd {
  enum Kind {
    kNotLaunched,  // reported: nothing ran; exit_code is the code reported
    kWaited,       // the fixed wait is over; the batch was not watched
    kExited,       // the batch ended, with exit_code
    kTimedOut,     // still running when the time limit ran out
    kLost,         // launched, but its end could not be learned (reported)
  };
  explicit SetupEnd(Kind how, std::uint32_t code = 0) : kind(how), exit_code(code) {}

  Kind kind;
  std::uint32_t exit_code = 0;
  // kTimedOut: what kept the setup once the batch itself had ended (a few
  // at most).
  static constexpr int kShownProcesses = 3;
  LingeringProcess lingering[kShownProcesses];
  int lingering_count = 0;
};

// 0 when Visual Studio's IDE folder under `root` (cmd's current folder, where
// it looks for the batch's bare "devenv" first: only administrators may
// write there) holds a devenv that cmd finds with the batch's PATHEXT; else
// the code the launch reports: the folder is missing (2 or 3), is a file
// (267), or holds no devenv (2).
std::uint32_t IdeFolderProblem(Files& files, std::string_view root);

// What the run holds for the setup, kept until the process ends: the
// setup's named job (null: none was had; unattended, the setup then runs in
// a job of its own) and the lock on the batch file, taken by the launch.
struct SetupHold {
  Handle named_job;
  FileHandle& batch_lock;
};

// Launches the written batch in the setup's job and waits; every failure is
// reported here.
SetupEnd LaunchSetup(const RunContext& run, const SetupHold& hold, const BatchFile& batch);

}  // namespace zq

#endif  // ZQRENEW_SETUP_SETUP_LAUNCH_H_
