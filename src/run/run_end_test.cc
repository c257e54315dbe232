// What every end of a run leaves: the event's type and ID for each status,
// the event source's registration, the detection record of a /quiet
// renewal, the closing line, and /returncodes:msi's codes; a failed event
// changes nothing else.
#include "run/run_end.h"

#include <algorithm>
#include <functional>
#include <map>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/outcome.h"
#include "console/process_end.h"
#include "support/case_name.h"
#include "support/installed_tool.h"

namespace zq {
namespace {

using testing_support::Called;
using testing_support::ClosingLine;
using testing_support::InstalledRunTest;
using testing_support::kPackages;
using testing_support::LogHeader;

const std::string kLog = "C:\\Logs\\zq.log";

std::string NoLineEnd(const std::string& line) { return line.substr(0, line.size() - 2); }

std::string Dword(std::uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                     static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
}

struct EventCase {
  const char* name;
  std::uint32_t status;
  std::uint16_t type;
  std::uint32_t id;
};

class EventTableTest : public testing::TestWithParam<EventCase> {};
ZQ_PRINT_CASE_NAME(EventCase)

TEST_P(EventTableTest, IdTellsTheStatusAndTypeHowTheRunWent) {
  EXPECT_EQ(EventType(GetParam().status), GetParam().type);
  EXPECT_EQ(EventId(GetParam().status), GetParam().id);
}

constexpr std::uint16_t kInformation = win::EVENTLOG_INFORMATION_TYPE;
constexpr std::uint16_t kWarning = win::EVENTLOG_WARNING_TYPE;
constexpr std::uint16_t kError = win::EVENTLOG_ERROR_TYPE;

INSTANTIATE_TEST_SUITE_P(
    Statuses, EventTableTest,
    testing::Values(EventCase{"Complete", 0, kInformation, 100}, EventCase{"RestartNeeded", 3010, kWarning, 300},
                    EventCase{"RestartStarted", 1641, kWarning, 301}, EventCase{"CtrlBreak", 1, kWarning, 101},
                    EventCase{"Closed", 2, kWarning, 102}, EventCase{"NoTempFolder", 29, kError, 129},
                    EventCase{"WriteFailed", 38, kError, 138}, EventCase{"LogNotOpened", 60, kError, 160},
                    EventCase{"NoInstallation", 61, kError, 161}, EventCase{"PackageFailed", 62, kError, 162},
                    EventCase{"Skipped", 63, kError, 163}, EventCase{"NotLaunched", 64, kError, 164},
                    EventCase{"SetupFailed", 65, kError, 165}, EventCase{"SetupTimedOut", 66, kWarning, 166},
                    EventCase{"CtrlC", 67, kWarning, 167}, EventCase{"PackageTimedOut", 68, kError, 168},
                    EventCase{"AnotherRenewal", 69, kWarning, 169}, EventCase{"BadArgument", 87, kError, 187}),
    CaseName());

struct MsiCase {
  const char* name;
  std::uint32_t status;
  std::uint32_t code;
};

class MsiCodeTest : public testing::TestWithParam<MsiCase> {};
ZQ_PRINT_CASE_NAME(MsiCase)

TEST_P(MsiCodeTest, MapsToTheCodeDistributionSystemsKnow) { EXPECT_EQ(MsiCode(GetParam().status), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(
    Statuses, MsiCodeTest,
    testing::Values(MsiCase{"Complete", 0, 0}, MsiCase{"RestartNeeded", 3010, 3010},
                    MsiCase{"RestartStarted", 1641, 1641}, MsiCase{"NotLaunched", 64, 1603},
                    MsiCase{"SetupTimedOut", 66, 1618}, MsiCase{"AnotherRenewal", 69, 1618},
                    MsiCase{"CtrlC", 67, 1602}, MsiCase{"CtrlBreak", 1, 1602}, MsiCase{"Closed", 2, 1602},
                    MsiCase{"BadArgument", 87, 1639}, MsiCase{"LogNotOpened", 60, 1622},
                    MsiCase{"NoInstallation", 61, 1603}, MsiCase{"PackageFailed", 62, 1603},
                    MsiCase{"Skipped", 63, 1603}, MsiCase{"SetupFailed", 65, 1603},
                    MsiCase{"PackageTimedOut", 68, 1603}, MsiCase{"NoTempFolder", 29, 1603},
                    MsiCase{"WriteFailed", 38, 1603}, MsiCase{"BadBatchName", 43, 1603}),
    CaseName());

struct RunEndTest : InstalledRunTest {
  const std::map<std::string, FakeRegistry::Value>* Record() const {
    const auto key = system.written_keys.find(kRecordKey);
    return key != system.written_keys.end() ? &key->second : nullptr;
  }
  std::string Log() { return system.files[kLog].content; }
};

TEST_F(RunEndTest, CompleteRenewalLeavesItsRecordThenItsEventThenItsClosingLine) {
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  ASSERT_EQ(system.events.size(), 1u);
  const FakeRecords::Event& event = system.events[0];
  EXPECT_EQ(event.type, win::EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(event.event_id, 100u);
  EXPECT_EQ(event.strings, std::vector<std::string>{NoLineEnd(ClosingLine("quiet", 0))});
  // The source, registered the first time with eventcreate's message file.
  const auto& source = system.written_keys.at(kEventSourceKey);
  EXPECT_EQ(source.at("EventMessageFile").type, win::REG_EXPAND_SZ);
  EXPECT_EQ(source.at("EventMessageFile").data, std::string("%SystemRoot%\\System32\\EventCreate.exe") + '\0');
  EXPECT_EQ(source.at("TypesSupported").type, win::REG_DWORD);
  EXPECT_EQ(source.at("TypesSupported").data, Dword(7));
  ASSERT_NE(Record(), nullptr);
  EXPECT_EQ(Record()->at("LastStatus").type, win::REG_DWORD);
  EXPECT_EQ(Record()->at("LastStatus").data, Dword(0));
  EXPECT_EQ(Record()->at("LastRun").type, win::REG_SZ);
  EXPECT_EQ(Record()->at("LastRun").data, std::string("2026-12-18T09:05:07+01:00") + '\0');
  EXPECT_EQ(Record()->at("Version").data, std::string("1.0.0") + '\0');
  // What detection reads comes first, so that a run killed at its end loses
  // the least of it: the record, then the event, then the log's closing line.
  EXPECT_EQ(Log().substr(Log().size() - ClosingLine("quiet", 0).size()), ClosingLine("quiet", 0));
  const auto record = testing_support::Position(system, "RegCreateKeyExA HKLM\\SOFTWARE\\Quarv Vantrel\\ZqRenew 0 0x2");
  const auto version = testing_support::Position(system, "RegSetValueExA Version 1");
  const auto reported = testing_support::Position(system, "ReportEventW");
  const auto closing = std::find_if(system.calls.begin(), system.calls.end(), [](const std::string& call) {
                         return call.rfind("WriteFile ", 0) == 0 && call.find(" end host=") != std::string::npos;
                       }) - system.calls.begin();
  EXPECT_LT(record, version);
  EXPECT_LT(version, reported);
  EXPECT_LT(reported, closing);
  for (const std::string& call : system.calls) EXPECT_EQ(call.find('!'), std::string::npos) << call;
}

TEST_F(RunEndTest, SourceIsRegisteredOnlyTheFirstTime) {
  system.written_keys[kEventSourceKey];  // an earlier run's
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_FALSE(Called(system, "RegSetValueExA EventMessageFile"));
  EXPECT_EQ(system.events.size(), 1u);
}

TEST_F(RunEndTest, SkippedPackagesAreNamedAndRecorded) {
  system.modules.erase(kPackages + "ZqDunmire.dll");
  system.modules.erase(kPackages + "ZqFennick.dll");
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 63);
  const std::string closing = ClosingLine("quiet", 63, "0.0", "ZqDunmire.dll,ZqFennick.dll");
  EXPECT_EQ(Log().substr(Log().size() - closing.size()), closing);
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.events[0].type, win::EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(system.events[0].event_id, 163u);
  ASSERT_NE(Record(), nullptr);
  EXPECT_EQ(Record()->at("LastStatus").data, Dword(63));
}

TEST_F(RunEndTest, CheckLeavesItsEventAndNoRecord) {
  EXPECT_EQ(Run({"/check", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(Record(), nullptr);
  EXPECT_FALSE(Called(system, "RegCreateKeyExA HKLM\\SOFTWARE"));
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.events[0].strings[0], NoLineEnd(ClosingLine("check", 0)));
  EXPECT_EQ(Log().rfind("\xEF\xBB\xBF" + LogHeader("check"), 0), 0u) << Log();
  EXPECT_EQ(system.events[0].event_id, 500u);
  EXPECT_EQ(system.events[0].type, win::EVENTLOG_INFORMATION_TYPE);
}

// A dry run's events lie in a range of their own, beside the renewal's:
// a query of the renewals' failures leaves them out. What a renewal would
// end with is a warning, whatever its type as a renewal's.
TEST_F(RunEndTest, CheckEventsHaveIdsOfTheirOwn) {
  const std::vector<std::pair<std::function<void(FakeSystem&)>, std::pair<int, std::uint32_t>>> cases = {
      {[](FakeSystem& s) { s.files.erase(kPackages + "ZqElvast.dll"); }, {63, 563}},
      {[](FakeSystem& s) { s.install_dir.reset(); }, {61, 561}},
      {[](FakeSystem& s) { s.environment["TEMP"] = "C:\\Gone"; }, {29, 529}},
  };
  for (const auto& [arrange, expected] : cases) {
    FakeSystem check;
    testing_support::InstallVisualStudio(check);
    arrange(check);
    EXPECT_EQ(testing_support::RunToTheEnd(check, {"/check"}), expected.first);
    ASSERT_EQ(check.events.size(), 1u);
    EXPECT_EQ(check.events[0].event_id, expected.second);
    EXPECT_EQ(check.events[0].type, win::EVENTLOG_WARNING_TYPE);
  }
}

// Another renewal held the machine to the limit: this run never had it, so
// it adds nothing to the log and leaves no record, but its event tells.
TEST_F(RunEndTest, RunThatNeverHeldTheMachineLeavesOnlyItsEvent) {
  system.mutex_held_by_other = true;
  system.files[kLog].content = "the other run\r\n";
  EXPECT_EQ(Run({"/quiet", "/timeout:4", "/log:C:\\Logs\\zq.log"}), 69);
  EXPECT_EQ(Log(), "the other run\r\n");
  EXPECT_EQ(Record(), nullptr);
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.events[0].event_id, 169u);
  EXPECT_EQ(system.events[0].type, win::EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(system.events[0].strings[0].find("status=69 "), system.events[0].strings[0].find("status="));
}

// Attended, nothing new is written, and a run without a log asks nothing more
// of the system than it did.
TEST_F(RunEndTest, AttendedRunLeavesNoEventAndNoRecord) {
  system.input = {KeyPress('k')};
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(system.events.empty());
  EXPECT_TRUE(system.written_keys.empty());
  for (const char* call : {"RegCreateKeyExA", "RegisterEventSourceW", "GetTimeZoneInformation", "GetTickCount",
                           "GetCurrentProcessId", "GetComputerNameA", "LookupAccountSidA"}) {
    EXPECT_FALSE(Called(system, call)) << call;
  }
}

TEST_F(RunEndTest, AttendedRunWithALogClosesItsRecord) {
  system.input = {KeyPress('k')};
  EXPECT_EQ(Run({"/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_TRUE(system.events.empty());
  EXPECT_TRUE(system.written_keys.empty());
  // The attended run's fixed 30 seconds for the setup.
  const std::string closing = ClosingLine("attended", 0, "30.0");
  EXPECT_EQ(Log().substr(Log().size() - closing.size()), closing);
}

// A package whose code crashes is a failed package: the run ends as one
// does (62 unattended, the final prompt attended), with its closing line,
// event and record. The crash ended the worker, where the package's code
// ran; the tool's own process ends as after any other run.
TEST_F(RunEndTest, PackageThatCrashesEndsTheRunAsAFailedPackageDoes) {
  struct Case {
    std::vector<const char*> args;
    std::uint32_t status;
    const char* mode;
  };
  for (const Case& c : {Case{{"/quiet", "/log:C:\\Logs\\zq.log"}, 62, "quiet"},
                        Case{{"/log:C:\\Logs\\zq.log"}, 0, "attended"}}) {
    SCOPED_TRACE(c.mode);
    FakeSystem crashing;
    testing_support::InstallVisualStudio(crashing);
    crashing.input = {KeyPress('k')};
    crashing.modules[kPackages + "ZqCorvel.dll"].crashes["DllRegisterServer"] = {0xC0000005u, 0x1234};
    Tool tool(crashing);
    const std::optional<std::uint32_t> ended = ExitOf([&] {
      EndTheProcess(crashing, static_cast<std::uint32_t>(testing_support::RunToTheEnd(crashing, c.args, &tool)));
    });
    EXPECT_EQ(ended, c.status);
    EXPECT_EQ(crashing.worker.ended, 0xC0000005u);
    EXPECT_TRUE(Called(crashing, "ExitProcess " + std::to_string(c.status)));
    EXPECT_FALSE(Called(crashing, "TerminateProcess self"));
    const std::string out = crashing.Stdout();
    const std::string line =
        " Error while registering ZqCorvel.dll: \r\n"
        " the package's code crashed (exception 0xC0000005 at ZqCorvel.dll+0x1234)\r\n";
    const std::string after = c.status == 0 ? " Press any key to exit program\r\n" : "";
    EXPECT_EQ(out.substr(out.size() - line.size() - after.size()), line + after);
    const std::string log = crashing.files[kLog].content;
    // Left unregistered: the package whose call crashed, and the rows after it.
    const std::string closing = ClosingLine(c.mode, static_cast<int>(c.status), "0.0", "",
                                            "ZqCorvel.dll ZqDunmire.dll ZqElvast.dll ZqFennick.dll");
    EXPECT_EQ(log.substr(log.size() - closing.size()), closing);
    if (c.status == 62) {
      ASSERT_EQ(crashing.events.size(), 1u);
      EXPECT_EQ(crashing.events[0].event_id, 162u);
      EXPECT_EQ(crashing.events[0].type, win::EVENTLOG_ERROR_TYPE);
      EXPECT_EQ(crashing.written_keys.at(kRecordKey).at("LastStatus").data, Dword(62));
    }
  }
}

// Whatever becomes of the event, the run ends as it would, with the same
// lines, log and record.
TEST_F(RunEndTest, FailedEventChangesNothingElse) {
  FakeSystem working;
  testing_support::InstallVisualStudio(working);
  ASSERT_EQ(testing_support::RunToTheEnd(working, {"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  const auto fail_register = [](FakeSystem& s) { s.register_source_error = 5u; };
  const auto fail_report = [](FakeSystem& s) { s.report_error = 1502u; };  // ERROR_LOG_FILE_FULL
  // A source that cannot be registered still reports (Windows then shows
  // the text without its message file); the others report nothing.
  const auto fail_source_key = [](FakeSystem& s) { s.create_key_status[kEventSourceKey] = 5; };
  for (const auto& fail : {std::function<void(FakeSystem&)>(fail_register), std::function<void(FakeSystem&)>(fail_report),
                           std::function<void(FakeSystem&)>(fail_source_key)}) {
    FakeSystem failing;
    testing_support::InstallVisualStudio(failing);
    fail(failing);
    EXPECT_EQ(testing_support::RunToTheEnd(failing, {"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
    EXPECT_EQ(failing.events.size(), failing.create_key_status.empty() ? 0u : 1u);
    EXPECT_EQ(failing.Stdout(), working.Stdout());
    EXPECT_EQ(failing.stderr_text, "");
    EXPECT_EQ(failing.files["C:\\Logs\\zq.log"].content, working.files["C:\\Logs\\zq.log"].content);
    EXPECT_EQ(failing.written_keys.at(kRecordKey).at("LastStatus").data, Dword(0));
  }
}

TEST_F(RunEndTest, RecordThatCannotBeWrittenChangesNothingElse) {
  system.create_key_status[kRecordKey] = 5;
  EXPECT_EQ(Run({"/quiet"}), 0);
  EXPECT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.stderr_text, "");
}

struct MsiRunCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::vector<const char*> args;
  int status;
};

class MsiRunTest : public testing::TestWithParam<MsiRunCase> {};
ZQ_PRINT_CASE_NAME(MsiRunCase)

// The run ends with the mapped code; the record holds it too, and the
// event's ID still tells the tool's own status.
TEST_P(MsiRunTest, EndsWithTheMappedCode) {
  FakeSystem system;
  testing_support::InstallVisualStudio(system);
  GetParam().arrange(system);
  EXPECT_EQ(testing_support::RunToTheEnd(system, GetParam().args), GetParam().status);
  const auto record = system.written_keys.find(kRecordKey);
  if (record != system.written_keys.end()) {
    EXPECT_EQ(record->second.at("LastStatus").data, Dword(static_cast<std::uint32_t>(GetParam().status)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MsiRunTest,
    testing::Values(
        MsiRunCase{"Complete", [](FakeSystem&) {}, {"/quiet", "/returncodes:msi"}, 0},
        MsiRunCase{"Skipped", [](FakeSystem& s) { s.modules.erase(kPackages + "ZqElvast.dll"); },
                   {"/quiet", "/returncodes:msi"}, 1603},
        MsiRunCase{"AnotherRenewal", [](FakeSystem& s) { s.mutex_held_by_other = true; },
                   {"/quiet", "/timeout:4", "/returncodes:msi"}, 1618},
        MsiRunCase{"SetupRestart", [](FakeSystem& s) { s.process_exit_code = 3010; },
                   {"/quiet", "/returncodes:msi"}, 3010},
        MsiRunCase{"SetupRestartOwnCodes", [](FakeSystem& s) { s.process_exit_code = 3010; }, {"/quiet"}, 3010},
        MsiRunCase{"SetupRestartStarted", [](FakeSystem& s) { s.process_exit_code = 1641; }, {"/quiet"}, 1641},
        // Skipped packages make the renewal incomplete, whatever devenv says.
        MsiRunCase{"SetupRestartButSkipped",
                   [](FakeSystem& s) {
                     s.process_exit_code = 3010;
                     s.modules.erase(kPackages + "ZqElvast.dll");
                   },
                   {"/quiet"}, 63},
        MsiRunCase{"SetupFailed", [](FakeSystem& s) { s.process_exit_code = 5; }, {"/quiet", "/returncodes:msi"}, 1603},
        MsiRunCase{"NoTempFolder", [](FakeSystem& s) { s.environment["TEMP"] = "C:\\Gone"; },
                   {"/quiet", "/returncodes:msi"}, 1603},
        MsiRunCase{"BadArgument", [](FakeSystem&) {}, {"/quiet", "/returncodes:msi", "/q"}, 1639},
        MsiRunCase{"LogNotOpened", [](FakeSystem& s) { s.create_errors["C:\\No\\zq.log"] = 3; },
                   {"/quiet", "/returncodes:msi", "/log:C:\\No\\zq.log"}, 1622},
        MsiRunCase{"CheckSkipped", [](FakeSystem& s) { s.files.erase(kPackages + "ZqElvast.dll"); },
                   {"/check", "/returncodes:msi"}, 1603},
        // Attended runs keep their 0; /returncodes:msi alone starts none.
        MsiRunCase{"Attended", [](FakeSystem& s) { s.input = {KeyPress('k')}; }, {"/log:C:\\Logs\\zq.log"}, 0},
        MsiRunCase{"AttendedRefused", [](FakeSystem&) {}, {"/returncodes:msi"}, 1639}),
    CaseName());

// A log-off of some user reaches a run that a service started: the run
// goes on to its end. The system's shutdown ends it as the window's
// closing does, with its closing line, event and record. (Neither event
// can be raised from outside, under Wine or by GenerateConsoleCtrlEvent.)
TEST_F(RunEndTest, LogOffLeavesTheRunGoingAndShutdownEndsItWithItsRecord) {
  system.on_launch = [](FakeSystem& s) { EXPECT_EQ(s.control_handler(win::CTRL_LOGOFF_EVENT), 1); };
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_EQ(LastLine(), " All DLLs successfully registered\r\n");
  EXPECT_EQ(Record()->at("LastStatus").data, Dword(0));

  FakeSystem shut;
  testing_support::InstallVisualStudio(shut);
  shut.on_launch = [](FakeSystem& s) { s.control_handler(win::CTRL_SHUTDOWN_EVENT); };
  EXPECT_EQ(testing_support::RunToTheEnd(shut, {"/quiet", "/log:C:\\Logs\\zq.log"}), 2);
  EXPECT_EQ(shut.stderr_text, "zqrenew: program aborting due to system-SHUTDOWN event\r\n");
  EXPECT_EQ(shut.written_keys.at(kRecordKey).at("LastStatus").data, Dword(2));
  ASSERT_EQ(shut.events.size(), 1u);
  EXPECT_EQ(shut.events.at(0).event_id, 102u);
  EXPECT_NE(shut.files[kLog].content.find(" status=2 "), std::string::npos) << shut.files[kLog].content;
}

// Status 2 by its cause: the window's close is the user's exit (1602); a
// shutdown during the passes leaves packages unregistered, and the try
// after the restart does better (1618). Each has its own reason in the
// record and the closing line, and the event of their status.
struct ShutCase {
  const char* name;
  std::uint32_t event;
  bool msi;
  std::uint32_t ending;
  const char* reason;
};

class ShutEndTest : public testing::TestWithParam<ShutCase> {};
ZQ_PRINT_CASE_NAME(ShutCase)

TEST_P(ShutEndTest, StatusTwoEndsByItsCause) {
  const ShutCase& c = GetParam();
  FakeSystem system;
  testing_support::InstallVisualStudio(system);
  system.on_launch = [&c](FakeSystem& s) { s.control_handler(c.event); };
  std::vector<const char*> args = {"/quiet", "/log:C:\\Logs\\zq.log"};
  if (c.msi) args.push_back("/returncodes:msi");
  EXPECT_EQ(testing_support::RunToTheEnd(system, args), static_cast<int>(c.ending));
  const auto& record = system.written_keys.at(kRecordKey);
  EXPECT_EQ(record.at("LastStatus").data, Dword(c.ending));
  EXPECT_EQ(record.at("ToolStatus").data, Dword(2));
  EXPECT_EQ(record.at("Reason").data, std::string(c.reason) + '\0');
  const std::string log = system.files[kLog].content;
  EXPECT_NE(log.find(" status=" + std::to_string(c.ending) + " tool_status=2 reason=" + c.reason + " seconds="),
            std::string::npos)
      << log;
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_EQ(system.events.at(0).event_id, 102u);
  EXPECT_EQ(system.events.at(0).type, kWarning);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ShutEndTest,
    testing::Values(ShutCase{"WindowClosed", win::CTRL_CLOSE_EVENT, false, 2, "console-closed"},
                    ShutCase{"WindowClosedMsi", win::CTRL_CLOSE_EVENT, true, 1602, "console-closed"},
                    ShutCase{"Shutdown", win::CTRL_SHUTDOWN_EVENT, false, 2, "shutdown"},
                    ShutCase{"ShutdownMsi", win::CTRL_SHUTDOWN_EVENT, true, 1618, "shutdown"}),
    CaseName());

// The account's name is looked up only once the limit is in force: a
// lookup that waits on a domain controller past the limit leaves the
// account's SID, read from the token, in the closing line.
TEST_F(RunEndTest, AccountLookupThatOutlastsTheLimitLeavesTheSidInTheLine) {
  system.calls.on_call = [this](const std::string& call) {
    if (call == "LookupAccountSidA") system.RunThread();
  };
  EXPECT_EQ(Run({"/quiet", "/timeout:5"}), 68);
  ASSERT_EQ(system.events.size(), 1u);
  ASSERT_EQ(system.events.at(0).strings.size(), 1u);
  const std::string& line = system.events.at(0).strings.at(0);
  EXPECT_NE(line.find(" mode=quiet user=\"S-1-5-21-1085031214-1563985344-725345543-1001\" pid=4312 status=68 "),
            std::string::npos)
      << line;
}

// A lookup of the account's name that fails (no domain controller answers,
// a SID that maps to no account) leaves the SID, read from the token, in
// the closing line, as does one that outlasts the limit.
TEST_F(RunEndTest, FailedAccountLookupLeavesTheSidInTheLine) {
  system.lookup_error = 1332;  // ERROR_NONE_MAPPED
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_NE(Log().find(" mode=quiet user=\"S-1-5-21-1085031214-1563985344-725345543-1001\" pid=4312 status=0 "),
            std::string::npos)
      << Log();
  EXPECT_TRUE(Called(system, "LookupAccountSidA"));
}

// Each end in both mappings: the exit status and LastStatus follow
// /returncodes:msi, while ToolStatus, Reason, the closing line's
// tool_status= and reason=, and the event's type and ID keep the tool's own.
struct OwnEndCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::uint32_t status;  // the tool's own
  std::uint32_t msi;     // with /returncodes:msi
  const char* reason;
  std::uint16_t type;
  std::uint32_t id;
};

class OwnEndTest : public testing::TestWithParam<OwnEndCase> {};
ZQ_PRINT_CASE_NAME(OwnEndCase)

const std::string kBatch = "C:\\Temp\\HALSK.bat";

void OnBatchClosed(FakeSystem& system, std::function<void(FakeSystem::File&)> change) {
  system.on_file_closed = [change](FakeSystem& s, const std::string& path) {
    if (path == kBatch) change(s.files[path]);
  };
}

TEST_P(OwnEndTest, RecordAndEventKeepTheToolsOwnEndInEitherMapping) {
  const OwnEndCase& c = GetParam();
  std::vector<std::pair<std::uint16_t, std::uint32_t>> events;
  for (const bool msi : {false, true}) {
    SCOPED_TRACE(msi ? "/returncodes:msi" : "own codes");
    FakeSystem system;
    testing_support::InstallVisualStudio(system);
    c.arrange(system);
    std::vector<const char*> args = {"/quiet", "/log:C:\\Logs\\zq.log"};
    if (msi) args.push_back("/returncodes:msi");
    const std::uint32_t ending = msi ? c.msi : c.status;
    EXPECT_EQ(testing_support::RunToTheEnd(system, args), static_cast<int>(ending));
    const auto& record = system.written_keys.at(kRecordKey);
    EXPECT_EQ(record.at("LastStatus").data, Dword(ending));
    EXPECT_EQ(record.at("ToolStatus").type, win::REG_DWORD);
    EXPECT_EQ(record.at("ToolStatus").data, Dword(c.status));
    EXPECT_EQ(record.at("Reason").type, win::REG_SZ);
    EXPECT_EQ(record.at("Reason").data, std::string(c.reason) + '\0');
    const std::string log = system.files["C:\\Logs\\zq.log"].content;
    const std::string keys = " status=" + std::to_string(ending) + " tool_status=" + std::to_string(c.status) +
                             " reason=" + c.reason + " seconds=";
    EXPECT_NE(log.find(keys, log.rfind("zqrenew 1.0.0 end ")), std::string::npos) << log;
    ASSERT_EQ(system.events.size(), 1u);
    EXPECT_NE(system.events[0].strings[0].find(keys), std::string::npos);
    events.emplace_back(system.events[0].type, system.events[0].event_id);
  }
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected(2, {c.type, c.id});
  EXPECT_EQ(events, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OwnEndTest,
    testing::Values(
        OwnEndCase{"Complete", [](FakeSystem&) {}, 0, 0, "complete", kInformation, 100},
        OwnEndCase{"Skipped", [](FakeSystem& s) { s.modules.erase(kPackages + "ZqElvast.dll"); }, 63, 1603,
                   "packages-skipped", kError, 163},
        OwnEndCase{"SetupFailed", [](FakeSystem& s) { s.process_exit_code = 5; }, 65, 1603, "setup-failed", kError,
                   165},
        OwnEndCase{"SetupTimedOut", [](FakeSystem& s) { s.process_exit_code.reset(); }, 66, 1618, "setup-timeout",
                   kWarning, 166},
        OwnEndCase{"RestartNeeded", [](FakeSystem& s) { s.process_exit_code = 3010; }, 3010, 3010, "restart-needed",
                   kWarning, 300},
        // A 64 that a later try can mend: another process held the batch
        // open (32) or changed it (13) ...
        OwnEndCase{"BatchHeld",
                   [](FakeSystem& s) { OnBatchClosed(s, [](FakeSystem::File& f) { f.held_for_writing = true; }); }, 64,
                   1618, "batch-held", kWarning, 164},
        OwnEndCase{"BatchChanged",
                   [](FakeSystem& s) { OnBatchClosed(s, [](FakeSystem::File& f) { f.content += "start calc\r\n"; }); },
                   64, 1618, "batch-held", kWarning, 164},
        // ... or its deletion pending under another's open handle; a name
        // held by what stays until someone removes it is a reason of its own.
        OwnEndCase{"BatchDeletionPending",
                   [](FakeSystem& s) { s.files["C:\\Temp\\HALSK.bat"].held_sharing_delete = true; }, 64, 1618,
                   "batch-held", kWarning, 164},
        OwnEndCase{"BatchNameTaken", [](FakeSystem& s) { s.files["C:\\Temp\\HALSK.bat"].read_only = true; }, 64,
                   1603, "batch-name-taken", kError, 164},
        // ... and those it cannot: no devenv, the IDE folder a file (267),
        // a % in TEMP (123), cmd not started.
        OwnEndCase{"NoDevenv", [](FakeSystem& s) { s.files.erase(testing_support::kIde + "devenv.com"); }, 64, 1603,
                   "setup-not-launched", kError, 164},
        OwnEndCase{"IdeFolderIsAFile",
                   [](FakeSystem& s) {
                     s.folders.erase(testing_support::kIde);
                     s.files.erase(testing_support::kIde + "devenv.com");
                     s.files[testing_support::kIde] = FakeSystem::File{};
                   },
                   64, 1603, "setup-not-launched", kError, 164},
        OwnEndCase{"PercentInTemp",
                   [](FakeSystem& s) {
                     s.environment["TEMP"] = "C:\\T%X%";
                     s.folders.insert("C:\\T%X%\\");
                   },
                   64, 1603, "setup-not-launched", kError, 164},
        OwnEndCase{"CmdDoesNotStart", [](FakeSystem& s) { s.create_process_error = 2; }, 64, 1603,
                   "setup-not-launched", kError, 164},
        OwnEndCase{"NoTempFolder", [](FakeSystem& s) { s.environment["TEMP"] = "C:\\Gone"; }, 29, 1603,
                   "temp-not-found", kError, 129}),
    CaseName());

// The closing line is key=value throughout: the account, which holds a
// blank, and the files skipped are in quotes.
TEST_F(RunEndTest, ClosingLineIsKeyValueWithQuotedValues) {
  system.modules.erase(kPackages + "ZqDunmire.dll");
  system.modules.erase(kPackages + "ZqFennick.dll");
  EXPECT_EQ(Run({"/quiet", "/returncodes:msi", "/log:C:\\Logs\\zq.log"}), 1603);
  const std::string log = Log();
  EXPECT_EQ(log.substr(log.rfind("zqrenew 1.0.0 end ")),
            "zqrenew 1.0.0 end host=WS0042 time=2026-12-18T09:05:07+01:00 mode=quiet user=\"NT AUTHORITY\\SYSTEM\" "
            "pid=4312 status=1603 tool_status=63 reason=packages-skipped seconds=0.0 "
            "skipped=\"ZqDunmire.dll,ZqFennick.dll\" unregistered=\"\"\r\n");
}

// A quote inside a value is doubled, so that a reader finds the value's end;
// a host name, bare as a rule, is quoted should it hold a blank or a quote.
TEST_F(RunEndTest, QuoteInAValueIsDoubled) {
  system.account_name = "o\"brien x";
  system.computer_name = "WS \"42\"";
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 0);
  EXPECT_NE(Log().find(" end host=\"WS \"\"42\"\"\" time="), std::string::npos) << Log();
  EXPECT_NE(Log().find(" user=\"NT AUTHORITY\\o\"\"brien x\" pid=4312 "), std::string::npos) << Log();
}

// /check ends as the renewal would, with its reason: a batch's name held
// by a folder is batch-name-taken, not setup-not-launched.
TEST_F(RunEndTest, CheckTellsTheBatchNameTakenByItsReason) {
  system.folders.insert("C:\\Temp\\HALSK.bat\\");
  EXPECT_EQ(Run({"/check", "/returncodes:msi", "/log:C:\\Logs\\zq.log"}), 1603);
  EXPECT_NE(Log().find(" status=1603 tool_status=64 reason=batch-name-taken "), std::string::npos) << Log();
  system.folders.erase("C:\\Temp\\HALSK.bat\\");
  system.files["C:\\Temp\\HALSK.bat"].delete_pending = true;
  EXPECT_EQ(Run({"/check", "/returncodes:msi", "/log:C:\\Logs\\zq.log"}), 1618);
  EXPECT_NE(Log().find(" status=1618 tool_status=64 reason=batch-held "), std::string::npos) << Log();
}

// /check names the files a renewal would skip.
TEST_F(RunEndTest, CheckNamesTheFilesARenewalWouldSkip) {
  system.files.erase(kPackages + "ZqDunmire.dll");
  system.files.erase(kPackages + "ZqBaldor.dll");
  EXPECT_EQ(Run({"/check", "/log:C:\\Logs\\zq.log"}), 63);
  EXPECT_NE(Log().find(" status=63 tool_status=63 reason=packages-skipped seconds=0.0 "
                       "skipped=\"ZqBaldor.dll,ZqDunmire.dll\" unregistered=\"\"\r\n"),
            std::string::npos)
      << Log();
}

TEST_F(RunEndTest, SetupThatAsksForARestartIsACompleteRenewal) {
  system.process_exit_code = 3010;
  EXPECT_EQ(Run({"/quiet"}), 3010);
  EXPECT_EQ(LastLine(), " All DLLs successfully registered; devenv /setup asks for a restart (3010)\r\n");
  EXPECT_EQ(system.events.at(0).type, win::EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(system.events.at(0).event_id, 300u);
}

// A message the console wraps is one line of the log, in UTF-8.
TEST_F(RunEndTest, WrappedMessageIsOneUtf8LineOfTheLog) {
  const std::string root = "C:\\Program Files\\Microsoft Visual Studio 8 \xE9\\";
  system.install_dir = root + "Common7\\IDE\\" + '\0';
  system.folders.insert(root + "Common7\\IDE\\");
  system.files[root + "Common7\\IDE\\devenv.com"];
  system.files[root + "Common7\\Tools\\vsvars32.bat"];
  for (const char* name : testing_support::kPackageFiles) {
    if (std::string(name) == "ZqDunmire.dll") continue;
    system.modules[root + "Quarv Vantrel\\ZqPackages\\" + name].exports = {{"DllRegisterServer", 0},
                                                                          {"DllUnregisterServer", 0}};
  }
  system.system_texts[126] = "Module not found.\r\n";
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 63);
  const std::string error = " Error while loading " + root + "Quarv Vantrel\\ZqPackages\\ZqDunmire.dll: Module not found.";
  // On the console, wrapped at 80 columns, its bytes as they are.
  EXPECT_EQ(system.Stdout().find(error), std::string::npos);
  const std::string path = "loading " + root + "Quarv Vantrel\\ZqPackages\\ZqDunmire.dll";
  EXPECT_NE(system.Stdout().find(" Error while \r\n " + path.substr(0, 79) + "\r\n " + path.substr(79) +
                                 ": Module not found.\r\n\r\n"),
            std::string::npos)
      << system.Stdout();
  std::string utf8 = error;
  utf8.replace(utf8.find('\xE9'), 1, "\xC3\xA9");
  EXPECT_NE(Log().find("\r\n" + utf8 + "\r\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find(" Visual Studio 2005 installed at C:\\Program Files\\Microsoft Visual Studio 8 \xC3\xA9\\\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zq
