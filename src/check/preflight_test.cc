#include "check/preflight.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_line.h"
#include "console/error_reporter.h"
#include "support/case_name.h"
#include "support/installed_tool.h"
#include "support/pe_builder.h"

namespace zq {
namespace {

using testing_support::Called;
using testing_support::InstallVisualStudio;
using testing_support::kIde;
using testing_support::kPackages;
using testing_support::kRoot;
using testing_support::RunToTheEnd;

const std::string kRootLine = " Visual Studio 2005 installed at " + kRoot + "\r\n";

// Every load of a package was as data, which runs none of it.
// Package files are read as mapped data, never loaded, and every view is let
// go of again.
bool ReadsOnlyAsData(const FakeSystem& system) {
  return testing_support::Count(system, "LoadLibraryExA ") == 0 && system.live_views() == 0 &&
         testing_support::Count(system, "MapViewOfFile ") == testing_support::Count(system, "UnmapViewOfFile");
}

// The error report's lines for `phrase` and `code` with the system's `text`,
// laid out as the console lays them out.
std::string Reported(const std::string& phrase, std::uint32_t code, const std::string& text) {
  FakeSystem scratch;
  scratch.system_texts[code] = text;
  ConsoleOutput output(scratch);
  ErrorReporter errors(output);
  errors.ReportError(phrase, static_cast<std::int32_t>(code));
  return scratch.Stdout();
}

// A message line as the console lays it out.
std::string Message(const std::string& text) {
  FakeSystem scratch;
  ConsoleOutput output(scratch);
  WriteMessage(output, text);
  return scratch.Stdout();
}

// A package's file built as `change` has it, from a DLL that exports both
// entry points.
std::string BuiltPackage(const std::function<void(testing_support::BuiltPe&)>& change) {
  testing_support::PeLayout layout;
  layout.exports = {"DllRegisterServer", "DllUnregisterServer"};
  testing_support::BuiltPe pe = testing_support::BuildPe(layout);
  change(pe);
  return pe.bytes;
}
constexpr std::uint32_t kSectionHeader = 0x80 + 24 + 0xE0;

const std::string kNotFound = "The system cannot find the file specified.\r\n";
const std::string kTooLong = "The filename or extension is too long.\r\n";
const std::string kPathNotFound = "The system cannot find the path specified.\r\n";
const std::string kDenied = "Access is denied.\r\n";

// A machine where a renewal succeeds: /check gives 0 and says so, and
// touches nothing: no package is loaded, no file is created or written, no
// process started, no lock or job made.
TEST(PreflightTest, MachineWhereARenewalSucceedsIsTouchedNowhere) {
  FakeSystem system;
  InstallVisualStudio(system);
  EXPECT_EQ(RunToTheEnd(system, {"/check"}), 0);
  EXPECT_EQ(system.Stdout(), kRootLine + " A renewal can run on this machine\r\n");
  EXPECT_EQ(system.stderr_text, "");
  EXPECT_TRUE(ReadsOnlyAsData(system));
  EXPECT_EQ(testing_support::Count(system, "MapViewOfFile "), 5);
  for (const char* never : {"GetProcAddress", "CallEntryPoint", "CreateProcessW", "CreateMutexA", "CreateJobObjectA",
                            "DuplicateHandle", "DeleteFileA"}) {
    EXPECT_FALSE(Called(system, never)) << never;
  }
  for (const std::string& call : system.calls) {
    if (call.rfind("CreateFileA ", 0) == 0) {
      EXPECT_NE(call.find(" 0x80000000 "), std::string::npos) << "opened for more than reading: " << call;
      EXPECT_NE(call.find(" 3 "), std::string::npos) << "may create: " << call;
    }
    EXPECT_NE(call.rfind("WriteFile", 0) == 0 && call != "WriteFile stdout", true) << call;
  }
  EXPECT_EQ(system.files.count("C:\\Temp\\HALSK.bat"), 0u);
  // The VS key is opened with the access a renewal asks for, and closed.
  EXPECT_TRUE(Called(system, "RegOpenKeyExA HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\8.0 0 0xF003F"));
  EXPECT_TRUE(Called(system, "RegOpenKeyExA HKLM\\SOFTWARE\\Classes 0 0x6"));
  // Whether a file may be created in TEMP is asked of its security.
  EXPECT_TRUE(Called(system, "GetFileSecurityA C:\\Temp\\ 0x7"));
  EXPECT_TRUE(Called(system, "AccessCheck 0x2"));
}

// A mutex a run that ended left abandoned is no renewal's: /check takes it
// for an instant, as a renewal would take it over, and gives it back, so
// that it holds nothing when it ends.
TEST(PreflightTest, AbandonedMutexIsGivenBackAtOnce) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.mutex_abandoned = true;
  EXPECT_EQ(RunToTheEnd(system, {"/check"}), 0);
  EXPECT_EQ(system.Stdout(), kRootLine + " A renewal can run on this machine\r\n");
  EXPECT_FALSE(system.mutex_owned_by_tool);
  EXPECT_LT(testing_support::Position(system, "WaitForSingleObject mutex"),
            testing_support::Position(system, "ReleaseMutex mutex"));
}

// Each machine that fails: its problem line, the status /check ends with,
// and, where a renewal meets the problem without running a package, the
// same status from a /quiet renewal on the same machine.
struct MachineCase {
  const char* name;
  std::function<void(FakeSystem&)> arrange;
  std::string lines;  // what /check writes after the root line (or instead of it)
  int status;
  bool renewal_agrees;
};

class PreflightMachineTest : public testing::TestWithParam<MachineCase> {};
ZQ_PRINT_CASE_NAME(MachineCase)

TEST_P(PreflightMachineTest, NamesTheProblemAndEndsAsARenewalWould) {
  const MachineCase& c = GetParam();
  FakeSystem checked;
  InstallVisualStudio(checked);
  c.arrange(checked);
  EXPECT_EQ(RunToTheEnd(checked, {"/check"}), c.status);
  EXPECT_EQ(checked.Stdout(), c.lines);
  EXPECT_TRUE(ReadsOnlyAsData(checked));
  EXPECT_FALSE(Called(checked, "CreateProcessW"));

  if (!c.renewal_agrees) return;
  FakeSystem renewed;
  InstallVisualStudio(renewed);
  c.arrange(renewed);
  EXPECT_EQ(RunToTheEnd(renewed, {"/quiet", "/timeout:8"}), c.status);
}

const std::string kOne = " 1 problem found on this machine\r\n";
// The line that names what holds the batch's name.
std::string NameHeld(const std::string& what) {
  return " Error while creating C:\\Temp\\HALSK.bat: \r\n the name is held by " + what + ", not one this run made\r\n";
}
const std::string kNoModule = "The specified module could not be found.\r\n";
const std::string kBadSyntax = "The filename, directory name, or volume label syntax is incorrect.\r\n";
const std::string kCannotAccess = "The file cannot be accessed by the system.\r\n";
const std::string kSideBySide = "The application has failed to start because its side-by-side configuration is "
                                "incorrect.\r\n";
const std::string kNotWin32 = "%1 is not a valid Win32 application.\r\n";
const std::string kNoProcedure = "The specified procedure could not be found.\r\n";
const std::string kElvast = kPackages + "ZqElvast.dll";
const std::string kCorvel = kPackages + "ZqCorvel.dll";

// ZqShared.dll beside the packages, exporting these.
// ZqCorvel's manifest names an assembly whose ZqRuntime.dll lacks the
// function ZqCorvel imports from it, and what /check says of that.
void AssemblysDllLacksTheFunction(FakeSystem& s) {
  s.modules[kCorvel].imports = {{"ZqRuntime.dll", {"ZqRuntimeValue"}}};
  s.modules[kCorvel].manifest = true;
  s.modules[kCorvel].assembly_dlls = {"ZqRuntime.dll"};
  s.modules[kCorvel].assembly_folder = kPackages + "Zq.Runtime";
  s.files[kPackages + "Zq.Runtime\\ZqRuntime.dll"];
  s.modules[kPackages + "Zq.Runtime\\ZqRuntime.dll"].exports = {{"ZqRuntimeOther", 0}};
  s.system_texts[127] = kNoProcedure;
}
const std::string kAssemblysDllLacksTheFunction =
    kRootLine + Reported("loading " + kCorvel, 127, kNoProcedure) +
    Message("ZqCorvel.dll needs ZqRuntimeValue of ZqRuntime.dll: ZqRuntime.dll does not export it") + kOne;

void AddShared(FakeSystem& system, const std::vector<std::string>& exports) {
  system.files[kPackages + "ZqShared.dll"];
  for (const std::string& name : exports) system.modules[kPackages + "ZqShared.dll"].exports[name] = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, PreflightMachineTest,
    testing::Values(
        MachineCase{"NoVisualStudioKey", [](FakeSystem& s) { s.open_status = 2; },
                    Reported("opening VS2005 registry key", 2, kNotFound) + kOne, 61, true},
        MachineCase{"PackageMissing",
                    [](FakeSystem& s) {
                      s.files.erase(kElvast);
                      s.modules.erase(kElvast);
                      s.system_texts[126] = kNoModule;
                    },
                    kRootLine + Reported("loading " + kElvast, 126, kNoModule) + kOne, 63, true},
        MachineCase{"PackageIsAFolder",
                    [](FakeSystem& s) {
                      s.files.erase(kElvast);
                      s.modules.erase(kElvast);
                      s.folders.insert(kElvast + "\\");
                    },
                    kRootLine + Reported("loading " + kElvast, 5, kDenied) + kOne, 63, true},
        // The loader would refuse it: 193, and the renewal skips it.
        MachineCase{"TextFileAsAPackage",
                    [](FakeSystem& s) {
                      s.modules.erase(kElvast);
                      s.files[kElvast].content = "not an image\r\n";
                      s.system_texts[193] = kNotWin32;
                    },
                    kRootLine + Reported("loading " + kElvast, 193, kNotWin32) + kOne, 63, true},
        MachineCase{"SixtyFourBitPackage",
                    [](FakeSystem& s) {
                      s.modules[kElvast].machine = 0x8664;
                      s.system_texts[193] = kNotWin32;
                    },
                    kRootLine + Reported("loading " + kElvast, 193, kNotWin32) + kOne, 63, false},
        // A package without one of the entry points ends the renewal's passes.
        MachineCase{"PackageWithoutDllUnregisterServer",
                    [](FakeSystem& s) {
                      s.modules[kElvast].exports.erase("DllUnregisterServer");
                      s.system_texts[127] = kNoProcedure;
                    },
                    kRootLine + Reported("finding DllUnregisterServer in ZqElvast.dll", 127, kNoProcedure) + kOne, 62,
                    true},
        // The loader loads an EXE, but binds none of its imports and calls
        // none of its code: whatever it exports, the renewal's call of it
        // fails.
        MachineCase{"AnExeUnderAPackagesName",
                    [](FakeSystem& s) {
                      s.modules[kElvast].dll = false;
                      s.modules[kElvast].exports.clear();
                      s.system_texts[127] = kNoProcedure;
                    },
                    kRootLine + " ZqElvast.dll is not a DLL: its load binds no imports and runs no code\r\n" + kOne, 62,
                    true},
        // A .NET image of IL only: the loader hands it to the runtime.
        MachineCase{"AnIlOnlyPackage",
                    [](FakeSystem& s) {
                      s.modules.erase(kElvast);
                      s.files[kElvast].content = BuiltPackage([](testing_support::BuiltPe& pe) {
                        // The COM descriptor at the section's end: its flags say IL only.
                        const auto at = static_cast<std::uint32_t>(pe.bytes.size());
                        pe.bytes.append(72, '\0');
                        pe.Put32(at, 72);
                        pe.Put32(at + 16, 1);
                        pe.Put32(kSectionHeader + 8, at + 72 - pe.section_offset);
                        pe.Put32(kSectionHeader + 16, at + 72 - pe.section_offset);
                        pe.Put32(0x80 + 24 + 96 + 8 * 14, pe.Rva(at));
                        pe.Put32(0x80 + 24 + 96 + 8 * 14 + 4, 72);
                      });
                    },
                    kRootLine + Message("ZqElvast.dll holds .NET code only, which the loader hands to the runtime") +
                        kOne,
                    62, false},
        // The entry points as GetProcAddress finds them: a forward followed
        // with the process's own search, the code found in the image's code.
        MachineCase{"AnEntryPointForwardedToADllThatIsNowhere",
                    [](FakeSystem& s) {
                      s.modules[kElvast].forwards = {{"DllRegisterServer", "ZqNowhere.DllRegisterServer"}};
                      s.system_texts[126] = kNoModule;
                    },
                    kRootLine + Reported("finding DllRegisterServer in ZqElvast.dll", 126, kNoModule) +
                        Message("ZqElvast.dll exports DllRegisterServer, forwarded to ZqNowhere.dll, which is not "
                                "found") +
                        kOne,
                    62, false},
        MachineCase{"EntryPointsOutsideTheCode",
                    [](FakeSystem& s) {
                      s.modules.erase(kElvast);
                      s.files[kElvast].content = BuiltPackage([](testing_support::BuiltPe& pe) {
                        pe.Put32(kSectionHeader + 36, 0xC0000040u);  // data, readable and writable
                      });
                    },
                    kRootLine + Message("ZqElvast.dll's DllRegisterServer lies outside its code: a call to it faults") +
                        kOne,
                    62, false},
        // What a package needs at load time: named with the chain that
        // needs it, after the line the renewal's load writes.
        MachineCase{"PackageImportsADllAbsentFromItsFolder",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
                      s.system_texts[126] = kNoModule;
                    },
                    kRootLine + Reported("loading " + kCorvel, 126, kNoModule) +
                        Message("ZqCorvel.dll needs ZqShared.dll: not in ZqCorvel.dll's folder, the system folder or "
                                "the assemblies its manifest names") + kOne,
                    63, false},
        MachineCase{"PackageImportsAFunctionItsSiblingLacks",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqShared.dll", {"ZqSharedValue", "ZqSharedMissing"}}};
                      AddShared(s, {"ZqSharedValue"});
                      s.system_texts[127] = kNoProcedure;
                    },
                    kRootLine + Reported("loading " + kCorvel, 127, kNoProcedure) +
                        Message("ZqCorvel.dll needs ZqSharedMissing of ZqShared.dll: ZqShared.dll does not export it") +
                        kOne,
                    63, false},
        // A fixed package (relocations stripped) whose base the tool's own
        // image holds: the renewal's load fails with 487 (Wine's loader
        // too: a row of tests/e2e/test_package_images.py shows it).
        MachineCase{"AFixedPackageWhereTheToolsImageLies",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].image_base = 0x400000;
                      s.modules[kCorvel].relocations_stripped = true;
                      s.system_texts[487] = "Attempt to access invalid address.\r\n";
                    },
                    kRootLine + Reported("loading " + kCorvel, 487, "Attempt to access invalid address.\r\n") +
                        Message("ZqCorvel.dll is fixed at 0x00400000, where zqrenew.exe lies") + kOne,
                    63, true},
        // Fixed at or above 2 GB: this process, which is not
        // large-address-aware, can have no image there (VirtualQuery
        // answers 87). Windows fails the load; the fake's loader does not
        // hold that rule, so no renewal is run here.
        MachineCase{"AFixedPackageAbove2GB",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].image_base = 0x90000000;
                      s.modules[kCorvel].relocations_stripped = true;
                      s.system_texts[487] = "Attempt to access invalid address.\r\n";
                    },
                    kRootLine + Reported("loading " + kCorvel, 487, "Attempt to access invalid address.\r\n") +
                        Message("ZqCorvel.dll is fixed at 0x90000000, where this process can have no image") + kOne,
                    63, false},
        MachineCase{"SiblingIsA64BitDll",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
                      AddShared(s, {"ZqSharedValue"});
                      s.modules[kPackages + "ZqShared.dll"].machine = 0x8664;
                      s.system_texts[193] = kNotWin32;
                    },
                    kRootLine + Reported("loading " + kCorvel, 193, kNotWin32) +
                        Message("ZqCorvel.dll needs ZqShared.dll: ZqShared.dll is not a 32-bit x86 DLL") + kOne,
                    63, false},
        MachineCase{"SiblingNeedsADllNowhereToBeFound",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
                      AddShared(s, {"ZqSharedValue"});
                      s.modules[kPackages + "ZqShared.dll"].imports = {{"MSVCR80.dll", {"malloc"}}};
                      s.system_texts[126] = kNoModule;
                    },
                    kRootLine + Reported("loading " + kCorvel, 126, kNoModule) +
                        Message("ZqCorvel.dll needs ZqShared.dll, which needs MSVCR80.dll: not in ZqShared.dll's "
                                "folder, the system folder or the assemblies its manifest names") + kOne,
                    63, false},
        // What the assemblies a manifest names do not hold is missing too;
        // a manifest whose assemblies are not there stops the load.
        MachineCase{"AssemblyLacksTheDll",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqRuntime.dll", {"ZqRuntimeValue"}}};
                      s.modules[kCorvel].manifest = true;
                      s.modules[kCorvel].assembly_dlls = {"ZqOther.dll"};
                      s.system_texts[126] = kNoModule;
                    },
                    kRootLine + Reported("loading " + kCorvel, 126, kNoModule) +
                        Message("ZqCorvel.dll needs ZqRuntime.dll: not in ZqCorvel.dll's folder, the system folder or "
                                "the assemblies its manifest names") + kOne,
                    63, false},
        MachineCase{"AssemblysDllNotInItsFolder",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqRuntime.dll", {"ZqRuntimeValue"}}};
                      s.modules[kCorvel].manifest = true;
                      s.modules[kCorvel].assembly_dlls = {"ZqRuntime.dll"};
                      s.modules[kCorvel].assembly_folder = kPackages + "Zq.Runtime";
                      s.system_texts[126] = kNoModule;
                    },
                    kRootLine + Reported("loading " + kCorvel, 126, kNoModule) +
                        Message("ZqCorvel.dll needs ZqRuntime.dll: not in ZqCorvel.dll's folder, the system folder or "
                                "the assemblies its manifest names") + kOne,
                    63, false},
        MachineCase{"AssemblysDllLacksTheFunction", AssemblysDllLacksTheFunction, kAssemblysDllLacksTheFunction, 63,
                    false},
        // On a machine whose ANSI code page is UTF-8 the assembly's file
        // is named as anywhere else, and read.
        MachineCase{"AssemblysDllLacksTheFunctionOnAUtf8Machine",
                    [](FakeSystem& s) {
                      s.ansi_code_page = 65001;
                      s.oem_code_page = 65001;
                      AssemblysDllLacksTheFunction(s);
                    },
                    kAssemblysDllLacksTheFunction, 63, false},
        MachineCase{"AssembliesNotThere",
                    [](FakeSystem& s) {
                      s.modules[kCorvel].imports = {{"ZqRuntime.dll", {"ZqRuntimeValue"}}};
                      s.modules[kCorvel].manifest = true;
                      s.modules[kCorvel].assemblies_missing = true;
                      s.system_texts[14001] = kSideBySide;
                    },
                    kRootLine + Reported("loading " + kCorvel, 14001, kSideBySide) +
                        Message("ZqCorvel.dll: the side-by-side assemblies its manifest names are not there") + kOne,
                    63, false},
        MachineCase{"NoRightToRegister", [](FakeSystem& s) { s.other_keys["SOFTWARE\\Classes"] = 5; },
                    kRootLine + Reported("opening HKLM\\SOFTWARE\\Classes to register the packages", 5, kDenied) + kOne,
                    62, false},  // the renewal's own failure comes from the packages' code
        MachineCase{"IdeFolderWithoutDevenv", [](FakeSystem& s) { s.files.erase(kIde + "devenv.com"); },
                    kRootLine + Reported("running devenv /setup", 2, kNotFound) + kOne, 64, true},
        MachineCase{"TempMissing",
                    [](FakeSystem& s) {
                      s.environment["TEMP"] = "C:\\Gone";
                      s.system_texts[3] = kPathNotFound;
                    },
                    kRootLine + Reported("creating C:\\Gone\\HALSK.bat", 3, kPathNotFound) + kOne, 29, true},
        MachineCase{"TempWithPercent",
                    [](FakeSystem& s) {
                      s.environment["TEMP"] = "C:\\a%X%b";
                      s.folders.insert("C:\\a%X%b\\");
                      s.system_texts[123] = kBadSyntax;
                    },
                    kRootLine + Reported("running devenv /setup", 123, kBadSyntax) + kOne, 64, true},
        // A name held by what the run did not make: named as the renewal
        // names it, with the renewal's 64.
        MachineCase{"BatchIsAHardLink", [](FakeSystem& s) { s.files["C:\\Temp\\HALSK.bat"].links = 2; },
                    kRootLine + NameHeld("a link") + kOne, 64, true},
        MachineCase{"BatchIsAFolder", [](FakeSystem& s) { s.folders.insert("C:\\Temp\\HALSK.bat\\"); },
                    kRootLine + NameHeld("a folder") + kOne, 64, true},
        MachineCase{"BatchHeldByAnotherProcess",
                    [](FakeSystem& s) { s.files["C:\\Temp\\HALSK.bat"].held_for_writing = true; },
                    kRootLine + NameHeld("a file another process holds open") + kOne, 64, true},
        MachineCase{"BatchDeletionPending",
                    [](FakeSystem& s) { s.files["C:\\Temp\\HALSK.bat"].delete_pending = true; },
                    kRootLine + NameHeld("a file whose deletion is pending") + kOne, 64, true},
        // Learnt from the folder's security, without creating a file.
        MachineCase{"TempWhereNoFileMayBeCreated", [](FakeSystem& s) { s.no_create_folders.insert("C:\\Temp\\"); },
                    kRootLine + Reported("creating C:\\Temp\\HALSK.bat", 5, kDenied) + kOne, 9, true},
        // A link whose target is gone is a link all the same: followed, it
        // would look like no file at all.
        MachineCase{"BatchIsADanglingLink",
                    [](FakeSystem& s) {
                      s.files["C:\\Temp\\HALSK.bat"].reparse_point = true;
                      s.files["C:\\Temp\\HALSK.bat"].dangling_link = true;
                    },
                    kRootLine + NameHeld("a link") + kOne, 64, true},
        // On a share where the check cannot be made: the renewal's 30.
        MachineCase{"BatchOnAShareDenied",
                    [](FakeSystem& s) {
                      s.files["C:\\Temp\\HALSK.bat"];
                      s.final_path_errors["C:\\Temp\\HALSK.bat"] = 5;
                    },
                    kRootLine + Reported("creating C:\\Temp\\HALSK.bat", 5, kDenied) + kOne, 30, true},
        MachineCase{"BatchIsReadOnly", [](FakeSystem& s) { s.files["C:\\Temp\\HALSK.bat"].read_only = true; },
                    kRootLine + NameHeld("a read-only file") + kOne, 64, true},
        MachineCase{"AnotherRenewalHoldsTheMachine", [](FakeSystem& s) { s.mutex_held_by_other = true; },
                    " Another renewal is running on this machine\r\n" + kRootLine + kOne, 69, true},
        MachineCase{"SetupOfAnEarlierRenewalStillRuns", [](FakeSystem& s) { s.other_setup_runs_ms = 100000; },
                    " Another renewal is running on this machine\r\n" + kRootLine + kOne, 69, true},
        // The batch's first line calls it; what devenv does without it is not
        // known ahead, so the status stays.
        MachineCase{"NoVsvars32",
                    [](FakeSystem& s) {
                      s.files.erase(kRoot + "Common7\\Tools\\vsvars32.bat");
                      s.system_texts[3] = kPathNotFound;
                    },
                    kRootLine + Reported("finding " + kRoot + "Common7\\Tools\\vsvars32.bat", 3, kPathNotFound) + kOne,
                    0, true},
        MachineCase{"Vsvars32IsAFolder",
                    [](FakeSystem& s) {
                      s.files.erase(kRoot + "Common7\\Tools\\vsvars32.bat");
                      s.folders.insert(kRoot + "Common7\\Tools\\vsvars32.bat\\");
                    },
                    kRootLine + Reported("finding " + kRoot + "Common7\\Tools\\vsvars32.bat", 2, kNotFound) + kOne,
                    0, true},
        // Every problem is named; the status is that of the first that would
        // end the renewal: a skipped package does not, the missing TEMP does.
        MachineCase{"SeveralProblems",
                    [](FakeSystem& s) {
                      s.files.erase(kElvast);
                      s.modules.erase(kElvast);
                      s.environment["TEMP"] = "C:\\Gone";
                      s.files.erase(kIde + "devenv.com");
                      s.system_texts[126] = kNoModule;
                      s.system_texts[3] = kPathNotFound;
                    },
                    kRootLine + Reported("loading " + kElvast, 126, kNoModule) +
                        Reported("creating C:\\Gone\\HALSK.bat", 3, kPathNotFound) +
                        Reported("running devenv /setup", 2, kNotFound) + " 3 problems found on this machine\r\n",
                    29, true}),
    CaseName());

