// The worker's side of its pipes: the tool's requests read one at a time,
// each package step taken through the loader, each answered. The worker is
// the tool's own executable, started by the tool with the switch that
// names it (kWorkerSwitch) and the two pipes as its standard input and
// output; it writes nothing else anywhere, and the console's events never
// reach it (it has no console).
#ifndef ZQRENEW_WORKER_WORKER_SERVICE_H_
#define ZQRENEW_WORKER_WORKER_SERVICE_H_

#include <cstdint>
#include <string_view>

#include "system/console_device.h"
#include "system/files.h"
#include "system/loader.h"
#include "system/system_parts.h"
#include "worker/loader_steps.h"
#include "worker/worker_messages.h"

namespace zq {

inline constexpr std::u16string_view kWorkerSwitch = u"/worker";

// What a worker that was not started by the tool ends with, nothing done:
// ERROR_INVALID_PARAMETER, as for any argument the tool does not take.
inline constexpr int kWorkerRefused = 87;

class WorkerService {
 public:
  using Parts = SystemParts<Loader, Files>;
  WorkerService(Parts system, Handle requests, Handle answers)
      : system_(system), requests_(requests), answers_(answers), steps_(system.get<Loader>()) {}

  // The first request: the tool's hello, answered. False when it is not
  // one: the pipes are not the tool's.
  bool Greet();
  // Reads one request and answers it: false once the tool has closed its
  // pipe or sent something that is no request.
  bool ServeOne();
  // Tells the tool that the package's code crashed in the step in
  // progress, as well as a crashed thread can.
  void ReportCrash(const CodeCrash& crash);

 private:
  bool Read(Request& request);
  void Write(const Answer& answer);

  Parts system_;
  Handle requests_;
  Handle answers_;
  LoaderSteps steps_;
  std::uint32_t sequence_ = 0;  // of the request served last, or now
};

// From now on a crash that nothing handles is told to the tool by
// `service` (none: by nobody).
void ReportCrashesTo(Loader& loader, WorkerService* service);

// The worker process's whole run: the error mode and DLL search it needs
// before anything loads, the tool's pipes taken from its standard handles
// (which the packages then do not get), the crash report, and the requests
// until the tool closes its pipe. 0 then; kWorkerRefused when the process
// was not started by the tool.
int RunWorker(SystemParts<Loader, Files, ConsoleDevice> system);

}  // namespace zq

#endif  // ZQRENEW_WORKER_WORKER_SERVICE_H_
