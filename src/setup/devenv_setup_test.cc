// The setup stage's batch file: its bytes, where TEMP puts it, and each way
// its writing ends the run with a fatal failure; and the stage's closing
// line.
#include "setup/devenv_setup.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/sddl.h"
#include "support/setup_machine.h"

namespace zq {
namespace {

using testing_support::kBatch;
using testing_support::kIde;
using testing_support::kRoot;
using testing_support::kTypicalBatch;
using testing_support::SetupMachine;

const std::string kBadName = "zqrenew fatal error (43): file name specification error";

struct SetupTest : testing::Test, SetupMachine {
  // Runs the stage to its fatal end; returns the exit status.
  std::uint32_t RunToFatalEnd() {
    const std::optional<std::uint32_t> status = RunToItsEnd();
    if (!status) ADD_FAILURE() << "the stage returned";
    return status.value_or(0);
  }
};

// The file holds exactly the two lines, written only once it is known to be
// the plain file of its path, made anew; the closing line follows the fixed
// wait; the file is held to the end of the process.
TEST_F(SetupTest, WritesTheBatchAndReportsTheEnd) {
  EXPECT_EQ(RunStage(), Outcome::kComplete);
  EXPECT_EQ(system.Stdout(),
            " Running devenv setup - please wait...\r\n"
            " All DLLs successfully registered\r\n");
  EXPECT_EQ(system.files[kBatch].content, kTypicalBatch);
  EXPECT_EQ(system.files[kBatch].content.size(), 94u);
  // A symbolic link is opened as itself, with read sharing only while the
  // file is written; the file is new (CREATE_NEW, 1).
  EXPECT_NE(testing_support::Position(system, "CreateFileA " + kBatch + " 0xC0000000 0x1 1 0x200080"), -1);
  EXPECT_LT(testing_support::Position(system, "GetFileInformationByHandle"),
            testing_support::Position(system, "WriteFile @call"));
  EXPECT_TRUE(system.IsOpen(kBatch));
}

// A file of the batch's name put in TEMP before the run, by a user who may
// create files there (SYSTEM's TEMP lets users do so): it keeps its owner
// and its DACL when opened again, so it is deleted and the batch is made
// anew, the run's user's, which nobody else may write.
TEST_F(SetupTest, FilePlantedUnderTheBatchsNameIsReplacedByTheRunsOwn) {
  const std::string planter = "S-1-5-21-1085031214-1563985344-725345543-1107";
  system.files[kBatch].content = "@echo planted\r\n";
  system.files[kBatch].owner = planter;
  system.files[kBatch].writers = {planter};
  EXPECT_EQ(RunStage(), Outcome::kComplete);
  EXPECT_EQ(system.files[kBatch].content, kTypicalBatch);
  EXPECT_EQ(system.files[kBatch].owner, system.user_sid);
  EXPECT_EQ(system.files[kBatch].writers, (std::set<std::string>{"BA", "SY", system.user_sid}));
  EXPECT_EQ(system.AppendAsAnotherProcess(kBatch, planter, "@echo late\r\n"), win::ERROR_ACCESS_DENIED);
}

// The batch's descriptor as Windows applies it, however it is spelt: owned
// by the run's user, with a DACL protected from inheritance that lets only
// Administrators, SYSTEM and that user open the file. Unprotected, it would
// take TEMP's inheritable entries too, and another user could write it.
TEST_F(SetupTest, BatchIsMadeWithAProtectedDaclForItsUserAlone) {
  EXPECT_EQ(RunStage(), Outcome::kComplete);
  const int made = testing_support::Position(system, "CreateFileA " + kBatch + " 0xC0000000");
  ASSERT_GE(made, 0);
  const std::string& call = system.calls[made];
  const std::size_t open = call.rfind('[');
  ASSERT_NE(open, std::string::npos) << call;
  const std::string sddl = call.substr(open + 1, call.size() - open - 2);
  const testing_support::Descriptor descriptor = testing_support::ParseSddl(sddl);
  EXPECT_EQ(descriptor.owner, system.user_sid) << sddl;
  EXPECT_TRUE(descriptor.protected_dacl) << sddl;
  EXPECT_EQ(descriptor.allowed, (std::set<std::string>{"BA", "SY", system.user_sid})) << sddl;
  EXPECT_EQ(system.files[kBatch].writers, (std::set<std::string>{"BA", "SY", system.user_sid}));
}

// Where the descriptor cannot be made, the file gets its folder's, and is
// still made anew.
TEST_F(SetupTest, BatchWithoutItsDescriptorIsStillMadeAnew) {
  system.files[kBatch].content = "old\r\n";
  system.files[kBatch].owner = "S-1-5-21-1-2-3-1107";
  system.token_unavailable = true;
  EXPECT_EQ(RunStage(), Outcome::kComplete);
  EXPECT_EQ(system.files[kBatch].content, kTypicalBatch);
  EXPECT_EQ(system.files[kBatch].owner, "BA");
}

struct BatchCase {
  const char* name;
  std::string root;
  std::string first_line;
};

class BatchBytesTest : public SetupTest, public testing::WithParamInterface<BatchCase> {};
ZQ_PRINT_CASE_NAME(BatchCase)

TEST_P(BatchBytesTest, FileHoldsExactlyTheTwoLines) {
  tool.InstallRoot.Assign({GetParam().root});
  RunStage();
  EXPECT_EQ(system.files[kBatch].content, GetParam().first_line + "\r\ndevenv /setup\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Roots, BatchBytesTest,
    testing::Values(BatchCase{"Blank", "", "@call \"Common7\\Tools\\vsvars32.bat\""},
                    // cmd reads the batch in the OEM code page: é is 0xE9 in ANSI 1252, 0x82 in OEM 437.
                    BatchCase{"OutsideAsciiInOem", "C:\\D\xE9veloppement\\VS8\\",
                              "@call \"C:\\D\x82veloppement\\VS8\\Common7\\Tools\\vsvars32.bat\""},
                    BatchCase{"SeveralHundredCharacters", "C:\\" + std::string(400, 'v') + "\\",
                              "@call \"C:\\" + std::string(400, 'v') + "\\Common7\\Tools\\vsvars32.bat\""}),
    CaseName());

TEST_F(SetupTest, LongerOldFileKeepsNoneOfItsBytes) {
  system.files[kBatch].content = std::string(500, 'o');
  RunStage();
  EXPECT_EQ(system.files[kBatch].content.size(), 94u);
}

// The file is created, and launched, by its full path.
TEST_F(SetupTest, UnsetOrEmptyTempUsesTheRootOfTheCurrentDrive) {
  for (const std::optional<std::string>& temp : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SetupMachine blank(temp);
    blank.RunStage();
    EXPECT_EQ(blank.system.files.count("C:\\HALSK.bat"), 1u);
    const int launch = testing_support::Position(blank.system, "CreateProcessW");
    ASSERT_GE(launch, 0);
    EXPECT_NE(blank.system.calls[launch].find(" /c \"\"C:\\HALSK.bat\"\"] "), std::string::npos)
        << blank.system.calls[launch];
    // The root folder's check: its final path has its backslash, which the
    // comparison leaves out.
    EXPECT_TRUE(blank.Called("CreateFileA C:\\ 0x0 0x7 3 0x2000000"));
  }
}

TEST_F(SetupTest, TempOfMoreThan512CharactersKeepsItsFirst512) {
  system.environment["TEMP"] = "C:\\" + std::string(600, 't');
  EXPECT_EQ(RunToFatalEnd(), 43u);  // and so a batch path far over 256
  EXPECT_EQ(system.stderr_text, kBadName + ", unit 1, file C:\\" +
                                    std::string(509, 't') + "\\HALSK.bat\r\n");
}

TEST_F(SetupTest, BatchPathOver256IsRefusedBeforeAnythingIsCreated) {
  system.environment["TEMP"] = "C:\\" + std::string(244, 't');  // 247 + 10 = 257
  EXPECT_EQ(RunToFatalEnd(), 43u);
  EXPECT_FALSE(Called("CreateFileA"));
  EXPECT_FALSE(Called("GetFullPathNameA"));

  SetupMachine fits("C:\\" + std::string(243, 't'));  // 256
  fits.system.folders.insert("C:\\" + std::string(243, 't') + "\\");
  fits.RunStage();
  EXPECT_EQ(fits.system.files.count("C:\\" + std::string(243, 't') + "\\HALSK.bat"), 1u);
}

// A relative TEMP whose full batch path is too long to create is refused
// as an absolute one is: never launched by the relative path from the IDE
// folder, where it would name another file.
TEST_F(SetupTest, RelativeTempWhoseFullPathIsTooLongIsRefusedBeforeAnythingIsCreated) {
  system.environment["TEMP"] = "t";
  system.current_directory = "C:\\" + std::string(242, 'd') + "\\";  // 246 + 11 = 257
  EXPECT_EQ(RunToFatalEnd(), 43u);
  EXPECT_EQ(system.stderr_text, kBadName + ", unit 1, file C:\\" + std::string(242, 'd') + "\\t\\HALSK.bat\r\n");
  EXPECT_FALSE(Called("CreateFileA"));
  EXPECT_FALSE(Called("CreateProcessW"));

  SetupMachine fits("t");
  fits.system.current_directory = "C:\\" + std::string(241, 'd') + "\\";  // 256
  fits.system.folders.insert(fits.system.current_directory + "t\\");
  fits.RunStage();
  const std::string full = "C:\\" + std::string(241, 'd') + "\\t\\HALSK.bat";
  EXPECT_EQ(fits.system.files.count(full), 1u);
  const int launch = testing_support::Position(fits.system, "CreateProcessW");
  ASSERT_GE(launch, 0);
  EXPECT_NE(fits.system.calls[launch].find("/c \"\"" + full + "\"\"]"), std::string::npos);
}

// A TEMP written with its final backslash (a drive's or a share's root, or
// any folder) gets no second one.
TEST_F(SetupTest, TempEndingWithABackslashGetsNoSecondOne) {
  for (const auto& [temp, batch] : {std::pair<std::string, std::string>{"C:\\zt\\", "C:\\zt\\HALSK.bat"},
                                    {"T:\\", "T:\\HALSK.bat"},
                                    {"\\\\srv\\share\\", "\\\\srv\\share\\HALSK.bat"},
                                    {"C:\\zt\\  ", "C:\\zt\\HALSK.bat"},
                                    {"C:\\zt", "C:\\zt\\HALSK.bat"}}) {
    SetupMachine machine(temp);
    machine.system.folders.insert(batch.substr(0, batch.rfind('\\') + 1));
    machine.RunStage();
    EXPECT_EQ(machine.system.files.count(batch), 1u) << temp;
    EXPECT_TRUE(machine.Called("CreateFileA " + batch + " 0xC0000000")) << temp;
  }
}

// TEMP is taken exactly: a character that the ANSI code page lacks is a
// fatal failure after the system's text, never a look-alike folder.
TEST_F(SetupTest, TempOutsideTheCodePageIsAFatalFailure) {
  system.system_texts[1113] = "No mapping for the Unicode character exists in the target multi-byte code page.\r\n";
  for (const auto& [temp, shown] : {std::pair<std::string, std::string>{"C:\\zt\u65E5\u672C", "C:\\zt??"},
                                    {"C:\\\uFF5A\uFF54", "C:\\??"}}) {
    system.environment["TEMP"] = temp;
    system.stderr_text.clear();
    EXPECT_EQ(RunToFatalEnd(), 43u) << temp;
    EXPECT_EQ(system.stderr_text,
              "zqrenew: No mapping for the Unicode character exists in the target multi-byte code page.\r\n" +
                  kBadName + ", unit 1, file " + shown + "\\HALSK.bat\r\n");
    EXPECT_FALSE(Called("CreateFileA"));
  }
  // A TEMP in the code page is taken as it stands.
  system.environment["TEMP"] = "C:\\T\u00E9mp";
  system.folders.insert("C:\\T\xE9mp\\");
  RunStage();
  EXPECT_EQ(system.files.count("C:\\T\xE9mp\\HALSK.bat"), 1u);
}

struct FatalCase {
  const char* name;
  std::uint32_t create_error;  // 0: creation succeeds
  bool read_only;
  bool held_elsewhere;  // another process holds the earlier file open, sharing no deleting
  std::optional<std::uint32_t> write_error, close_error;
  std::uint32_t number;
  std::string report;  // what stands on standard error
};

class FatalTest : public SetupTest, public testing::WithParamInterface<FatalCase> {};
ZQ_PRINT_CASE_NAME(FatalCase)

TEST_P(FatalTest, EndsTheProcessWithTheFailuresNumber) {
  const FatalCase& c = GetParam();
  system.system_texts[112] = "There is not enough space on the disk.\r\n";
  system.files[kBatch].content = "old content\r\n";
  system.files[kBatch].read_only = c.read_only;
  system.files[kBatch].held_for_writing = c.held_elsewhere;
  if (c.create_error) system.create_errors[kBatch] = c.create_error;
  system.write_error = c.write_error;
  system.close_error = c.close_error;

  EXPECT_EQ(RunToFatalEnd(), c.number);
  EXPECT_EQ(system.stderr_text, c.report);
  EXPECT_EQ(system.Stdout(), " Running devenv setup - please wait...\r\n");
  EXPECT_FALSE(Called("CreateProcessW"));
  EXPECT_FALSE(Called("SleepEx"));
  // The earlier file is looked at and closed; the new one is closed before
  // the end, once.
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "CloseHandle " + kBatch),
            c.create_error != 0 ? 0 : c.read_only || c.held_elsewhere ? 1 : 2);
}

const std::string kTail = ", unit 1, file " + kBatch + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FatalTest,
    testing::Values(
        FatalCase{"FileNotFound", 2, false, false, {}, {}, 29, "zqrenew fatal error (29): file not found" + kTail},
        FatalCase{"PathNotFound", 3, false, false, {}, {}, 29, "zqrenew fatal error (29): file not found" + kTail},
        FatalCase{"Denied", 5, false, false, {}, {}, 9,
                  "zqrenew fatal error (9): permission to access file denied" + kTail},
        FatalCase{"WriteProtected", 19, false, false, {}, {}, 9,
                  "zqrenew fatal error (9): permission to access file denied" + kTail},
        FatalCase{"NoSuchDrive", 15, false, false, {}, {}, 42, "zqrenew fatal error (42): no such device" + kTail},
        FatalCase{"BadUnit", 20, false, false, {}, {}, 42, "zqrenew fatal error (42): no such device" + kTail},
        FatalCase{"InvalidName", 123, false, false, {}, {}, 43,
                  kBadName + kTail},
        FatalCase{"BadPathname", 161, false, false, {}, {}, 43,
                  kBadName + kTail},
        FatalCase{"NameTooLong", 206, false, false, {}, {}, 43,
                  kBadName + kTail},
        FatalCase{"TooManyOpenFiles", 4, false, false, {}, {}, 30, "zqrenew fatal error (30): open failure" + kTail},
        FatalCase{"OtherCodeIsShown", 32, false, false, {}, {}, 30,
                  "zqrenew: FormatMessage failed for sysmem message number 32"
                  "zqrenew fatal error (30): open failure" + kTail},
        FatalCase{"DiskFull", 0, false, false, 112, {}, 38,
                  "zqrenew: There is not enough space on the disk.\r\n"
                  "zqrenew fatal error (38): error during write" + kTail},
        FatalCase{"CloseFails", 0, false, false, {}, 6, 28,
                  "zqrenew: FormatMessage failed for sysmem message number 6"
                  "zqrenew fatal error (28): CLOSE error" + kTail}),
    CaseName());


