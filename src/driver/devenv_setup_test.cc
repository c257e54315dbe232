#include "driver/devenv_setup.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/fake_system.h"

namespace zq {
namespace {

const std::string kBatch = "C:\\Temp\\HALSK.bat";
const std::string kBadName = "zqrenew fatal error (43): file name specification error";
const std::string kTypicalRoot = "C:\\Program Files\\Microsoft Visual Studio 8\\";
const std::string kIde = kTypicalRoot + "Common7\\IDE\\";
const std::string kCmd = "C:\\WINDOWS\\system32\\cmd.exe";
// What the run asks of a file it is about to write or run: that it is the
// plain file of its path, not a link.
const std::vector<std::string> kPlainFileCheck = {
    "GetFileInformationByHandle",
    "GetFinalPathNameByHandleA 32768 0x0",
    "CreateFileA C:\\Temp\\ 0x0 0x7 3 0x2000000",
    "GetFinalPathNameByHandleA 32768 0x0",
    "CloseHandle C:\\Temp\\",
};
const std::string kTypicalBatch =
    "@call \"C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\Tools\\vsvars32.bat\"\r\n"
    "devenv /setup\r\n";

struct SetupTest : testing::Test {
  SetupTest() {
    system.environment["TEMP"] = "C:\\Temp";
    system.folders.insert(kIde);
    system.files[kIde + "devenv.com"];
    tool.InstallRoot.Assign({kTypicalRoot});
  }

