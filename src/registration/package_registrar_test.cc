#include "registration/package_registrar.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/installed_tool.h"
#include "worker/worker_client.h"

namespace zq {
namespace {

const std::string kRoot = "C:\\VS8\\";
const std::string kFolder = kRoot + "Quarv Vantrel\\ZqPackages\\";
const std::vector<std::string> kNames(std::begin(testing_support::kPackageFiles),
                                      std::end(testing_support::kPackageFiles));

struct RegistrarTest : testing::Test {
  RegistrarTest() {
    install_root.Assign({kRoot});
    system.system_texts[126] = "The specified module could not be found.\r\n";
    system.system_texts[127] = "The specified procedure could not be found.\r\n";
    system.system_texts[1] = "Incorrect function.\r\n";
    for (const std::string& name : kNames) Install(name);
  }

  void Install(const std::string& name, std::int32_t register_result = 0, std::int32_t unregister_result = 0) {
    system.modules[kFolder + name].exports = {{"DllRegisterServer", register_result},
                                              {"DllUnregisterServer", unregister_result}};
  }

  // The calls of the loader and the entry points, in order.
  std::vector<std::string> LoaderCalls() const {
    std::vector<std::string> out;
    for (const std::string& call : system.calls) {
      if (call.rfind("LoadLibraryExA", 0) == 0 || call.rfind("GetProcAddress", 0) == 0 ||
          call.rfind("CallEntryPoint", 0) == 0 || call.rfind("FreeLibrary", 0) == 0 || call == "WriteFile stdout") {
        out.push_back(call);
      }
    }
    return out;
  }

  // The calls from the first load on: what the worker did, and the tool
  // between its steps.
  std::vector<std::string> FromTheFirstLoad() const {
    const auto first = std::find_if(system.calls.begin(), system.calls.end(),
                                    [](const std::string& c) { return c.rfind("LoadLibraryExA", 0) == 0; });
    return std::vector<std::string>(first, system.calls.end());
  }

