#include "run/usage.h"

#include "common/text_field.h"
#include "console/console_line.h"
#include "common/fatal_failures.h"
#include "console/fatal_report.h"
#include "text/ansi_text.h"
#include "common/outcome.h"

namespace zq {
namespace {

#ifndef ZQ_VERSION
#define ZQ_VERSION "0.0.0"
#endif

constexpr std::string_view kSynopsis =
    "zqrenew [/quiet] [/check | /repair | /unregister] [/timeout:SECONDS] [/log:FILE] [/returncodes:msi] "
    "[/? | /version]";

constexpr std::string_view kSwitches[] = {
    "zqrenew " ZQ_VERSION,
    "Renews the registration of the Zq integration for Visual Studio 2005.",
    "",
    "Usage: zqrenew [/quiet] [/check | /repair | /unregister] [/timeout:SECONDS]",
    "               [/log:FILE] [/returncodes:msi] [/? | /version]",
    "  /quiet            unattended: no prompt and no key; waits for devenv /setup",
    "                    to end and ends with a status that tells how the run went",
    "  /timeout:SECONDS  the limit of the whole run in seconds, 1 to 86400; leading",
    "                    zeros are allowed (0060 is 60); 1800 when not given",
    "  /check            unattended, and touches nothing: tells whether a renewal",
    "                    can run here, names what is missing, and ends with the",
    "                    status that a /quiet renewal started now would end with",
    "  /repair           registers the five packages again, each whatever became",
    "                    of the one before, then runs devenv /setup: the way back",
    "                    after a failed renewal; attended, or with /quiet",
    "  /unregister       unregisters the five packages, and runs no setup: the way",
    "                    out; attended, or with /quiet",
    "  /log:FILE         also appends every line of the run to FILE",
    "  /returncodes:msi  with /quiet or /check: ends with the codes distribution",
    "                    systems know: 0 complete; 3010 or 1641 complete, restart",
    "                    needed (devenv's own); 1618 retry later (66, 69, and 64",
    "                    when another process held or changed the batch file);",
    "                    1602 interrupted (1, 2, 67); 1639 a bad argument (87);",
    "                    1622 the log not opened (60); 1603 any other failure",
    "  Without /quiet or /check, /timeout and /returncodes:msi are refused.",
    "  /? /h /help       shows this text (also -?, -h, --help)",
    "  /version          shows the version (also --version)",
    "",
    "Exit status with /quiet (and with /check, the one a renewal would end with):",
};

using UsageLine = JoinedText<96>;

// A status, right-aligned in four columns, and what follows it.
UsageLine StatusLine(std::uint32_t status, std::string_view rest) {
  const Decimal number(status);
  const std::string_view digits = number.view();
  return UsageLine({std::string_view("    ", 4 - digits.size()), digits, rest});
}

}  // namespace

void WriteUsage(ConsoleOutput& output) {
  for (std::string_view line : kSwitches) WriteMessage(output, line);
  for (int row = 0; row < kRenewalOutcomes; ++row) {
    const OutcomeStatus& outcome = kOutcomeStatuses[row];
    WriteMessage(output, StatusLine(outcome.status, UsageLine({"  ", outcome.meaning}).view()).view());
  }
  const OutcomeStatus& control_break = RowOf(Outcome::kControlBreak);
  const OutcomeStatus& closed = RowOf(Outcome::kConsoleClosed);
  WriteMessage(output, StatusLine(control_break.status, UsageLine({"  ", control_break.meaning, ";  ",
                                                                   Decimal(closed.status).view(), "  ", closed.meaning})
                                                            .view())
                           .view());
  // The fatal failures but the log's, which has a line of its own.
  UsageLine fatal;
  for (const FatalFailure& failure : kFatalFailures) {
    if (failure.number == kLogNotOpened.number) continue;
    fatal.Append(fatal.view().empty() ? "" : ", ").Append(Decimal(failure.number).view());
  }
  WriteMessage(output, UsageLine({"   ", fatal.view(), "  fatal failure, reported on standard error"}).view());
  for (const Outcome outcome : {Outcome::kFatalLogNotOpened, Outcome::kControlC, Outcome::kBadArgument}) {
    const OutcomeStatus& row = RowOf(outcome);
    WriteMessage(output, StatusLine(row.status, UsageLine({"  ", row.meaning}).view()).view());
  }
}

void WriteVersion(ConsoleOutput& output) {
  constexpr std::string_view kVersionLine = "zqrenew " ZQ_VERSION;
  output.WriteLine(kVersionLine.data(), kVersionLine.size());
}

void WriteBadArgument(System& system, std::u16string_view argument, Refusal refusal) {
  // As many bytes as any code page takes for it.
  static char shown[kLongestGivenBytes];  // kept off the stack
  const AnsiText text = ToAnsi(system, argument, shown, sizeof shown);
  const std::string_view head = refusal == Refusal::kInvalid ? "zqrenew: invalid argument \"" : "zqrenew: \"";
  const std::string_view tail = refusal == Refusal::kNeedsUnattended ? "\" needs /quiet or /check; usage: "
                                : refusal == Refusal::kNotAbsolute   ? "\": an absolute path is needed; usage: "
                                : refusal == Refusal::kModesTogether
                                    ? "\": only one of /check, /repair and /unregister; usage: "
                                    : "\"; usage: ";
  StandardErrorLine(system).Append(head).Append(text.text).Append(tail).Append(kSynopsis).Append("\r\n");
}

}  // namespace zq
