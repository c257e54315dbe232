#include "run/run_end.h"

#include <atomic>

#include "common/quoted_value.h"
#include "common/text_field.h"
#include "console/local_time.h"
#include "console/log_line.h"
#include "console/output_gate.h"
#include "console/process_end.h"
#include "console/run_log.h"
#include "common/outcome.h"
#include "registration/package_registrar.h"
#include "run/interrupt.h"
#include "run/tool_state.h"
#include "system/owners.h"
#include "system/run_user.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "0.0.0"
#endif

namespace zq {
namespace {

// The run that has begun: the one pointer to it the process keeps, for the
// ends that come on another thread (an interrupt's, the watchdog's), which
// reach it through the hook of console/process_end.h.
std::atomic<RunEnd*> begun{nullptr};

using ClosingLine = RunEnd::ClosingLine;

// DOMAIN\user of the process's token, or "?".
void AppendUser(System& system, ClosingLine& line) {
  TokenUser user;
  char name[128];
  char domain[128];
  std::uint32_t name_size = sizeof name;
  std::uint32_t domain_size = sizeof domain;
  std::uint32_t use = 0;
  if (!user.Read(system) ||
      !system.LookupAccountSidA(nullptr, user.sid(), name, &name_size, domain, &domain_size, &use)) {
    line.Append("?");
    return;
  }
  // Windows counts the names without their NULs; Wine counts them too:
  // each ends at its first NUL.
  const auto upto_nul = [](const char* text, std::uint32_t size, std::size_t room) {
    std::size_t length = 0;
    while (length < size && length < room && text[length] != '\0') ++length;
    return std::string_view(text, length);
  };
  const std::string_view domain_text = upto_nul(domain, domain_size, sizeof domain);
  if (!domain_text.empty()) line.Append(domain_text).Append("\\");
  line.Append(upto_nul(name, name_size, sizeof name));
}

// " user="<account>" pid=N", as the closing line shows the account.
JoinedText<320> AccountAndProcessOf(System& system, std::string_view account) {
  JoinedText<320> line({" user="});
  AppendQuoted(line, account);
  line.Append(" pid=").Append(Decimal(system.GetCurrentProcessId()).view());
  return line;
}

std::int32_t SetString(System& system, Handle key, const char* name, std::uint32_t type, std::string_view text) {
  char value[128];
  std::size_t size = 0;
  for (char c : text) {
    if (size + 1 < sizeof value) value[size++] = c;
  }
  value[size++] = '\0';  // a string value holds its NUL
  return system.RegSetValueExA(key, name, 0, type, reinterpret_cast<const std::uint8_t*>(value),
                               static_cast<std::uint32_t>(size));
}

std::int32_t SetNumber(System& system, Handle key, const char* name, std::uint32_t number) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                                 static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
  return system.RegSetValueExA(key, name, 0, win::REG_DWORD, bytes, sizeof bytes);
}

// The source's registration, made the first time: the key, then its values.
void RegisterEventSource(System& system) {
  Handle made = nullptr;
  std::uint32_t disposition = 0;
  RegKey key(system);
  const std::int32_t created = system.RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr,
                                                      win::REG_OPTION_NON_VOLATILE, win::KEY_SET_VALUE, &made,
                                                      &disposition);
  key.adopt_if(created == 0, made);
  if (!key || disposition != win::REG_CREATED_NEW_KEY) return;
  SetString(system, key.get(), "EventMessageFile", win::REG_EXPAND_SZ, kEventMessageFile);
  constexpr std::uint32_t kTypes =
      win::EVENTLOG_ERROR_TYPE | win::EVENTLOG_WARNING_TYPE | win::EVENTLOG_INFORMATION_TYPE;
  SetNumber(system, key.get(), "TypesSupported", kTypes);
}

// Typed and numbered by the tool's own end, whatever the mapping; /check's
// in its own range (common/outcome.h).
void ReportTheEvent(System& system, const OutcomeStatus& row, bool check, std::string_view text) {
  RegisterEventSource(system);
  static const char16_t kSource[] = u"ZqRenew";
  const Handle log = system.RegisterEventSourceW(nullptr, kSource);
  if (log == nullptr) return;
  char16_t wide[sizeof(ClosingLine) + 1];
  std::int32_t units = system.MultiByteToWideChar(win::CP_ACP, 0, text.data(), static_cast<std::int32_t>(text.size()),
                                                  wide, static_cast<std::int32_t>(sizeof wide / sizeof wide[0] - 1));
  if (units < 0) units = 0;
  wide[units] = u'\0';
  const char16_t* strings[] = {wide};
  system.ReportEventW(log, check ? CheckEventType(row) : row.event_type, 0, check ? CheckEventId(row) : row.event_id,
                      nullptr, 1, 0, strings, nullptr);
  system.DeregisterEventSource(log);
}

