// The unattended run's time limit (/timeout), counted from the start of the
// run. A thread of its own ends the run when the limit runs out, wherever
// the working thread is: a package whose DllRegisterServer or DllMain never
// returns would otherwise hang the run for ever, holding the log and the
// renewal lock. Where the working thread waits with a limit of its own (for
// another renewal, for the setup), it ends the run itself at the limit, and
// the watchdog leaves the end to it.
#ifndef ZQRENEW_DRIVER_WATCHDOG_H_
#define ZQRENEW_DRIVER_WATCHDOG_H_

#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/console_output.h"
#include "system/system.h"

namespace zq {

class PackageRegistrar;

class Watchdog {
 public:
  enum Stage : int {
    kWorking,    // the watchdog ends the run at the limit
    kWaiting,    // the working thread's own wait ends at the limit
    kDone,       // the run's outcome is known
    kEnding,     // the watchdog is ending the run
  };

  // Starts the watchdog for a limit of `seconds` from now, and returns once
  // its thread runs: a thread started later, while a package's DllMain
  // holds the loader lock, might never get to run.
  void Start(System& system, ConsoleOutput& output, std::uint32_t seconds);

  // The package whose entry points run now, for the line at the limit.
  void Watch(const PackageRegistrar* registrar) { registrar_.store(registrar); }

  // Tells the watchdog what the working thread does now. Once the watchdog
  // is ending the run, the working thread goes no further.
  void Enter(Stage stage);

  // Milliseconds left of the limit; INFINITE without one (an attended run).
  std::uint32_t Remaining() const;

 private:
  static std::uint32_t Run(void* watchdog);
  [[noreturn]] void EndRun();

  System* system_ = nullptr;
  ConsoleOutput* output_ = nullptr;
  std::uint32_t seconds_ = 0;
  std::uint32_t start_tick_ = 0;
  Handle started_ = nullptr;
  std::atomic<int> stage_{kWorking};
  std::atomic<const PackageRegistrar*> registrar_{nullptr};
};

}  // namespace zq

#endif  // ZQRENEW_DRIVER_WATCHDOG_H_
