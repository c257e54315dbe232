// What /? shows, and the line that refuses an argument an unattended run
// does not know.
#ifndef ZQRENEW_RUN_USAGE_H_
#define ZQRENEW_RUN_USAGE_H_

#include <string_view>

#include "console/console_output.h"
#include "run/options.h"
#include "system/system.h"

namespace zq {

// The usage text on standard output, as console message lines.
void WriteUsage(ConsoleOutput& output);

// One line on standard output, "zqrenew <version>", without the message
// lines' leading blank, for scripts to compare.
void WriteVersion(ConsoleOutput& output);

// One line on standard error naming the argument (in the ANSI code page,
// "?" for what it lacks), why it is refused, and the usage.
void WriteBadArgument(System& system, std::u16string_view argument, Refusal refusal = Refusal::kInvalid);

}  // namespace zq

#endif  // ZQRENEW_RUN_USAGE_H_