// A package path that fits the loader's field with its NUL is looked at; one
// character more is refused as the renewal refuses it (206): at one root
// length, the 13-letter names reach 512 characters and the 12-letter ones
// stop at 511.
TEST(PreflightTest, PackagePathsOneCharacterTooLongAreRefusedAsTheRenewalRefusesThem) {
  const std::string root = "C:\\" + std::string(470, 'r') + "\\";
  ASSERT_EQ(root.size() + 25 + 13, 512u);
  for (const char* mode : {"/check", "/quiet"}) {
    FakeSystem system;
    InstallVisualStudio(system);
    system.install_dir = root + "Common7\\IDE\\" + '\0';
    system.folders.insert(root + "Common7\\IDE\\");
    system.files[root + "Common7\\IDE\\devenv.com"];
    system.files[root + "Common7\\Tools\\vsvars32.bat"];
    for (const char* name : testing_support::kPackageFiles) {
      const std::string path = root + "Quarv Vantrel\\ZqPackages\\" + name;
      system.files[path];
      system.modules[path].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
    }
    system.system_texts[206] = kTooLong;
    EXPECT_EQ(RunToTheEnd(system, {mode, "/timeout:8"}), 63) << mode;
    const std::string out = system.Stdout();
    for (const char* name : {"ZqDunmire.dll", "ZqFennick.dll"}) {
      EXPECT_NE(out.find(Reported("loading " + root + "Quarv Vantrel\\ZqPackages\\" + name, 206, kTooLong)),
                std::string::npos)
          << mode << " " << name << "\n" << out;
    }
    EXPECT_EQ(out.find("ZqBaldor.dll: "), std::string::npos) << out;
  }
}

