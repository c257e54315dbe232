/*
 * Writes the tool's help text and the one-line complaint about a bad argument. The help goes to
 * the given output in three parts: fixed text, a row for each entry of kOutcomeStatuses, then
 * fixed rows for other statuses. The complaint goes to standard error with the synopsis alone.
 */
#include "driver/usage.h"

#include "common/text_field.h"
#include "console/console_line.h"
#include "console/fatal_report.h"
#include "driver/ansi_text.h"
#include "driver/outcome.h"

namespace zq {
namespace {

// The Usage line of kSwitches spells out the same syntax, so a changed switch has to be edited in
// both.
constexpr std::string_view kSynopsis = "zqrenew [/quiet] [/timeout:SECONDS] [/log:FILE] [/?]";

constexpr std::string_view kSwitches[] = {
    "Renews the registration of the Zq integration for Visual Studio 2005.",
    "",
    "Usage: zqrenew [/quiet] [/timeout:SECONDS] [/log:FILE] [/?]",
    "  /quiet            unattended: no prompt and no key; waits for devenv /setup",
    "                    to end and ends with a status that tells how the run went",
    "  /timeout:SECONDS  the limit of the whole run in seconds, 1 to 86400; leading",
    "                    zeros are allowed (0060 is 60); 1800 when not given",
    "  /log:FILE         also appends every line of the run to FILE",
    "  /?                shows this text",
    "",
    "Exit status with /quiet:",
};

// Aligned by hand with the rows WriteUsage builds: the first number ends in the fourth column,
// then two spaces.
constexpr std::string_view kOtherStatuses[] = {
    "   1  interrupted by Ctrl-Break;  2  the console window was closed",
    "   9, 28, 29, 30, 38, 42, 43  fatal failure, reported on standard error",
    "  60  the log file could not be opened",
    "  67  interrupted by Ctrl-C",
    "  87  an argument that is not one of the above",
};

}  // namespace

void WriteUsage(ConsoleOutput& output) {
  for (std::string_view line : kSwitches) WriteMessage(output, line);
  for (const OutcomeStatus& row : kOutcomeStatuses) {
    const Decimal status(row.status);
    const std::string_view number = status.view();
    // Right-aligns the number in four columns: 68 has two digits, so 4 - 2 = 2 spaces precede it.
    // A status needs at most four digits, or the unsigned subtraction wraps.
    WriteMessage(output, JoinedText<96>({std::string_view("    ", 4 - number.size()), number, "  ", row.meaning}).view());
  }
  for (std::string_view line : kOtherStatuses) WriteMessage(output, line);
}

void WriteBadArgument(System& system, std::u16string_view argument) {
  // Each unit takes at most two bytes of a code page.
  static char shown[2 * kLongestGivenText];  // kept off the stack
  const AnsiText text = ToAnsi(system, argument, shown, sizeof shown);
  StandardErrorLine(system).Append("zqrenew: invalid argument \"").Append(text.text).Append("\"; usage: ")
      .Append(kSynopsis).Append("\r\n");
}

}  // namespace zq