  bool Called(const std::string& prefix) const {
    return std::any_of(system.calls.begin(), system.calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  // Runs the stage to its fatal end; returns the exit status.
  std::uint32_t RunToFatalEnd() {
    try {
      RunDevenvSetup(tool, 0);
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    ADD_FAILURE() << "the stage returned";
    return 0;
  }

  FakeSystem system;
  Tool tool{system};
};

TEST_F(SetupTest, WritesTheBatchLaunchesItWaitsAndReports) {
  RunDevenvSetup(tool, 0);
  EXPECT_EQ(system.Stdout(),
            " Running devenv setup - please wait...\r\n"
            " All DLLs successfully registered\r\n");
  const std::string content = system.files[kBatch].content;
  EXPECT_EQ(content,
            "@call \"C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\Tools\\vsvars32.bat\"\r\n"
            "devenv /setup\r\n");
  EXPECT_EQ(content.size(), 94u);

  std::vector<std::string> stage(std::find(system.calls.begin(), system.calls.end(), "WriteFile stdout") + 1,
                                 system.calls.end());
  std::vector<std::string> expected = {
      // TEMP as the process holds it, taken only as the code page holds it.
      "GetEnvironmentVariableW TEMP",
      "WideCharToMultiByte 0 0x400",
      "MultiByteToWideChar 0 0x8",
      "GetFullPathNameA " + kBatch + " 32768",
      // A symbolic link is opened as itself.
      "CreateFileA " + kBatch + " 0xC0000000 0x1 4 0x200080",
  };
  expected.insert(expected.end(), kPlainFileCheck.begin(), kPlainFileCheck.end());
  expected.insert(expected.end(), {
      "SetEndOfFile",
      "WriteFile @call \"C:\\Program Files\\Microsoft Visual Studio 8\\Common7\\Tools\\vsvars32.bat\"\r\n",
      "WriteFile devenv /setup\r\n",
      "CloseHandle " + kBatch,
      // The batch runs from the IDE folder, where cmd finds Visual Studio's devenv.
      "GetFileAttributesA " + kIde,
      "GetFileAttributesA " + kIde + "devenv.com",
      // Locked against writing and read back before it is launched.
      "CreateFileA " + kBatch + " 0x80000000 0x1 3 0x200080",
  });
  expected.insert(expected.end(), kPlainFileCheck.begin(), kPlainFileCheck.end());
  expected.insert(expected.end(), {
      "ReadFile 576",
      "ReadFile 482",
      // The system folder's cmd, without the user's AutoRun, in a minimized
      // console of its own, inheriting nothing.
      "GetSystemDirectoryA 260",
      "MultiByteToWideChar 0 0x8",
      "MultiByteToWideChar 0 0x8",
      "MultiByteToWideChar 0 0x8",
      // The tool's environment in UTF-16, every character as it stands.
      "GetEnvironmentStringsW",
      "FreeEnvironmentStringsW",
      "CreateProcessW [" + kCmd + "] [\"" + kCmd + "\" /d /v:off /s /c \"\"" + kBatch + "\"\"] 0x410 environment [" +
          kIde + "] 0x1 7",
      "CloseHandle thread",
      "CloseHandle process",
      "SleepEx 30000 alertable",
      "WriteFile stdout",
  });
  EXPECT_EQ(stage, expected);
  // Held until the process ends.
  EXPECT_TRUE(system.IsOpen(kBatch));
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
  RunDevenvSetup(tool, 0);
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
  RunDevenvSetup(tool, 0);
  EXPECT_EQ(system.files[kBatch].content.size(), 94u);
}

TEST_F(SetupTest, UnsetOrEmptyTempUsesTheRootOfTheCurrentDrive) {
  for (bool set_empty : {false, true}) {
    FakeSystem fresh;
    fresh.folders.insert(kIde);
    fresh.files[kIde + "devenv.com"];
    if (set_empty) fresh.environment["TEMP"] = "";
    Tool blank_tool(fresh);
    blank_tool.InstallRoot.Assign({kTypicalRoot});
    RunDevenvSetup(blank_tool, 0);
    EXPECT_TRUE(fresh.files.count("C:\\HALSK.bat"));
    auto launch = std::find_if(fresh.calls.begin(), fresh.calls.end(),
                               [](const std::string& c) { return c.rfind("CreateProcessW", 0) == 0; });
    ASSERT_NE(launch, fresh.calls.end());
    // The file launched is the one created and checked, by its full path.
    EXPECT_NE(launch->find(" /c \"\"C:\\HALSK.bat\"\"] 0x410 environment [" + kIde + "]"), std::string::npos)
        << *launch;
    // The root folder's check: its final path has its backslash, which the
    // comparison leaves out.
    EXPECT_TRUE(std::count(fresh.calls.begin(), fresh.calls.end(), "CreateFileA C:\\ 0x0 0x7 3 0x2000000"));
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

  FakeSystem fits;
  fits.environment["TEMP"] = "C:\\" + std::string(243, 't');  // 256
  fits.folders.insert(kIde);
  fits.files[kIde + "devenv.com"];
  Tool fits_tool(fits);
  fits_tool.InstallRoot.Assign({kTypicalRoot});
  RunDevenvSetup(fits_tool, 0);
  EXPECT_EQ(fits.files.count("C:\\" + std::string(243, 't') + "\\HALSK.bat"), 1u);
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

  FakeSystem fits;
  fits.environment["TEMP"] = "t";
  fits.current_directory = "C:\\" + std::string(241, 'd') + "\\";  // 256
  fits.folders.insert(kIde);
  fits.files[kIde + "devenv.com"];
  Tool fits_tool(fits);
  fits_tool.InstallRoot.Assign({kTypicalRoot});
  RunDevenvSetup(fits_tool, 0);
  const std::string full = "C:\\" + std::string(241, 'd') + "\\t\\HALSK.bat";
  EXPECT_EQ(fits.files.count(full), 1u);
  EXPECT_TRUE(std::any_of(fits.calls.begin(), fits.calls.end(), [&](const std::string& c) {
    return c.rfind("CreateProcessW", 0) == 0 && c.find("/c \"\"" + full + "\"\"]") != std::string::npos;
  }));
}

// A TEMP written with its final backslash (a drive's or a share's root, or
// any folder) gets no second one.
TEST_F(SetupTest, TempEndingWithABackslashGetsNoSecondOne) {
  for (const auto& [temp, batch] : {std::pair<std::string, std::string>{"C:\\zt\\", "C:\\zt\\HALSK.bat"},
                                    {"T:\\", "T:\\HALSK.bat"},
                                    {"\\\\srv\\share\\", "\\\\srv\\share\\HALSK.bat"},
                                    {"C:\\zt\\  ", "C:\\zt\\HALSK.bat"},
                                    {"C:\\zt", "C:\\zt\\HALSK.bat"}}) {
    FakeSystem fresh;
    fresh.environment["TEMP"] = temp;
    fresh.folders.insert(kIde);
    fresh.files[kIde + "devenv.com"];
    Tool fresh_tool(fresh);
    fresh_tool.InstallRoot.Assign({kTypicalRoot});
    RunDevenvSetup(fresh_tool, 0);
    EXPECT_EQ(fresh.files.count(batch), 1u) << temp;
    EXPECT_TRUE(std::any_of(fresh.calls.begin(), fresh.calls.end(), [&](const std::string& c) {
      return c.rfind("CreateFileA " + batch + " 0xC0000000", 0) == 0;
    })) << temp;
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
  system.folders.clear();
  system.folders.insert(kIde);
  RunDevenvSetup(tool, 0);
  EXPECT_EQ(system.files.count("C:\\T\xE9mp\\HALSK.bat"), 1u);
}

struct FatalCase {
  const char* name;
  std::uint32_t create_error;  // 0: creation succeeds
  bool read_only;
  std::optional<std::uint32_t> set_end_error, write_error, close_error;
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
  if (c.create_error) system.create_errors[kBatch] = c.create_error;
  system.set_end_error = c.set_end_error;
  system.write_error = c.write_error;
  system.close_error = c.close_error;

  EXPECT_EQ(RunToFatalEnd(), c.number);
  EXPECT_EQ(system.stderr_text, c.report);
  EXPECT_EQ(system.Stdout(), " Running devenv setup - please wait...\r\n");
  EXPECT_FALSE(Called("CreateProcessW"));
  EXPECT_FALSE(Called("SleepEx"));
  // The file is closed before the end, once.
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "CloseHandle " + kBatch),
            c.create_error != 0 ? 0 : 1);
}

const std::string kTail = ", unit 1, file " + kBatch + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FatalTest,
    testing::Values(
        FatalCase{"FileNotFound", 2, false, {}, {}, {}, 29, "zqrenew fatal error (29): file not found" + kTail},
        FatalCase{"PathNotFound", 3, false, {}, {}, {}, 29, "zqrenew fatal error (29): file not found" + kTail},
        FatalCase{"Denied", 5, false, {}, {}, {}, 9,
                  "zqrenew fatal error (9): permission to access file denied" + kTail},
        FatalCase{"WriteProtected", 19, false, {}, {}, {}, 9,
                  "zqrenew fatal error (9): permission to access file denied" + kTail},
        FatalCase{"NoSuchDrive", 15, false, {}, {}, {}, 42, "zqrenew fatal error (42): no such device" + kTail},
        FatalCase{"BadUnit", 20, false, {}, {}, {}, 42, "zqrenew fatal error (42): no such device" + kTail},
        FatalCase{"InvalidName", 123, false, {}, {}, {}, 43,
                  kBadName + kTail},
        FatalCase{"BadPathname", 161, false, {}, {}, {}, 43,
                  kBadName + kTail},
        FatalCase{"NameTooLong", 206, false, {}, {}, {}, 43,
                  kBadName + kTail},
        FatalCase{"TooManyOpenFiles", 4, false, {}, {}, {}, 30, "zqrenew fatal error (30): open failure" + kTail},
        FatalCase{"OtherCodeIsShown", 32, false, {}, {}, {}, 30,
                  "zqrenew: FormatMessage failed for sysmem message number 32"
                  "zqrenew fatal error (30): open failure" + kTail},
        FatalCase{"ReadOnlyFile", 0, true, {}, {}, {}, 38,
                  "zqrenew: Access is denied.\r\nzqrenew fatal error (38): error during write" + kTail},
        FatalCase{"EmptyingFails", 0, false, 33, {}, {}, 38,
                  "zqrenew: FormatMessage failed for sysmem message number 33"
                  "zqrenew fatal error (38): error during write" + kTail},
        FatalCase{"DiskFull", 0, false, {}, 112, {}, 38,
                  "zqrenew: There is not enough space on the disk.\r\n"
                  "zqrenew fatal error (38): error during write" + kTail},
        FatalCase{"CloseFails", 0, false, {}, {}, 6, 28,
                  "zqrenew: FormatMessage failed for sysmem message number 6"
                  "zqrenew fatal error (28): CLOSE error" + kTail}),
    CaseName());

TEST_F(SetupTest, ReadOnlyFileKeepsItsContent) {
  system.files[kBatch].content = "old\r\n";
  system.files[kBatch].read_only = true;
  RunToFatalEnd();
  EXPECT_EQ(system.files[kBatch].content, "old\r\n");
  EXPECT_TRUE(Called("CreateFileA " + kBatch + " 0x80000000 0x1 4 0x200080"));  // the read-only retry
}

TEST_F(SetupTest, ZeroAndOneAreOtherCodes) {
  for (std::uint32_t code : {0u, 1u}) {
    FakeSystem fresh;
    fresh.environment["TEMP"] = "C:\\Temp";
    fresh.system_texts[1] = "Incorrect function.\r\n";
    fresh.create_errors[kBatch] = code;
    Tool fresh_tool(fresh);
    try {
      RunDevenvSetup(fresh_tool, 0);
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.code, 30u);
    }
    EXPECT_NE(fresh.stderr_text.find("zqrenew fatal error (30): open failure"), std::string::npos);
    EXPECT_EQ(fresh.stderr_text.rfind("zqrenew: ", 0), 0u) << "the code's text comes first";
  }
}

TEST_F(SetupTest, RefusedLaunchIsReportedWithoutTheWait) {
  system.create_process_error = 2;
  RunDevenvSetup(tool, 0);
  EXPECT_EQ(system.Stdout(),
            " Running devenv setup - please wait...\r\n"
            " Error while running devenv /setup: The system cannot find the file specified.\r\n\r\n");
  EXPECT_FALSE(Called("SleepEx"));
}

// Each way the launch is refused: reported with its code, nothing runs, no
// wait and no closing line.
struct RefusalCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::uint32_t code;
};

class LaunchRefusalTest : public SetupTest, public testing::WithParamInterface<RefusalCase> {};
ZQ_PRINT_CASE_NAME(RefusalCase)

TEST_P(LaunchRefusalTest, IsReportedAndNothingRuns) {
  system.system_texts[GetParam().code] = "Text of " + std::to_string(GetParam().code) + ".";
  GetParam().arrange(system);
  bool ran = false;
  system.on_launch = [&](FakeSystem&) { ran = true; };
  const SetupEnd end = RunDevenvSetup(tool, 0);
  EXPECT_EQ(end.kind, SetupEnd::kNotLaunched);
  EXPECT_EQ(system.Stdout(), " Running devenv setup - please wait...\r\n"
                             " Error while running devenv /setup: Text of " + std::to_string(GetParam().code) + ".\r\n");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(Called("CreateProcessW"));
  EXPECT_FALSE(Called("SleepEx"));
}

// Another process's changes to the batch between its close and its check.
void OnClose(FakeSystem& system, std::function<void(FakeSystem::File&)> change) {
  system.on_file_closed = [change](FakeSystem& s, const std::string& path) {
    if (path == kBatch) change(s.files[path]);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LaunchRefusalTest,
    testing::Values(
        RefusalCase{"NoIdeFolder", [](FakeSystem& s) { s.folders.clear(); }, 3},
        RefusalCase{"IdeFolderIsAFile",
                    [](FakeSystem& s) {
                      s.folders.clear();
                      s.files[kIde] = FakeSystem::File{};
                    },
                    267},
        RefusalCase{"BatchHeldOpenForWriting",
                    [](FakeSystem& s) { OnClose(s, [](FakeSystem::File& f) { f.held_for_writing = true; }); }, 32},
        RefusalCase{"BatchRewritten",
                    [](FakeSystem& s) {
                      OnClose(s, [](FakeSystem::File& f) { f.content = "@start calc\r\ndevenv /setup\r\n"; });
                    },
                    13},
        RefusalCase{"BatchExtended",
                    [](FakeSystem& s) { OnClose(s, [](FakeSystem::File& f) { f.content += "start calc\r\n"; }); },
                    13},
        RefusalCase{"BatchDeleted",
                    [](FakeSystem& s) {
                      s.on_file_closed = [](FakeSystem& f, const std::string& path) { f.files.erase(path); };
                    },
                    2},
        // Replaced by a link between its close and its check: holding the
        // link's target would leave the link itself free to be replaced.
        RefusalCase{"BatchLinkedAfterItsClose",
                    [](FakeSystem& s) { OnClose(s, [](FakeSystem::File& f) { f.links = 2; }); }, 1920},
        // cmd would expand %X% in its command line and run another file.
        RefusalCase{"PercentInTheBatchPath", [](FakeSystem& s) { s.environment["TEMP"] = "C:\\a%X%b"; }, 123}),
    CaseName());

// cmd could not read the root: é is in OEM 437, the euro sign and Š are not.
TEST_F(SetupTest, RootWithoutOemFormLeavesTheBatchFileAlone) {
  for (const std::string root : {"C:\\\x80\\", "C:\\\x8A\\"}) {
    FakeSystem fresh;
    fresh.environment["TEMP"] = "C:\\Temp";
    fresh.files[kBatch].content = "old\r\n";
    Tool fresh_tool(fresh);
    fresh_tool.InstallRoot.Assign({root});
    EXPECT_EQ(RunDevenvSetup(fresh_tool, 0).kind, SetupEnd::kNotLaunched);
    EXPECT_EQ(fresh.files[kBatch].content, "old\r\n");
    EXPECT_NE(fresh.Stdout().find("status         1113  while running devenv /setup"), std::string::npos);
  }
}

// A batch file that is a link to some other file: that file is never
// emptied or written, the run ends with fatal 30 and the text of 1920.
struct LinkCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
};

class LinkedBatchTest : public SetupTest, public testing::WithParamInterface<LinkCase> {};
ZQ_PRINT_CASE_NAME(LinkCase)

TEST_P(LinkedBatchTest, IsClosedUntouchedWithFatal30) {
  system.system_texts[1920] = "The file cannot be accessed by the system.\r\n";
  system.files[kBatch].content = "[boot loader]\r\n";
  GetParam().arrange(system);
  EXPECT_EQ(RunToFatalEnd(), 30u);
  EXPECT_EQ(system.stderr_text, "zqrenew: The file cannot be accessed by the system.\r\n"
                                "zqrenew fatal error (30): open failure, unit 1, file " + kBatch + "\r\n");
  EXPECT_EQ(system.files[kBatch].content, "[boot loader]\r\n");
  EXPECT_FALSE(Called("SetEndOfFile"));
  EXPECT_FALSE(Called("WriteFile @call"));
  EXPECT_FALSE(Called("CreateProcessW"));
  EXPECT_FALSE(system.IsOpen(kBatch));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedBatchTest,
    testing::Values(
        LinkCase{"HardLink", [](FakeSystem& s) { s.files[kBatch].links = 2; }},
        // Windows' symbolic links and junctions; Wine shows none.
        LinkCase{"ReparsePoint", [](FakeSystem& s) { s.files[kBatch].reparse_point = true; }},
        // Wine's view of a Unix symbolic link: a plain file whose final path is elsewhere.
        LinkCase{"FinalPathElsewhere",
                 [](FakeSystem& s) { s.final_paths[kBatch] = "\\\\?\\C:\\WINDOWS\\win.ini"; }},
        LinkCase{"SameNameInAnotherFolder",
                 [](FakeSystem& s) { s.final_paths[kBatch] = "\\\\?\\C:\\Temp\\x\\HALSK.bat"; }},
        LinkCase{"FolderCannotBeOpened", [](FakeSystem& s) { s.create_errors["C:\\Temp\\"] = 5; }}),
    CaseName());

TEST_F(SetupTest, FinalPathsAreComparedWithoutRegardToCase) {
  system.final_paths[kBatch] = "\\\\?\\C:\\TEMP\\halsk.BAT";
  EXPECT_EQ(RunDevenvSetup(tool, 0).kind, SetupEnd::kWaited);
}

// Windows XP has no GetFinalPathNameByHandleA: the file's attributes and
// its number of names are all that can be checked, and a plain file is
// written and launched as anywhere else.
TEST_F(SetupTest, WithoutTheFinalPathCallTheOtherChecksStillHold) {
  system.has_final_path_call = false;
  EXPECT_EQ(RunDevenvSetup(tool, 0).kind, SetupEnd::kWaited);
  EXPECT_EQ(system.files[kBatch].content, kTypicalBatch);
  EXPECT_FALSE(Called("CreateFileA C:\\Temp\\ "));

  FakeSystem linked;
  linked.environment["TEMP"] = "C:\\Temp";
  linked.has_final_path_call = false;
  linked.files[kBatch].links = 2;
  Tool linked_tool(linked);
  linked_tool.InstallRoot.Assign({kTypicalRoot});
  try {
    RunDevenvSetup(linked_tool, 0);
    ADD_FAILURE() << "a hard link was written";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 30u);
  }
}

// The batch's cmd finds the bare "devenv" with Visual Studio's extensions in
// its current folder, whatever the user's own environment says.
TEST_F(SetupTest, BatchGetsTheToolsEnvironmentWithVisualStudiosPathExt) {
  system.environment = {{"=C:", "C:\\Work"},
                        {"ALLUSERSPROFILE", "C:\\ProgramData"},
                        {"NoDefaultCurrentDirectoryInExePath", "1"},
                        {"PATH", "C:\\Users\\u\\bin;C:\\WINDOWS\\system32"},
                        {"Pathext", ".CMD"},
                        {"TEMP", "C:\\Temp"},
                        {"USERPROFILE", "C:\\Users\\\u5C71\u7530"},
                        {"windir", "C:\\WINDOWS"},
                        {"ZQA_UNI", "caf\u00E9 \u65E5\u672C \u0416 \u20AC \U0001F600"}};
  RunDevenvSetup(tool, 0);
  // PATHEXT replaced where it stood; cmd's search is not sent past its
  // current folder; everything else unchanged, in order, every character
  // (outside the code page too).
  EXPECT_EQ(system.last_environment,
            (std::vector<std::string>{"=C:=C:\\Work", "ALLUSERSPROFILE=C:\\ProgramData",
                                      "PATH=C:\\Users\\u\\bin;C:\\WINDOWS\\system32", "PATHEXT=.COM;.EXE;.BAT;.CMD",
                                      "TEMP=C:\\Temp", "USERPROFILE=C:\\Users\\\u5C71\u7530",
                                      "ZQA_UNI=caf\u00E9 \u65E5\u672C \u0416 \u20AC \U0001F600", "windir=C:\\WINDOWS"}));

  FakeSystem without;
  without.environment = {{"PATH", "C:\\WINDOWS"}, {"TEMP", "C:\\Temp"}};
  without.folders.insert(kIde);
  without.files[kIde + "devenv.exe"];
  Tool without_tool(without);
  without_tool.InstallRoot.Assign({kTypicalRoot});
  EXPECT_EQ(RunDevenvSetup(without_tool, 0).kind, SetupEnd::kWaited);
  EXPECT_EQ(without.last_environment,
            (std::vector<std::string>{"PATH=C:\\WINDOWS", "TEMP=C:\\Temp", "PATHEXT=.COM;.EXE;.BAT;.CMD"}));
}

// The IDE folder must hold a devenv of its own, a file with one of those
// extensions; otherwise cmd would go looking along PATH.
TEST_F(SetupTest, IdeFolderWithoutDevenvIsAFailedLaunch) {
  struct {
    const char* name;
    bool folder;
    bool launched;
  } cases[] = {{"devenv.com", false, true}, {"devenv.exe", false, true}, {"devenv.bat", false, true},
               {"devenv.cmd", false, true}, {"devenv.com", true, false}, {"devenv.ps1", false, false},
               {"devenv", false, false}};
  for (const auto& c : cases) {
    FakeSystem fresh;
    fresh.environment["TEMP"] = "C:\\Temp";
    fresh.folders.insert(kIde);
    if (c.folder) {
      fresh.folders.insert(kIde + c.name);
    } else {
      fresh.files[kIde + c.name];
    }
    Tool fresh_tool(fresh);
    fresh_tool.InstallRoot.Assign({kTypicalRoot});
    const SetupEnd end = RunDevenvSetup(fresh_tool, 0);
    EXPECT_EQ(end.kind, c.launched ? SetupEnd::kWaited : SetupEnd::kNotLaunched) << c.name;
    if (!c.launched) {
      EXPECT_EQ(fresh.Stdout(), " Running devenv setup - please wait...\r\n"
                                " Error while running devenv /setup: The system cannot find the file specified.\r\n"
                                "\r\n")
          << c.name;
    }
  }
}

TEST_F(SetupTest, SkippedPackagesAreNotCalledSuccess) {
  RunDevenvSetup(tool, 2);
  EXPECT_EQ(system.Stdout(),
            " Running devenv setup - please wait...\r\n"
            " Registration incomplete: 2 of 5 DLLs could not be loaded\r\n");
}

}  // namespace
}  // namespace zq
