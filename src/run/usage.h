// What /? shows, and the line that refuses an argument an unattended run
// does not know.
#ifndef ZQRENEW_RUN_USAGE_H_
#define ZQRENEW_RUN_USAGE_H_

#include <string_view>

#include "console/console_output.h"
#include "system/system.h"

namespace zq {

// The usage text on standard output, as console message lines.
void WriteUsage(ConsoleOutput& output);

// One line on standard output, "zqrenew <version>", without the message
// lines' leading blank, for scripts to compare.
void WriteVersion(ConsoleOutput& output);

// Why an argument is refused.
enum class Refusal {
  kInvalid,          // none of the switches
  kNeedsUnattended,  // a switch of /quiet's or /check's alone without either
  kNotAbsolute,      // a /log: whose path is not absolute
  kModesTogether,    // a second of /check, /repair and /unregister
};

// One line on standard error naming the argument (in the ANSI code page,
// "?" for what it lacks), why it is refused, and the usage.
void WriteBadArgument(System& system, std::u16string_view argument, Refusal refusal = Refusal::kInvalid);

}  // namespace zq

#endif  // ZQRENEW_RUN_USAGE_H_