  FakeSystem system;
  ConsoleOutput output{system};
  ErrorReporter errors{output};
  PathField install_root;
  PackageInProgress in_progress;
  WorkerSteps steps{system};
  PackageRegistrar registrar{system, output, errors, install_root, in_progress, steps};
};

TEST_F(RegistrarTest, UnregistersBackwardsThenRegistersForwards) {
  EXPECT_EQ(registrar.RunPackagePasses(), kTrue);
  EXPECT_EQ(system.Stdout(),
            " Successfully unregistered ZqFennick.dll\r\n"
            " Successfully unregistered ZqElvast.dll\r\n"
            " Successfully unregistered ZqDunmire.dll\r\n"
            " Successfully unregistered ZqCorvel.dll\r\n"
            " Successfully unregistered ZqBaldor.dll\r\n"
            " Successfully registered ZqBaldor.dll\r\n"
            " Successfully registered ZqCorvel.dll\r\n"
            " Successfully registered ZqDunmire.dll\r\n"
            " Successfully registered ZqElvast.dll\r\n"
            " Successfully registered ZqFennick.dll\r\n");
  EXPECT_EQ(registrar.packages_not_loaded(), 0);
}

TEST_F(RegistrarTest, OnePackageLooksUpBothEntryPointsAndUnloadsAfterItsLine) {
  EXPECT_EQ(registrar.RegisterPackage("ZqCorvel.dll", kFalse), kTrue);
  EXPECT_EQ(LoaderCalls(), (std::vector<std::string>{
                               "LoadLibraryExA " + kFolder + "ZqCorvel.dll 0x900", "GetProcAddress DllRegisterServer",
                               "GetProcAddress DllUnregisterServer", "CallEntryPoint DllUnregisterServer",
                               "WriteFile stdout", "FreeLibrary " + kFolder + "ZqCorvel.dll"}));
}

TEST_F(RegistrarTest, OnlyTheLowestBitOfTheDirectionCounts) {
  registrar.RegisterPackage("ZqBaldor.dll", 1);
  registrar.RegisterPackage("ZqBaldor.dll", 2);
  EXPECT_EQ(system.Stdout(),
            " Successfully registered ZqBaldor.dll\r\n"
            " Successfully unregistered ZqBaldor.dll\r\n");
}

TEST_F(RegistrarTest, FileThatDoesNotLoadIsReportedAndSkippedInBothPasses) {
  system.modules.erase(kFolder + "ZqDunmire.dll");
  EXPECT_EQ(registrar.RunPackagePasses(), kTrue);
  const std::string failure = " Error while loading " + kFolder +
                              "ZqDunmire.dll: \r\n The specified module could not be found.\r\n\r\n";
  const std::string out = system.Stdout();
  EXPECT_EQ(out,
            " Successfully unregistered ZqFennick.dll\r\n"
            " Successfully unregistered ZqElvast.dll\r\n" +
                failure +
                " Successfully unregistered ZqCorvel.dll\r\n"
                " Successfully unregistered ZqBaldor.dll\r\n"
                " Successfully registered ZqBaldor.dll\r\n"
                " Successfully registered ZqCorvel.dll\r\n" +
                failure +
                " Successfully registered ZqElvast.dll\r\n"
                " Successfully registered ZqFennick.dll\r\n");
  EXPECT_EQ(registrar.packages_not_loaded(), 1);
}

TEST_F(RegistrarTest, NoSystemCallBetweenAFailedLoadAndItsReport) {
  system.modules.clear();
  registrar.RegisterPackage("ZqBaldor.dll", kTrue);
  const std::vector<std::string> calls = FromTheFirstLoad();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "LoadLibraryExA " + kFolder + "ZqBaldor.dll 0x900");
  EXPECT_EQ(calls[1], "GetLastError");
  EXPECT_EQ(std::count_if(system.calls.begin(), system.calls.end(),
                          [](const std::string& c) { return c.rfind("FreeLibrary", 0) == 0; }),
            0);
}

// The package's imports come from its own folder and the system folder. A
// loader that refuses those flags (Windows XP; Vista and 7 without the 2011
// update) loads it with the search that starts from its folder; any other
// failure is the package's own and is reported as it stands.
TEST_F(RegistrarTest, LoaderThatRefusesTheSearchFlagsLoadsFromThePackagesFolder) {
  system.old_loader = true;
  EXPECT_EQ(registrar.RegisterPackage("ZqCorvel.dll", kTrue), kTrue);
  EXPECT_EQ(LoaderCalls(), (std::vector<std::string>{
                               "LoadLibraryExA " + kFolder + "ZqCorvel.dll 0x900",
                               "LoadLibraryExA " + kFolder + "ZqCorvel.dll 0x8", "GetProcAddress DllRegisterServer",
                               "GetProcAddress DllUnregisterServer", "CallEntryPoint DllRegisterServer",
                               "WriteFile stdout", "FreeLibrary " + kFolder + "ZqCorvel.dll"}));

  // A missing file: the code of the load that was made, 126.
  system.calls.clear();
  system.stdout_lines.clear();
  system.modules.erase(kFolder + "ZqCorvel.dll");
  registrar.RegisterPackage("ZqCorvel.dll", kTrue);
  EXPECT_EQ(system.Stdout(), " Error while loading " + kFolder +
                                 "ZqCorvel.dll: \r\n The specified module could not be found.\r\n\r\n");

  // A loader that takes the flags is not asked twice.
  FakeSystem current;
  ConsoleOutput current_output{current};
  ErrorReporter current_errors{current_output};
  PackageInProgress current_in_progress;
  WorkerSteps current_steps{current};
  PackageRegistrar current_registrar{current, current_output, current_errors, install_root, current_in_progress,
                                     current_steps};
  current_registrar.RegisterPackage("ZqCorvel.dll", kTrue);
  EXPECT_EQ(std::count_if(current.calls.begin(), current.calls.end(),
                          [](const std::string& c) { return c.rfind("LoadLibraryExA", 0) == 0; }),
            1);
}

TEST_F(RegistrarTest, AllFilesMissingStillRunsThrough) {
  system.modules.clear();
  EXPECT_EQ(registrar.RunPackagePasses(), kTrue);
  EXPECT_EQ(system.stdout_lines.size(), 20u);  // ten reports of two lines
  EXPECT_EQ(registrar.packages_not_loaded(), 5);
}

TEST_F(RegistrarTest, FailureInTheLastRowOfTheUnregisterPassTouchesNothingElse) {
  Install("ZqFennick.dll", 0, 1);
  EXPECT_EQ(registrar.RunPackagePasses(), kFalse);
  EXPECT_EQ(system.Stdout(), " Error while unregistering ZqFennick.dll: Incorrect function.\r\n\r\n");
  std::vector<std::string> loads;
  for (const std::string& call : system.calls) {
    if (call.rfind("LoadLibraryExA", 0) == 0) loads.push_back(call);
  }
  EXPECT_EQ(loads, std::vector<std::string>{"LoadLibraryExA " + kFolder + "ZqFennick.dll 0x900"});
  EXPECT_EQ(LoaderCalls().back(), "FreeLibrary " + kFolder + "ZqFennick.dll");
}

TEST_F(RegistrarTest, RegisterFailureEndsThePassesWithItsStatus) {
  Install("ZqCorvel.dll", static_cast<std::int32_t>(0x80040201u), 0);
  EXPECT_EQ(registrar.RunPackagePasses(), kFalse);
  const std::string out = system.Stdout();
  EXPECT_NE(out.find(" Successfully registered ZqBaldor.dll\r\n"
                     " Format message failed for status  -2147220991  while registering ZqCorvel.dll\r\n"
                     " : eror status =          317\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("ZqDunmire.dll", out.find("registered ZqBaldor")), std::string::npos);
}

TEST_F(RegistrarTest, MissingExportsAreLookedUpInOrder) {
  // Without DllUnregisterServer the package fails in the unregister pass and
  // is never registered.
  system.modules[kFolder + "ZqFennick.dll"].exports.erase("DllUnregisterServer");
  EXPECT_EQ(registrar.RunPackagePasses(), kFalse);
  EXPECT_EQ(system.Stdout(),
            " Error while finding DllUnregisterServer in ZqFennick.dll: \r\n"
            " The specified procedure could not be found.\r\n\r\n");

  // Without DllRegisterServer the second lookup is not made.
  system.calls.clear();
  system.stdout_lines.clear();
  system.modules[kFolder + "ZqBaldor.dll"].exports.erase("DllRegisterServer");
  EXPECT_EQ(registrar.RegisterPackage("ZqBaldor.dll", kFalse), kFalse);
  EXPECT_EQ(LoaderCalls(), (std::vector<std::string>{"LoadLibraryExA " + kFolder + "ZqBaldor.dll 0x900",
                                                     "GetProcAddress DllRegisterServer", "WriteFile stdout",
                                                     "WriteFile stdout", "FreeLibrary " + kFolder + "ZqBaldor.dll"}));
  EXPECT_EQ(system.Stdout(),
            " Error while finding DllRegisterServer in ZqBaldor.dll: \r\n"
            " The specified procedure could not be found.\r\n\r\n");
}

TEST_F(RegistrarTest, BlankRootLeavesTheFolderRelative) {
  install_root.Assign({});
  system.modules.clear();
  registrar.RegisterPackage("ZqBaldor.dll", kTrue);
  EXPECT_EQ(FromTheFirstLoad().at(0), "LoadLibraryExA Quarv Vantrel\\ZqPackages\\ZqBaldor.dll 0x900");
}

TEST_F(RegistrarTest, PathThatDoesNotFitIsNotLoaded) {
  system.system_texts[206] = "The filename or extension is too long.\r\n";
  // Root, folder and name of 511 characters still fit with the NUL.
  const std::string fits = "C:\\" + std::string(511 - 3 - 1 - 25 - 12, 'r') + "\\";
  install_root.Assign({fits});
  system.modules.clear();
  registrar.RegisterPackage("ZqBaldor.dll", kTrue);
  EXPECT_EQ(FromTheFirstLoad().at(0), "LoadLibraryExA " + fits + "Quarv Vantrel\\ZqPackages\\ZqBaldor.dll 0x900");

  // One more character: reported with the whole path and code 206, no load.
  system.calls.clear();
  system.stdout_lines.clear();
  const std::string too_long = "C:\\" + std::string(511 - 3 - 1 - 25 - 12 + 1, 'r') + "\\";
  install_root.Assign({too_long});
  EXPECT_EQ(registrar.RegisterPackage("ZqBaldor.dll", kTrue), kTrue);
  const std::string phrase = "loading " + too_long + "Quarv Vantrel\\ZqPackages\\ZqBaldor.dll";
  std::string shown;
  for (const std::string& line : system.stdout_lines) shown += line.substr(1, line.size() - 3);
  EXPECT_EQ(shown, "Error while " + phrase + ": The filename or extension is too long.\r\n");
  for (const std::string& call : system.calls) EXPECT_EQ(call.find("LoadLibrary"), std::string::npos);
}

// A package's code runs in the worker alone. A structured exception that
// an entry point lets through, or its process's end, is that package's
// failure: the passes end there, the line names the exception and where it
// was raised (or the status the process ended with), and nothing of the
// package's is asked again, not even its unload. One that its DllMain
// lets through is the loader's, as Windows has it: the load fails (1114),
// and the package is reported and skipped as any file that does not load;
// at the unload, the unload completes.
struct BrokenCase {
  const char* where;
  bool exits;  // ends its process itself with `code`, rather than crashing
  std::uint32_t code;
  std::uint32_t offset;
  Logical passes;
  std::string before;  // the lines before the crash's
  std::string line;    // the crash's line, or the last line of the passes
};

TEST_F(RegistrarTest, PackagesCodeThatCrashesOrEndsItsProcessFailsThatPackageAlone) {
  const std::string unregistered = " Successfully unregistered ZqFennick.dll\r\n"
                                   " Successfully unregistered ZqElvast.dll\r\n"
                                   " Successfully unregistered ZqDunmire.dll\r\n";
  const std::string registered_baldor = " Successfully unregistered ZqCorvel.dll\r\n"
                                        " Successfully unregistered ZqBaldor.dll\r\n"
                                        " Successfully registered ZqBaldor.dll\r\n";
  const std::string not_loaded = " Error while loading " + kFolder +
                                 "ZqCorvel.dll: \r\n A dynamic link library (DLL) initialization routine failed.\r\n\r\n";
  const BrokenCase cases[] = {
      {"DllUnregisterServer", false, 0xC00000FDu, 0x10, kFalse, unregistered,
       " Error while unregistering ZqCorvel.dll: \r\n"
       " the package's code crashed (exception 0xC00000FD at ZqCorvel.dll+0x10)\r\n"},
      {"DllRegisterServer", false, 0xE06D7363u, 0x0, kFalse, unregistered + registered_baldor,
       " Error while registering ZqCorvel.dll: \r\n"
       " the package's code crashed (exception 0xE06D7363 at ZqCorvel.dll+0x0)\r\n"},
      {"DllRegisterServer", true, 0, 0, kFalse, unregistered + registered_baldor,
       " Error while registering ZqCorvel.dll: \r\n"
       " the package's code ended its process with status 0\r\n"},
      {"DllUnregisterServer", true, 0xC0000409u, 0, kFalse, unregistered,
       " Error while unregistering ZqCorvel.dll: \r\n"
       " the package's code ended its process with status 0xC0000409\r\n"},
      {"load", false, 0xC0000005u, 0x1234, kTrue,
       unregistered + not_loaded + " Successfully unregistered ZqBaldor.dll\r\n Successfully registered ZqBaldor.dll\r\n" +
           not_loaded,
       " Successfully registered ZqDunmire.dll\r\n"
       " Successfully registered ZqElvast.dll\r\n"
       " Successfully registered ZqFennick.dll\r\n"},
      {"unload", false, 0xC000001Du, 0xABCDE, kTrue, unregistered + registered_baldor,
       " Successfully registered ZqCorvel.dll\r\n"
       " Successfully registered ZqDunmire.dll\r\n"
       " Successfully registered ZqElvast.dll\r\n"
       " Successfully registered ZqFennick.dll\r\n"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(std::string(c.where) + (c.exits ? " exits" : " crashes"));
    FakeSystem broken;
    broken.system_texts[1114] = "A dynamic link library (DLL) initialization routine failed.\r\n";
    ConsoleOutput broken_output{broken};
    ErrorReporter broken_errors{broken_output};
    PackageInProgress broken_in_progress;
    WorkerSteps broken_steps{broken};
    PackageRegistrar broken_registrar{broken, broken_output, broken_errors, install_root, broken_in_progress,
                                      broken_steps};
    for (const std::string& name : kNames) {
      broken.modules[kFolder + name].exports = {{"DllRegisterServer", 0}, {"DllUnregisterServer", 0}};
    }
    FakeLoader::Module& corvel = broken.modules[kFolder + "ZqCorvel.dll"];
    if (c.exits) {
      corvel.exits[c.where] = c.code;
    } else {
      corvel.crashes[c.where] = {c.code, c.offset};
    }
    EXPECT_EQ(broken_registrar.RunPackagePasses(), c.passes);
    EXPECT_EQ(broken.Stdout(), c.before + c.line);
    // The tool goes on, in one worker for the passes; after a crash or an
    // exit, nothing more is asked of it, not even the package's unload.
    EXPECT_EQ(broken.worker.starts, 1);
    if (!IsTrue(c.passes)) {
      EXPECT_EQ(broken.worker.steps.back(), c.where == std::string("DllRegisterServer") ? Step::kCallRegister
                                                                                         : Step::kCallUnregister);
      EXPECT_EQ(broken.worker.ended, c.code);
    }
  }
}

}  // namespace
}  // namespace zq
