// Every failed step is reported here, where it occurs: one console message
// line with the system's own text for the failure's code.
#ifndef ZQRENEW_CONSOLE_ERROR_REPORTER_H_
#define ZQRENEW_CONSOLE_ERROR_REPORTER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console_output.h"

namespace zq {

class ErrorReporter {
 public:
  static constexpr std::uint32_t kSystemTextSize = 200;

  explicit ErrorReporter(ConsoleOutput& output) : output_(output) {}

  // `phrase` names what was being done, exactly as it is to be shown. Without
  // a status the code is the last-error code the failed call left behind.
  void ReportError(std::string_view phrase, std::optional<std::int32_t> status = std::nullopt);

 private:
  ConsoleOutput& output_;
  char SystemTextBuffer[kSystemTextSize] = {};
};

}  // namespace zq

#endif  // ZQRENEW_CONSOLE_ERROR_REPORTER_H_
