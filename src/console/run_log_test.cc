// The run log (/log:FILE): its header and every line of both streams in
// order, the lines no console could show, and the log that cannot be had.
#include "console/run_log.h"

#include <string>

#include <gtest/gtest.h>

#include "support/installed_tool.h"

namespace zq {
namespace {

using testing_support::Called;
using testing_support::ClosingLine;
using testing_support::LogHeader;
using testing_support::InstallVisualStudio;
using testing_support::RunToTheEnd;
using testing_support::Transcript;

const std::string kLog = "C:\\Logs\\zq.log";

TEST(RunLogTest, HoldsAHeaderThenEveryLineOfBothStreamsInOrder) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.environment["TEMP"] = "C:\\Gone";
  system.create_errors["C:\\Gone\\HALSK.bat"] = 3;
  system.files["C:\\Logs\\zq.log"].content = "an earlier run\r\n";
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:C:\\Logs\\zq.log"}), 29);
  EXPECT_EQ(system.files["C:\\Logs\\zq.log"].content,
            "an earlier run\r\n" + LogHeader("renewal") + Transcript({}) +
                "zqrenew fatal error (29): file not found, unit 1, file C:\\Gone\\HALSK.bat\r\n" +
                ClosingLine("quiet", 29));
  // Shared for writing too, so that another run can open it and wait.
  EXPECT_TRUE(Called(system, "CreateFileA C:\\Logs\\zq.log 0x4 0x7 4 0x200080"));
}

TEST(RunLogTest, KeepsTheLinesNoConsoleCouldShow) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.std_output = nullptr;
  system.conout_available = false;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:C:\\zq.log"}), 0);
  const std::string& log = system.files["C:\\zq.log"].content;
  EXPECT_EQ(log, "\xEF\xBB\xBF" + LogHeader("renewal") + Transcript({"All DLLs successfully registered"}) +
                     ClosingLine("quiet", 0));
}

TEST(RunLogTest, LogThatCannotBeOpenedEndsTheRunBeforeTheRegistry) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.create_errors["C:\\No\\zq.log"] = 3;
  system.system_texts[3] = "Path not found.\r\n";
  EXPECT_EQ(RunToTheEnd(system, {"/log:C:\\No\\zq.log"}), 60);
  EXPECT_EQ(system.stderr_text,
            "zqrenew: Path not found.\r\nzqrenew fatal error (60): log file cannot be opened, unit 2, file "
            "C:\\No\\zq.log\r\n");
  EXPECT_FALSE(Called(system, "RegOpenKeyExA"));
  EXPECT_TRUE(system.stdout_lines.empty());
}

// The log is opened by exactly the name given: a name that the ANSI code
// page lacks a character of is refused, never opened as its look-alike
// (fullwidth t's best fit is t). One in the code page is opened as it stands.
TEST(RunLogTest, LogNamedOutsideTheCodePageIsRefused) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.system_texts[1113] = "No mapping for the Unicode character exists in the target multi-byte code page.\r\n";
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:C:\\zl\\\uFF54.log"}), 60);
  EXPECT_EQ(system.stderr_text,
            "zqrenew: No mapping for the Unicode character exists in the target multi-byte code page.\r\n"
            "zqrenew fatal error (60): log file cannot be opened, unit 2, file C:\\zl\\?.log\r\n");
  EXPECT_FALSE(Called(system, "CreateFileA"));
  EXPECT_EQ(system.files.count("C:\\zl\\t.log"), 0u);

  FakeSystem in_code_page;
  InstallVisualStudio(in_code_page);
  in_code_page.folders.insert("C:\\zl\\");
  EXPECT_EQ(RunToTheEnd(in_code_page, {"/quiet", "/log:C:\\zl\\\u00E9t\u00E9.log"}), 0);
  EXPECT_EQ(in_code_page.files.count("C:\\zl\\\xE9t\xE9.log"), 1u);
}