// The status the run ended with, and beside it the tool's own and its
// reason, whatever the mapping.
// Rows of the package table, one bit each, by their file names in the
// table's order, `separator` between two.
using PackageNames = JoinedText<128>;
PackageNames NamesOfRows(unsigned rows, std::string_view separator) {
  PackageNames names;
  bool first = true;
  for (int package = 0; package < kPackageCount; ++package) {
    if ((rows & (1u << package)) == 0) continue;
    names.Append(first ? "" : separator).Append(kPackageNames[package]);
    first = false;
  }
  return names;
}

// What a run leaves for detection beside its status: the packages it left
// unregistered (deleted when none); RenewedVersion, the version that
// renewed the integration whole, set by a renewal or a repair that ended
// complete with nothing unregistered and deleted by any run that leaves
// one unregistered and by the way out. The way out that unregistered all
// five deletes the whole record.
void WriteDetectionRecord(System& system, const Options& options, unsigned unregistered, std::uint32_t ending,
                          const OutcomeStatus& row, std::uint32_t status) {
  if (options.unregister && status == 0) {
    system.RegDeleteKeyA(win::HKEY_LOCAL_MACHINE, kRecordKey);
    return;
  }
  Handle made = nullptr;
  RegKey key(system);
  const std::int32_t created = system.RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr,
                                                      win::REG_OPTION_NON_VOLATILE, win::KEY_SET_VALUE, &made, nullptr);
  key.adopt_if(created == 0, made);
  if (!key) return;
  SetNumber(system, key.get(), "LastStatus", ending);
  SetNumber(system, key.get(), "ToolStatus", status);
  SetString(system, key.get(), "Reason", win::REG_SZ, row.reason);
  SetString(system, key.get(), "LastRun", win::REG_SZ, LocalIsoTime(system).view());
  SetString(system, key.get(), "Version", win::REG_SZ, ZQ_VERSION);
  if (unregistered != 0) {
    // REG_MULTI_SZ: each name with its NUL, and one more NUL at the end.
    const JoinedText<130> list({NamesOfRows(unregistered, kNul).view(), kNul, kNul});
    system.RegSetValueExA(key.get(), "Unregistered", 0, win::REG_MULTI_SZ,
                          reinterpret_cast<const std::uint8_t*>(list.view().data()),
                          static_cast<std::uint32_t>(list.view().size()));
  } else {
    system.RegDeleteValueA(key.get(), "Unregistered");
  }
  const bool whole = row.outcome == Outcome::kComplete || row.outcome == Outcome::kCompleteRestartNeeded ||
                     row.outcome == Outcome::kCompleteRestartStarted;
  if (whole && unregistered == 0 && !options.unregister) {
    SetString(system, key.get(), "RenewedVersion", win::REG_SZ, ZQ_VERSION);
  } else if (unregistered != 0 || options.unregister) {
    system.RegDeleteValueA(key.get(), "RenewedVersion");
  }
}

// The row of the run's end: an attended run's 0 is its own; a shutdown's is
// its own, though the window's close has its status; a status that
// the announced outcome has is that outcome's (a cause the status alone
// does not tell); any other, the status's row.
const OutcomeStatus& EndRow(const Tool& tool, std::uint32_t status) {
  if (!tool.options.quiet && status == 0) return RowOf(Outcome::kAttendedEnd);
  if (status == ExitStatus(Outcome::kSystemShutdown) && EndedByShutdown()) return RowOf(Outcome::kSystemShutdown);
  const OutcomeStatus& announced = RowOf(tool.watchdog.announced());
  if (announced.outcome != Outcome::kUnlisted && announced.status == status) return announced;
  return RowOfStatus(status);
}

}  // namespace

RunEnd::~RunEnd() {
  RunEnd* self = this;
  if (begun.compare_exchange_strong(self, nullptr)) SetRunEndHook(nullptr);
}

