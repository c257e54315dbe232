// What every stage of a run works within: the system, where its lines and
// failures go, the limit its waits keep to (attended: none), whether it is
// unattended, and the installation root once it is found.
#ifndef ZQRENEW_LIMIT_RUN_CONTEXT_H_
#define ZQRENEW_LIMIT_RUN_CONTEXT_H_

#include <cstdint>
#include <string_view>

#include "console/console_output.h"
#include "console/error_reporter.h"
#include "limit/watchdog.h"
#include "system/system.h"

namespace zq {

struct RunContext {
  System& system;
  ConsoleOutput& output;
  ErrorReporter& errors;
  Watchdog& watchdog;
  bool quiet;
  std::uint32_t timeout_seconds;
  std::string_view root;  // empty until the installation root is found
};

}  // namespace zq

#endif  // ZQRENEW_LIMIT_RUN_CONTEXT_H_