// A log that is a link to some other file is not written: that file could
// be any the administrator may write.
TEST(RunLogTest, LinkedLogEndsTheRunUntouched) {
  for (bool reparse : {false, true}) {
    FakeSystem system;
    InstallVisualStudio(system);
    system.system_texts[1920] = "The file cannot be accessed by the system.\r\n";
    system.files["C:\\Logs\\zq.log"].content = "[boot loader]\r\n";
    system.files["C:\\Logs\\zq.log"].links = reparse ? 1 : 2;
    system.files["C:\\Logs\\zq.log"].reparse_point = reparse;
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:C:\\Logs\\zq.log"}), 60);
    EXPECT_EQ(system.stderr_text,
              "zqrenew: The file cannot be accessed by the system.\r\nzqrenew fatal error (60): log file cannot be "
              "opened, unit 2, file C:\\Logs\\zq.log\r\n");
    EXPECT_EQ(system.files["C:\\Logs\\zq.log"].content, "[boot loader]\r\n");
    EXPECT_FALSE(Called(system, "RegOpenKeyExA"));
  }
}

// A log the open made, whose final path no call gives (a volume with neither
// a device name nor a DOS one): refused as one that cannot be checked, and
// not left behind, empty. A file that was there is left as it is.
TEST(RunLogTest, RefusedLogThatTheOpenMadeIsNotLeftBehind) {
  for (const bool existed : {false, true}) {
    FakeSystem system;
    InstallVisualStudio(system);
    system.drives_without_nt_name.insert('T');
    system.drives_unknown_to_mount_manager.insert('T');
    system.folders.insert("T:\\");
    if (existed) system.files["T:\\zq.log"].content = "earlier\r\n";
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:T:\\zq.log"}), 60) << existed;
    EXPECT_EQ(system.files.count("T:\\zq.log"), existed ? 1u : 0u) << existed;
    if (existed) {
      EXPECT_EQ(system.files["T:\\zq.log"].content, "earlier\r\n");
    }
  }
}

// A refused log that this open made is deleted through the handle that
// made it, never by its name, which may be another file's by the time of
// the check; the name goes with the last handle. Windows XP has no such
// call: there it goes by its name, as the check there sees only the file's
// attributes and names.
TEST(RunLogTest, RefusedLogIsDeletedThroughItsOwnHandle) {
  for (const bool xp : {false, true}) {
    FakeSystem system;
    InstallVisualStudio(system);
    system.folders.insert("C:\\Logs\\");
    system.has_final_path_call = !xp;
    // Made a link to another file under the run, once made.
    system.calls.on_call = [&system](const std::string& call) {
      if (call.rfind("GetFileInformationByHandle", 0) == 0) system.files[kLog].links = 2;
    };
    EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:C:\\Logs\\zq.log"}), 60) << xp;
    EXPECT_EQ(system.files.count(kLog), 0u) << xp;
    EXPECT_EQ(Called(system, "ReOpenFile C:\\Logs\\zq.log 0x10000 0x7 0x0"), true) << xp;
    EXPECT_EQ(Called(system, "SetFileDispositionInfo C:\\Logs\\zq.log delete"), !xp) << xp;
    EXPECT_EQ(Called(system, "DeleteFileA"), xp) << xp;
  }
}

// A log on a share where the account may not read one of the path's
// folders: both final-path queries fail with 5, which is no sign of a
// link. The run ends with 60 and the text of 5, its reason its own.
TEST(RunLogTest, LogWhoseCheckCannotBeMadeEndsWithTheQuerysCode) {
  FakeSystem system;
  InstallVisualStudio(system);
  const std::string log = "\\\\srv\\logs\\zq.log";
  system.folders.insert("\\\\srv\\logs\\");
  system.files[log].content = "earlier\r\n";
  system.final_path_errors[log] = 5;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:\\\\srv\\logs\\zq.log"}), 60);
  EXPECT_EQ(system.stderr_text,
            "zqrenew: Access is denied.\r\nzqrenew fatal error (60): log file cannot be opened, unit 2, file " + log +
                "\r\n");
  EXPECT_EQ(system.files[log].content, "earlier\r\n");
  ASSERT_EQ(system.events.size(), 1u);
  EXPECT_NE(system.events[0].strings[0].find(" status=60 tool_status=60 reason=log-not-verified "), std::string::npos)
      << system.events[0].strings[0];
}

