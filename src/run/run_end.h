// What every end of a run leaves, whatever ends it (the stages' return, a
// fatal report, an interrupt, the watchdog), in this order, as its last
// acts:
//   - the record's closing line in the log, when the run's record has begun
//     (a run that never held the machine has none), key=value throughout:
//       zqrenew 1.0.0 end host=WS0042 time=2026-12-19T06:23:14+01:00
//         mode=quiet user="NT AUTHORITY\SYSTEM" pid=4312 status=1603
//         tool_status=63 reason=packages-skipped seconds=3.8
//         skipped="ZqDunmire.dll"
//     (one line): status= is the exit status, in /returncodes:msi's mapping
//     when asked for, tool_status= the tool's own and reason= its short
//     name (common/outcome.h); the account and the files skipped (or, for
//     /check, that a renewal would skip) are in quotes, a quote inside
//     doubled. A record without it was cut short;
//   - with /quiet or /check, one event in the Application log, source
//     ZqRenew, the closing line as its text, its ID and its type those of
//     the tool's own end, whatever the mapping; the source is registered
//     the first time with the message file of Windows' own eventcreate,
//     which shows the text as it is;
//   - for a /quiet renewal that held the machine, the detection record under
//     HKLM\SOFTWARE\Quarv Vantrel\ZqRenew (the 32-bit view, the tool's own):
//     LastStatus (REG_DWORD, the exit status), ToolStatus (REG_DWORD, the
//     tool's own), Reason (REG_SZ), LastRun (REG_SZ, ISO 8601 with the
//     offset) and Version (REG_SZ).
// A failure of any of them changes nothing else. The first end does this;
// an end on another thread after it only ends with the same status.
#ifndef ZQRENEW_RUN_RUN_END_H_
#define ZQRENEW_RUN_RUN_END_H_

#include <cstdint>
#include <string_view>

#include "run/tool_state.h"

namespace zq {

inline constexpr std::string_view kEventSource = "ZqRenew";
inline constexpr char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZqRenew";
inline constexpr char kEventMessageFile[] = "%SystemRoot%\\System32\\EventCreate.exe";
inline constexpr char kRecordKey[] = "SOFTWARE\\Quarv Vantrel\\ZqRenew";

// From here on every end of the run goes through FinishRun. The closing
// line knows the account by its SID.
void BeginRunEnd(Tool& tool);
// Looks the account's name up for the closing line, once the run's limit
// is in force: the lookup may wait on the network.
void LearnTheAccountName(Tool& tool);
// The run holds the machine: its renewal leaves the detection record.
void MachineHeld();

// Leaves what the run leaves at its end, for `status` of the tool's own;
// answers the status the process ends with (in /returncodes:msi's mapping
// when asked for).
std::uint32_t FinishRun(std::uint32_t status, bool gate_closed);

}  // namespace zq

#endif  // ZQRENEW_RUN_RUN_END_H_