TEST_F(SetupTest, ZeroAndOneAreOtherCodes) {
  for (std::uint32_t code : {0u, 1u}) {
    SetupMachine machine;
    machine.system.system_texts[1] = "Incorrect function.\r\n";
    machine.system.create_errors[kBatch] = code;
    EXPECT_EQ(machine.RunToItsEnd(), 30u);
    EXPECT_NE(machine.system.stderr_text.find("zqrenew fatal error (30): open failure"), std::string::npos);
    EXPECT_EQ(machine.system.stderr_text.rfind("zqrenew: ", 0), 0u) << "the code's text comes first";
  }
}

// cmd could not read the root: é is in OEM 437, the euro sign and Š are not.
TEST_F(SetupTest, RootWithoutOemFormLeavesTheBatchFileAlone) {
  for (const std::string root : {"C:\\\x80\\", "C:\\\x8A\\"}) {
    SetupMachine machine;
    machine.system.files[kBatch].content = "old\r\n";
    machine.tool.InstallRoot.Assign({root});
    EXPECT_EQ(machine.RunStage(), Outcome::kSetupNotLaunched);
    EXPECT_EQ(machine.system.files[kBatch].content, "old\r\n");
    EXPECT_NE(machine.system.Stdout().find("status         1113  while running devenv /setup"), std::string::npos);
  }
}

