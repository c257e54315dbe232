// The console output channel: the process's standard output, taken at the
// first message and held to the end of the run. Each finished output line
// reaches the system at once, in one write call.
#ifndef ZQRENEW_CONSOLE_CONSOLE_OUTPUT_H_
#define ZQRENEW_CONSOLE_CONSOLE_OUTPUT_H_

#include <cstddef>

#include "system/system.h"

namespace zq {

class ConsoleOutput {
 public:
  explicit ConsoleOutput(System& system) : system_(system) {}

  // Writes `length` bytes followed by CR LF. A write the system refuses ends
  // the process with fatal report 38.
  void WriteLine(const char* bytes, std::size_t length);

  System& system() { return system_; }

 private:
  void Take();

  System& system_;
  bool taken_ = false;
  Handle handle_ = nullptr;  // stays null when no output can be had at all
};

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_CONSOLE_OUTPUT_H_
