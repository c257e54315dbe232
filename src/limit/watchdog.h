// The unattended run's time limit (/timeout), counted from the start of the
// run. A thread of its own ends the run when the limit runs out, wherever
// the working thread is: a package whose DllRegisterServer or DllMain never
// returns would otherwise hang the run for ever, holding the log and the
// renewal lock. Where the working thread waits with a limit of its own (for
// another renewal, for the setup) or launches the setup, it ends the run
// itself at the limit, and the watchdog leaves the end to it; once the
// outcome is known, the run ends with it.
//
// Whatever the outputs do, the process ends within two seconds of the
// limit: the watchdog's line goes to the log first, then to the console
// only as long as a write there returns within a bound, and a last resort,
// armed before the watchdog writes anything, ends the process should one of
// its own writes never return.
#ifndef ZQRENEW_LIMIT_WATCHDOG_H_
#define ZQRENEW_LIMIT_WATCHDOG_H_

#include <atomic>
#include <cstdint>

#include "common/outcome.h"
#include "console/console_output.h"
#include "limit/package_in_progress.h"
#include "system/owners.h"
#include "system/system.h"

namespace zq {

class Watchdog {
 public:
  // After the limit, how long the working thread has to end the run itself
  // before the watchdog ends it.
  static constexpr std::uint32_t kGraceMilliseconds = 1000;
  // How long the watchdog waits for lines being written when it ends the
  // run, and then for its own line on the console.
  static constexpr std::uint32_t kSettleMilliseconds = 250;
  static constexpr std::uint32_t kLastLineMilliseconds = 500;

  // Starts the watchdog for a limit of `seconds` from now, and returns once
  // its threads run: a thread started later, while a package's DllMain
  // holds the loader lock, might never get to run. `package` names the
  // package in the line at the limit.
  void Start(System& system, ConsoleOutput& output, const PackageInProgress& package, std::uint32_t seconds);

  // Milliseconds left of the limit; INFINITE without one (an attended run).
  std::uint32_t Remaining() const;

  // A wait of the working thread with a limit of its own, or the launch of
  // the setup, for the life of the scope: the watchdog leaves the end to the
  // working thread until the grace is over. A scope that ends before the
  // limit hands the end back to the watchdog.
  class Deferral {
   public:
    explicit Deferral(Watchdog& watchdog);
    ~Deferral();
    Deferral(const Deferral&) = delete;
    Deferral& operator=(const Deferral&) = delete;

   private:
    Watchdog& watchdog_;
    bool deferred_;
  };

  // The run's outcome is known: it ends with its status, also when its last
  // lines cannot be written.
  void Announce(Outcome outcome);
  // The outcome announced; kUnlisted before one is.
  Outcome announced() const { return static_cast<Outcome>(announced_.load()); }

  // The setup's process while it is held suspended during the launch: if
  // the watchdog ends the run then, it ends the process too, which never
  // ran. The launch owns the handle, and lets go of it once the process
  // runs: false when the watchdog had taken it by then, to end it with the
  // run; the handle must then stay open for that call.
  void HoldSuspended(Handle process) { suspended_.store(process); }
  bool LetGoOfSuspended() { return suspended_.exchange(nullptr) != nullptr; }

 private:
  enum Stage : int {
    kWorking,   // the watchdog ends the run at the limit
    kDeferred,  // the working thread ends it itself, within the grace
    kDone,      // the outcome is known
    kEnding,    // the watchdog is ending the run
  };

  static std::uint32_t Run(void* watchdog);
  static std::uint32_t RunLastResort(void* watchdog);
  [[noreturn]] void EndRun();
  [[noreturn]] void EndWithOutcome();
  void ArmLastResort(std::uint32_t status);

  System* system_ = nullptr;
  ConsoleOutput* output_ = nullptr;
  const PackageInProgress* package_ = nullptr;
  std::uint32_t seconds_ = 0;
  std::uint32_t start_tick_ = 0;
  // Set by each of the watchdog's threads as it begins to run, for its
  // start to wait for; and set when the watchdog begins to end the run, for
  // the last resort, which waits for it to the end of the process. Neither
  // is ever closed: the threads use them while the process ends.
  HeldToTheEnd started_;
  HeldToTheEnd ending_;
  // The status the watchdog's end ends the process with, for the last resort.
  std::atomic<std::uint32_t> ending_status_{0};
  std::atomic<int> stage_{kWorking};
  std::atomic<std::uint32_t> status_{0};
  std::atomic<int> announced_{static_cast<int>(Outcome::kUnlisted)};
  std::atomic<Handle> suspended_{nullptr};
};

}  // namespace zq

#endif  // ZQRENEW_LIMIT_WATCHDOG_H_