// A name in TEMP held by what the run did not make and cannot replace: the
// earlier file is left as it is, never written, nothing is launched, and
// the stage ends with an outcome of its own and a line that names what
// holds the name and where. Another process's handle, which a later try
// may find closed, is kBatchHeld; what stays until someone removes it is
// kBatchNameTaken.
struct NameHeldCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  Outcome outcome;
  std::string what;  // as the line names it
};

class NameHeldTest : public SetupTest, public testing::WithParamInterface<NameHeldCase> {};
ZQ_PRINT_CASE_NAME(NameHeldCase)

TEST_P(NameHeldTest, LeavesTheNameAndEndsWithItsReason) {
  system.files[kBatch].content = "[boot loader]\r\n";
  GetParam().arrange(system);
  const std::optional<FakeSystem::File> before =
      system.files.count(kBatch) != 0 ? std::optional<FakeSystem::File>(system.files[kBatch]) : std::nullopt;
  EXPECT_EQ(RunStage(), GetParam().outcome);
  EXPECT_EQ(tool.watchdog.announced(), GetParam().outcome);
  EXPECT_EQ(system.Stdout(), " Running devenv setup - please wait...\r\n Error while creating " + kBatch +
                                 ": \r\n the name is held by " + GetParam().what + ", not one this run made\r\n");
  EXPECT_EQ(system.stderr_text, "");
  if (before) {
    EXPECT_EQ(system.files[kBatch].content, before->content);
  }
  EXPECT_FALSE(Called("WriteFile @call"));
  EXPECT_FALSE(Called("CreateProcessW"));
  EXPECT_FALSE(system.IsOpen(kBatch));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameHeldTest,
    testing::Values(
        NameHeldCase{"ReadOnlyFile", [](FakeSystem& s) { s.files[kBatch].read_only = true; },
                     Outcome::kBatchNameTaken, "a read-only file"},
        NameHeldCase{"Folder",
                     [](FakeSystem& s) {
                       s.files.erase(kBatch);
                       s.folders.insert(kBatch + "\\");
                     },
                     Outcome::kBatchNameTaken, "a folder"},
        NameHeldCase{"HardLink", [](FakeSystem& s) { s.files[kBatch].links = 2; }, Outcome::kBatchNameTaken,
                     "a link"},
        // Windows' symbolic links and junctions; Wine shows none.
        NameHeldCase{"ReparsePoint", [](FakeSystem& s) { s.files[kBatch].reparse_point = true; },
                     Outcome::kBatchNameTaken, "a link"},
        // Wine's view of a Unix symbolic link: a plain file whose final path is elsewhere.
        NameHeldCase{"FinalPathElsewhere",
                     [](FakeSystem& s) { s.final_paths[kBatch] = "\\\\?\\C:\\WINDOWS\\win.ini"; },
                     Outcome::kBatchNameTaken, "a link"},
        NameHeldCase{"SameNameInAnotherFolder",
                     [](FakeSystem& s) { s.final_paths[kBatch] = "\\\\?\\C:\\Temp\\x\\HALSK.bat"; },
                     Outcome::kBatchNameTaken, "a link"},
        // Another process holds it open, sharing no deleting (32) ...
        NameHeldCase{"HeldOpen", [](FakeSystem& s) { s.files[kBatch].held_for_writing = true; }, Outcome::kBatchHeld,
                     "a file another process holds open"},
        // ... or sharing deleting: the deletion succeeds, and the name
        // stays, pending, until that handle closes (5).
        NameHeldCase{"DeletionPending", [](FakeSystem& s) { s.files[kBatch].held_sharing_delete = true; },
                     Outcome::kBatchHeld, "a file whose deletion is pending"},
        // Deleted by another before this run came: every open of it fails.
        NameHeldCase{"PendingBeforeTheRun", [](FakeSystem& s) { s.files[kBatch].delete_pending = true; },
                     Outcome::kBatchHeld, "a file whose deletion is pending"},
        // A file made under the name between the deletion and the creation.
        NameHeldCase{"MadeMeanwhile",
                     [](FakeSystem& s) {
                       s.calls.on_call = [&s](const std::string& call) {
                         if (call.rfind("CreateFileA " + kBatch + " 0xC0000000", 0) == 0) {
                           s.files[kBatch].content = "[boot loader]\r\n";
                         }
                       };
                     },
                     Outcome::kBatchNameTaken, "a file made under it meanwhile"}),
    CaseName());