// The system's texts hold line breaks of their own: in the log a message is
// one line, each run of breaks inside it one blank, those at its end none.
TEST(RunLogTest, SystemTextThatBreaksInsideIsOneLineWithOneBlankWhereItBroke) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.modules.erase(testing_support::kPackages + "ZqElvast.dll");
  system.files.erase(testing_support::kPackages + "ZqElvast.dll");
  system.system_texts[126] = "The specified module\r\n\r\ncould not be found.\r\n\r\n";
  EXPECT_EQ(RunToTheEnd(system, {"/quiet", "/log:C:\\Logs\\zq.log"}), 63);
  const std::string log = system.files[kLog].content;
  const std::string line = " Error while loading " + testing_support::kPackages +
                           "ZqElvast.dll: The specified module could not be found.\r\n";
  EXPECT_NE(log.find("\r\n" + line + " "), std::string::npos) << log;
}

struct RunLogWriteTest : testing_support::InstalledRunTest {};

// A log that fills up during the passes: they finish, every package is
// registered again, then the run ends with fatal 38 for the log.
TEST_F(RunLogWriteTest, LogThatFillsUpDuringThePassesEndsWith38AfterThem) {
  system.files[kLog].writes_before_failure = 3;  // the header, the root line, one more
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 38);
  EXPECT_EQ(Count("CallEntryPoint DllRegisterServer"), 5);
  EXPECT_EQ(system.stdout_lines.size(), 11u);  // the root line and the ten
  EXPECT_EQ(system.stderr_text,
            "zqrenew: There is not enough space on the disk.\r\n"
            "zqrenew fatal error (38): error during write, unit 2, file C:\\Logs\\zq.log\r\n");
  // Nothing went to the log after the gap.
  EXPECT_EQ(system.files[kLog].content.find("Successfully unregistered ZqElvast"), std::string::npos);
  EXPECT_EQ(Count("CreateProcessW"), 0);
}

// A write that succeeds with part of its bytes and no code is a full disk
// all the same: the run ends with 38 for the log.
TEST_F(RunLogWriteTest, ShortWriteWithoutACodeIsAFullDisk) {
  system.files[kLog].writes_before_short = 0;
  EXPECT_EQ(Run({"/quiet", "/log:C:\\Logs\\zq.log"}), 38);
  EXPECT_EQ(system.stderr_text,
            "zqrenew: There is not enough space on the disk.\r\n"
            "zqrenew fatal error (38): error during write, unit 2, file C:\\Logs\\zq.log\r\n");
}

// Anywhere else a line the log cannot take ends the run at once.
TEST_F(RunLogWriteTest, LogThatCannotBeWrittenOutsideThePassesEndsTheRunAtOnce) {
  for (int writes : {0, 12}) {  // the header (a full device); the setup line
    FakeSystem fresh;
    testing_support::InstallVisualStudio(fresh);
    fresh.files[kLog].writes_before_failure = writes;
    EXPECT_EQ(testing_support::RunToTheEnd(fresh, {"/quiet", "/log:C:\\Logs\\zq.log"}), 38) << writes;
    EXPECT_NE(fresh.stderr_text.find("zqrenew fatal error (38): error during write, unit 2, file C:\\Logs\\zq.log"),
              std::string::npos);
    EXPECT_EQ(testing_support::Count(fresh, "RegOpenKeyExA"), writes == 0 ? 0 : 1);
    EXPECT_EQ(testing_support::Count(fresh, "CreateProcessW"), 0);
  }
}

}  // namespace
}  // namespace zq