void RunEnd::Begin() {
  machine_held_.store(false);
  final_status_.store(kNotEnded);
  // Only what a record or an event needs is asked of the system: a run
  // without either makes no call more.
  if (tool_.options.quiet || !tool_.options.log_path.empty()) {
    start_tick_ = tool_.system.GetTickCount();
    LearnWho();
  }
  begun.store(this);
  SetRunEndHook(&RunEnd::OnEnd);
}

std::uint32_t RunEnd::OnEnd(std::uint32_t status, Gate gate) {
  RunEnd* const end = begun.load();
  return end != nullptr ? end->Finish(status, gate) : status;
}

void RunEnd::LearnWho() {
  System& system = tool_.system;
  char computer[64];
  std::uint32_t length = sizeof computer;
  computer_name_ = JoinedText<64>(
      {system.GetComputerNameA(computer, &length) ? std::string_view(computer, length) : std::string_view("?")});
  RunUserSid sid;
  const bool known = LearnRunUserSid(system, sid);
  account_named_.store(false);
  account_by_sid_ = AccountAndProcessOf(system, known ? sid.view() : std::string_view("?"));
}

std::string_view RunEnd::AccountAndProcess() const {
  return account_named_.load(std::memory_order_acquire) ? account_by_name_.view() : account_by_sid_.view();
}

void RunEnd::LearnTheAccountName() {
  if (!tool_.options.quiet && tool_.options.log_path.empty()) return;
  System& system = tool_.system;
  ClosingLine user;
  AppendUser(system, user);
  if (user.view() == "?") return;  // the SID stands
  account_by_name_ = AccountAndProcessOf(system, user.view());
  account_named_.store(true, std::memory_order_release);
}

// The line is key=value throughout; a value that may hold a blank or a
// quote (the account, the files skipped) is in quotes.
RunEnd::ClosingLine RunEnd::MakeClosingLine(const OutcomeStatus& row, std::uint32_t status,
                                           std::uint32_t ending) const {
  const Tool& tool = tool_;
  System& system = tool.system;
  const std::string_view mode = tool.options.check        ? "check"
                                : tool.options.repair     ? "repair"
                                : tool.options.unregister ? "unregister"
                                : tool.options.quiet      ? "quiet"
                                                          : "attended";
  ClosingLine line({"zqrenew " ZQ_VERSION " end host="});
  AppendValue(line, computer_name_.view());
  line.Append(" time=").Append(LocalIsoTime(system).view()).Append(" mode=").Append(mode);
  line.Append(AccountAndProcess());
  line.Append(" status=").Append(Decimal(ending).view());
  line.Append(" tool_status=").Append(Decimal(status).view()).Append(" reason=").Append(row.reason);
  const std::uint32_t tenths = (system.GetTickCount() - start_tick_) / 100;
  line.Append(" seconds=").Append(Decimal(tenths / 10).view()).Append(".").Append(Decimal(tenths % 10).view());
  line.Append(" skipped=");
  AppendQuoted(line, NamesOfRows(tool.package_in_progress.skipped(), ",").view());
  line.Append(" unregistered=");
  AppendQuoted(line, NamesOfRows(tool.package_in_progress.unregistered(), " ").view());
  return line;
}

std::uint32_t RunEnd::Finish(std::uint32_t status, Gate gate) {
  Tool& tool = tool_;
  const OutcomeStatus& row = EndRow(tool, status);
  const std::uint32_t ending = MappedStatus(tool.options.quiet && tool.options.msi_codes, row, status);
  if (std::uint32_t first = kNotEnded; !final_status_.compare_exchange_strong(first, ending)) return first;
  System& system = tool.system;
  const bool record = RunLogIsOpen();
  if (!record && !tool.options.quiet) return ending;
  const ClosingLine line = MakeClosingLine(row, status, ending);
  // At the watchdog's end, not into a log whose write has not come back.
  const bool closed = gate == Gate::kClosed;
  // What detection reads first: a run killed at its end (the watchdog's
  // last resort, Windows' seconds at a shutdown) loses the later ones.
  if (tool.options.quiet && !tool.options.check && machine_held_.load()) {
    WriteDetectionRecord(system, tool.options, tool.package_in_progress.unregistered(), ending, row, status);
  }
  if (tool.options.quiet) ReportTheEvent(system, row, tool.options.check, line.view());
  if (record && (!closed || ChannelIsFree(Channel::kLog))) LogLine(system, !closed).Add(line.view()).Finish();
  return ending;
}

}  // namespace zq