// What a package finds is not named: a sibling beside it, the system
// folder's DLLs with their exports, the API sets the system maps, and what a
// DLL with a manifest may take from its assemblies.
TEST(PreflightTest, PiecesFoundWhereTheLoaderLooksAreNotNamed) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.api_sets = std::set<std::string>{"api-ms-win-core-file-l1-1-0"};
  AddShared(system, {"ZqSharedValue"});
  system.modules[kPackages + "ZqShared.dll"].imports = {{"MSVCR80.dll", {"malloc"}}};
  system.modules[kPackages + "ZqShared.dll"].manifest = true;
  system.modules[kPackages + "ZqShared.dll"].assembly_dlls = {"MSVCR80.dll"};
  system.modules[kPackages + "ZqShared.dll"].assembly_folder = "C:\\WINDOWS\\WinSxS\\x86_microsoft.vc80.crt";
  system.files["C:\\WINDOWS\\WinSxS\\x86_microsoft.vc80.crt\\MSVCR80.dll"];
  system.modules["C:\\WINDOWS\\WinSxS\\x86_microsoft.vc80.crt\\MSVCR80.dll"].exports = {{"malloc", 0}};
  const std::string kernel = "C:\\WINDOWS\\system32\\KERNEL32.dll";
  system.files[kernel];
  system.modules[kernel].exports = {{"CreateFileA", 0}};
  system.modules[kCorvel].imports = {{"ZqShared.dll", {"ZqSharedValue"}},
                                     {"KERNEL32.dll", {"CreateFileA"}},
                                     {"api-ms-win-core-file-l1-1-0.dll", {"ReadFile"}}};
  EXPECT_EQ(RunToTheEnd(system, {"/check"}), 0);
  EXPECT_EQ(system.Stdout(), kRootLine + " A renewal can run on this machine\r\n");
  EXPECT_TRUE(ReadsOnlyAsData(system));
  // ZqShared's manifest: its context is built from its resource 2 with the
  // package folder as the assemblies' folder, and let go of again.
  EXPECT_TRUE(Called(system, "CreateActCtxA " + kPackages + "ZqShared.dll 0xC 2 [" + kPackages + "]"));
  EXPECT_TRUE(Called(system, "FindActCtxSectionStringA 0 2 MSVCR80.dll"));
  EXPECT_EQ(system.live_contexts(), 0);
  EXPECT_EQ(testing_support::Count(system, "ActivateActCtx"), testing_support::Count(system, "DeactivateActCtx"));
}

// A renewal whose package does not load for a missing piece names it too,
// after the load's own line; the other packages go on as ever.
TEST(PreflightTest, RenewalNamesTheMissingPieceAfterTheFailedLoad) {
  FakeSystem system;
  InstallVisualStudio(system);
  system.modules[kCorvel].imports = {{"ZqShared.dll", {"ZqSharedValue"}}};
  system.modules[kCorvel].fails_to_load = 126;
  system.system_texts[126] = kNoModule;
  EXPECT_EQ(RunToTheEnd(system, {"/quiet"}), 63);
  const std::string named = Reported("loading " + kCorvel, 126, kNoModule) +
                            Message("ZqCorvel.dll needs ZqShared.dll: not in ZqCorvel.dll's folder, the system folder "
                                    "or the assemblies its manifest names");
  // Once in each pass.
  const std::string out = system.Stdout();
  const std::size_t first = out.find(named);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(named, first + named.size()), std::string::npos) << out;
  EXPECT_NE(out.find(" Registration incomplete: 1 of 5 DLLs could not be loaded\r\n"), std::string::npos);
}

}  // namespace
}  // namespace zq
