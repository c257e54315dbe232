// What every end of a run leaves, whatever ends it (the stages' return, a
// fatal report, an interrupt, the watchdog), as its last acts; in the
// order detection needs them, the record first, then the event, then the
// log's closing line:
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

#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/outcome.h"
#include "common/text_field.h"
#include "console/process_end.h"

namespace zq {

struct Tool;

inline constexpr std::string_view kEventSource = "ZqRenew";
inline constexpr char kEventSourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZqRenew";
inline constexpr char kEventMessageFile[] = "%SystemRoot%\\System32\\EventCreate.exe";
inline constexpr char kRecordKey[] = "SOFTWARE\\Quarv Vantrel\\ZqRenew";

// The end of one run, owned by its Tool. The ends that come on a thread of
// their own (an interrupt's, the watchdog's) reach it through the one
// pointer the process keeps to the run that has begun (run_end.cc).
class RunEnd {
 public:
  explicit RunEnd(Tool& tool) : tool_(tool) {}
  ~RunEnd();
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  // From here on every end of the run goes through Finish. The closing
  // line knows the account by its SID.
  void Begin();
  // Looks the account's name up for the closing line, once the run's limit
  // is in force: the lookup may wait on the network.
  void LearnTheAccountName();
  // The run holds the machine: its renewal leaves the detection record.
  void MachineHeld() { machine_held_.store(true); }

  // Leaves what the run leaves at its end, for `status` of the tool's own;
  // answers the status the process ends with (in /returncodes:msi's
  // mapping when asked for).
  std::uint32_t Finish(std::uint32_t status, Gate gate = Gate::kOpen);

 using ClosingLine = JoinedText<512>;

 private:
  static std::uint32_t OnEnd(std::uint32_t status, Gate gate);
  ClosingLine MakeClosingLine(const OutcomeStatus& row, std::uint32_t status, std::uint32_t ending) const;
  void LearnWho();
  std::string_view AccountAndProcess() const;

  Tool& tool_;
  std::uint32_t start_tick_ = 0;
  std::atomic<bool> machine_held_{false};
  // The status the first end of the run ends with, claimed and told in one
  // step: a later end on another thread only ever reads one that is set.
  static constexpr std::uint32_t kNotEnded = 0xFFFFFFFFu;  // no status of the tool's
  std::atomic<std::uint32_t> final_status_{kNotEnded};
  // What the closing line says of the machine, the account and the
  // process, learnt at the run's start: at its end a package's hung
  // DllMain may hold the loader lock, which a lookup of the account could
  // wait for. The account is first known by its SID, read from the token
  // at once; by its name only once the lookup, which may wait on a domain
  // controller that cannot be reached, has come back within the run's
  // limit. The watchdog's end may read the line on its own thread
  // meanwhile: the name's form is told ready only once it is whole.
  JoinedText<64> computer_name_;
  JoinedText<320> account_by_sid_;   // " user="S-1-5-21-..." pid=N"
  JoinedText<320> account_by_name_;  // " user="DOMAIN\\user" pid=N"
  std::atomic<bool> account_named_{false};
};

}  // namespace zq

#endif  // ZQRENEW_RUN_RUN_END_H_