// A TEMP on a share where the account may not read one of the path's
// folders: the check of the earlier file, or of the one the run made,
// cannot be made (5), which is no link. The run ends with 30, the text of
// 5 and a reason of its own; the earlier file is left as it is.
TEST_F(SetupTest, BatchWhoseCheckCannotBeMadeEndsWithTheQuerysCode) {
  for (const bool earlier : {true, false}) {
    SetupMachine machine;
    machine.system.final_path_errors[kBatch] = 5;
    if (earlier) machine.system.files[kBatch].content = "old\r\n";
    EXPECT_EQ(machine.RunToItsEnd(), std::optional<std::uint32_t>(30u)) << earlier;
    EXPECT_EQ(machine.system.stderr_text, "zqrenew: Access is denied.\r\nzqrenew fatal error (30): open failure" + kTail)
        << earlier;
    EXPECT_EQ(machine.tool.watchdog.announced(), Outcome::kBatchNotVerified) << earlier;
    EXPECT_EQ(machine.system.files[kBatch].content, earlier ? "old\r\n" : "") << earlier;
    EXPECT_FALSE(machine.Called("WriteFile @call"));
  }
}

// A folder that refuses a new file (5) after the earlier file went is the
// folder's refusal, fatal 9 as before: the name is free.
TEST_F(SetupTest, FolderThatRefusesTheNewFileAfterTheDeletionIsFatal9) {
  system.files[kBatch].content = "old\r\n";
  system.no_create_folders.insert("C:\\Temp\\");
  EXPECT_EQ(RunToFatalEnd(), 9u);
  EXPECT_EQ(system.stderr_text, "zqrenew fatal error (9): permission to access file denied" + kTail);
  EXPECT_EQ(system.files.count(kBatch), 0u);
}

TEST_F(SetupTest, SkippedPackagesAreNotCalledSuccess) {
  RunStage(2);
  EXPECT_EQ(system.Stdout(),
            " Running devenv setup - please wait...\r\n"
            " Registration incomplete: 2 of 5 DLLs could not be loaded\r\n");
}

}  // namespace
}  // namespace zq
