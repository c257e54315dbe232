// The tool's side of its worker: the package steps taken in a process of
// the tool's own, so that a package's crash, hang, exit or user32 cannot
// take the tool's console events, limit and record with it. One worker for
// the passes: started at the first step, ended when the passes end (a
// worker that broke, for a pass that goes on, is followed by another).
//
// The worker is the tool's own executable, from the tool's own image path,
// with the tool's token, environment and current folder, started
// suspended and without a console, in a job of its own that ends it (and
// whatever it started) when the tool's handle to the job closes, at the
// latest when the tool's process ends. It inherits no handle but its two
// pipe ends, which are its standard input and output.
#ifndef ZQRENEW_WORKER_WORKER_CLIENT_H_
#define ZQRENEW_WORKER_WORKER_CLIENT_H_

#include <cstdint>

#include "system/files.h"
#include "system/loader.h"
#include "system/owners.h"
#include "system/processes.h"
#include "system/sync.h"
#include "system/system_parts.h"
#include "worker/package_steps.h"
#include "worker/worker_messages.h"

namespace zq {

class WorkerSteps final : public PackageSteps {
 public:
  using Parts = SystemParts<Loader, Files, Processes, Sync>;
  explicit WorkerSteps(Parts system);
  ~WorkerSteps() override { End(); }
  WorkerSteps(const WorkerSteps&) = delete;
  WorkerSteps& operator=(const WorkerSteps&) = delete;

  StepResult Load(const char* path) override;
  StepResult FindEntryPoints() override { return Ask(Step::kFindEntryPoints, nullptr); }
  StepResult Call(bool registering) override {
    return Ask(registering ? Step::kCallRegister : Step::kCallUnregister, nullptr);
  }
  StepResult Unload() override { return Ask(Step::kUnload, nullptr); }

  // Ends the worker and what it started: the passes are over, and no step
  // is taken after this.
  void End();

 private:
  enum class Read { kWhole, kClosed, kUnreadable };
  StepResult Ask(Step step, const char* path);
  std::uint32_t Start();
  Read Receive(Answer& answer);
  // The worker broke (`result`): it is ended, and a later step starts
  // another.
  StepResult Gone(StepResult result);
  void EndTheWorker();
  // The answer pipe closed: how the worker's process ended.
  StepResult HowItEnded();

  Parts system_;
  KernelHandle job_;
  KernelHandle process_;
  KernelHandle requests_;  // the tool's end of each pipe
  KernelHandle answers_;
  std::uint32_t sequence_ = 0;
  bool started_ = false;
  bool broken_ = false;
  bool ended_ = false;
  // What every step gets once the worker is ended.
  StepResult gone_result_{StepResult::kNoWorker, win::ERROR_BROKEN_PIPE};
};

}  // namespace zq

#endif  // ZQRENEW_WORKER_WORKER_CLIENT_H_
